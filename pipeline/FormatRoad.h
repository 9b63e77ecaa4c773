#pragma once

#include <string>
#include <vector>

#include "formats/RgbaPicture.h"
#include "frames/FrameList.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/FrameSequence.h"
#include "pipeline/MakeAnimation.h"

// The make of every format but GIF (options.format): the sequence's frames are decoded and brought to the output
// size on worker threads as on the GIF roads, then handed in list order to the format's writer.
// The target is replaced only after the whole file was written.
MakeResult MakeOtherFormatFile(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                               const AnimationSettings& settings,
                               const std::string& targetPath, const MakeProgress& progress, const MakeOptions& options);

// The lossy WebP quality a make with `options` starts from: the asked level, or the default.
int LossyWebpQuality(const MakeOptions& options);

// One entry as a picture of the output size, fitted as options.fit says. With keepAlpha a PNG's
// transparency comes along (fitted the same way, Contain's padding transparent); otherwise, and
// for files without it, every pixel is opaque.
bool LoadRgbaFrame(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options, bool keepAlpha,
                   RgbaPicture& picture, std::string& reason);

// An MP4 or WebM (options.format) of `sequence` whose frames `keyFrames` (ascending indices into
// the sequence) are key frames: the size estimate's sample of runs, each starting as a video does.
MakeResult MakeVideoSample(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                           const AnimationSettings& settings, const std::string& targetPath,
                           const MakeProgress& progress, const MakeOptions& options, const std::vector<int>& keyFrames);

// When each of `frames` (ascending indices into the sequence) starts in a video of the sequence,
// in milliseconds.
std::vector<int64_t> VideoFrameStartsMs(const FrameSequence& sequence, const std::vector<int>& frames);
