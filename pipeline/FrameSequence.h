#pragma once

#include <cstdint>
#include <vector>

#include "frames/FrameList.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/ClipFrames.h"
#include "pipeline/FrameCrop.h"

// How the entries are played, beyond the entries themselves. The defaults are the list as it is:
// every entry once, forward, at its own time.
struct ShapeOptions {
    enum class Order { Forward, Reverse, PingPong };
    Order order = Order::Forward;
    // Every display time is divided by this; 1 leaves the times untouched to the hundredth.
    double speed = 1.0;
    // Keeps the frames 1, step+1, 2*step+1, ... of the list; a dropped frame's time goes to the kept
    // frame before it.
    int step = 1;
    // Consecutive frames that come out the same after fit and resize are written as one, shown for
    // their summed time. The roads do this, since only they know the pixels.
    bool mergeDuplicates = false;
    // Frames expanded from an animated GIF keep that GIF's own delays instead of the list's times.
    bool keepGifTimes = false;
    CropSpec crop;

    friend bool operator==(const ShapeOptions&, const ShapeOptions&) = default;
};

// One frame of the animation: which entry it shows, which frame of that entry's source, and for
// how long.
struct SequenceFrame {
    int entry = 0;
    // 0 for a picture. A source with several frames (a clip) numbers its frames from 0 in the order
    // it delivers them.
    int frameOfEntry = 0;
    int32_t delay = 0;  // hundredths of a second, 0..65535 (0 only as an animated GIF's own delay)
};

// The frames both GIF roads write, in the order they write them.
struct FrameSequence {
    std::vector<SequenceFrame> frames;
    // The clips among the entries as they were prepared for this sequence (one slot per entry),
    // for the roads that read their frames.
    PreparedClips clips;
    // Some time fell under kShortestPlayedDelay through the speed and was raised to it; the caller
    // tells the user once.
    bool delaysRaised = false;
};

// Browsers play delays under 2 hundredths at about a tenth of a second, so a sped-up time is never
// made shorter than this.
inline constexpr int32_t kShortestPlayedDelay = 2;
inline constexpr int32_t kLongestDelay = 65535;  // the GIF delay field's 16 bits

// The display times of the frames an entry's source gives, in the order it gives them: one for a
// picture. A source of several frames (a clip) answers with one time per frame it will deliver.
// A clip entry needs its prepared plan (ClipFrames.h); without one it gives no frames.
std::vector<int32_t> FrameTimesOfEntry(const ImageEntry& entry, const AnimationSettings& settings,
                                       const ShapeOptions& shape = {}, const PreparedClip* clip = nullptr);

// The one shaping step: the entries' frames, with every frame of every entry in list order, then
// step, then order, then speed. With default options this is each entry once with
// entry.DisplayTimeWith(settings.displayTime).
FrameSequence ShapeFrameSequence(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                                 const ShapeOptions& shape = {}, const PreparedClips* clips = nullptr);
