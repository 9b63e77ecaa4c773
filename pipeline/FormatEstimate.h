#pragma once

#include "pipeline/SizeEstimate.h"

// EstimateAnimationSize for every format but GIF (options.format): short runs of consecutive
// frames, spread over the animation, are made through the format's own road into a private
// temporary folder. The first frame counts at what it costs alone (headers included), every other
// one at the mean cost of a frame after its predecessor in the runs. An animation no longer than
// the sample is made whole, so the estimate is its size; so is a video (MP4, WebM), whose frames'
// cost depends on frames far before them. With a WebP size limit, the quality is searched as the
// make searches it.
SizeEstimate EstimateOtherFormatSize(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                                     const AnimationSettings& settings, const MakeOptions& options,
                                     const EstimateKeepGoing& keepGoing);
