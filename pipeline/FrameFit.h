#pragma once

#include <cstdint>

#include "imaging/Raster.h"
#include "pipeline/MakeAnimation.h"

// Brings a 24-bit frame to width x height as `fit` says. Stretch resamples each side on its own
// (the exact road's step, unchanged). Contain resamples to the largest size of the frame's aspect
// that fits inside and pads the rest with `background` (0xRRGGBB), the picture centred. Cover cuts
// the centre of the frame to the output's aspect and resamples that, so nothing larger than the
// output is ever made. A resample refused for memory keeps the frame's size; Contain and Cover
// then still give the output size by padding or cutting around the centre.
void FitToOutputSize(CRaster& frame, int width, int height, FitMode fit, uint32_t background);

// The size a clip's decoder scales its frames to, so that FitToOutputSize then only pads or cuts:
// the size FitToOutputSize would resample a displayWidth x displayHeight picture to.
void SizeBeforeFit(int displayWidth, int displayHeight, int width, int height, FitMode fit, int& scaledWidth,
                   int& scaledHeight);
