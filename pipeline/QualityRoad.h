#pragma once

#include <string>
#include <vector>

#include "frames/FrameList.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/FrameSequence.h"
#include "pipeline/MakeAnimation.h"

// The quality road of MakeAnimationFile (options.quality.level 1..100). Frames are decoded,
// resized and given palettes on worker threads and drawn into the file in sequence order by one
// CQualityEncoder, so memory stays flat in the frame count. With a size limit the resized frames
// are kept in memory for the search instead: each try reruns only the serial step into memory,
// and only the best file that fits is written.
MakeResult MakeQualityAnimationFile(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                                    const AnimationSettings& settings,
                                    const std::string& targetPath, const MakeProgress& progress, const MakeOptions& options);
