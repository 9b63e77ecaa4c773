#pragma once

#include <string>

#include "frames/FrameList.h"
#include "gif/QualityEncoder.h"
#include "imaging/Raster.h"
#include "imaging/RgbPicture.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"

// The per-frame steps of both roads for work that looks at frames without writing the file: the
// preview and the size estimate. They run the same decode, fit and palette steps as the make, so
// what they show and measure is what the make writes.

// The entry as the quality road takes it: decoded, fitted to the output size, as RGB.
bool LoadQualityPicture(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                        RgbPicture& picture, std::string& reason);

// The quality road's parallel step for one frame of the sequence: its entry's picture at the
// output size, its palette for `params`, and the frame's delay. A clip's frame comes read already
// as `clipFrame` (taken over and released); a picture's entry is decoded here.
bool PrepareQualityFrame(const ImageEntry& entry, int32_t delay, const AnimationSettings& settings,
                         const MakeOptions& options, const QualityLevelParams& params, PreparedFrame& frame,
                         std::string& reason, CRaster* clipFrame = nullptr);

// The exact road's frame as a viewer shows it (every exact frame covers the whole screen), and
// the fitted picture it was made from when `original` is given. `clipFrame` as above.
bool ExactFrameAsShown(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                       RgbPicture& shown, RgbPicture* original, std::string& reason, CRaster* clipFrame = nullptr);
