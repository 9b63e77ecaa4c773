#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frames/FrameList.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"

// What the make of the same entries, settings and options would write, from a sample of frames.
struct SizeEstimate {
    bool ok = false;
    bool cancelled = false;
    std::string failedPath;  // when !ok and !cancelled: the entry whose file gave no frame
    std::string reason;

    std::uint64_t bytes = 0;
    int frames = 0;                // frames of the animation
    std::int64_t durationCs = 0;   // one play, in hundredths of a second
    int sampledFrames = 0;         // frames built and encoded for the estimate
    // The quality level the make will use: 0 on the exact road, the asked level without a size
    // limit, the level the size search will settle on with one.
    int level = 0;
    bool fitsLimit = true;  // false: even level 1 is expected to exceed the size limit
};

// Called between frames; false stops the estimate (cancelled).
using EstimateKeepGoing = std::function<bool()>;

// Builds and encodes a sample of the frames through the road that `options` choose and scales it
// to the whole animation. The exact road's frames are independent, so evenly spaced frames are
// encoded on their own. The quality road draws each frame over the previous one, so it encodes
// short runs of consecutive frames: the first frame of the animation at its full cost, every
// other frame at the mean cost of a frame drawn over its predecessor in the runs. With as many
// sampled frames as the animation has, the estimate is the exact size. Clips are probed and planned
// as the make does; each is decoded once, and only its sampled frames are scaled and handed out.
SizeEstimate EstimateAnimationSize(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                                   const MakeOptions& options = {}, const EstimateKeepGoing& keepGoing = {});

// How many of `frames` frames the estimate encodes.
int EstimateSampleSize(int frames);
