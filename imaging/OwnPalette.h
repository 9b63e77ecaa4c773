#pragma once

#include <string>

#include "imaging/Raster.h"

// The exact road's palette step, shared by the animation frames and the single-image save: the
// 24-bit image gets its own octree palette of up to 256 colours (7 bits per channel, fed bottom
// row first) and every pixel is mapped onto it with error diffusion. The result is an 8-bit image
// with 256 palette entries and no transparency. On false `reason` says why; the image is then left
// as it was or without pixels, never half-mapped.
bool ReduceToOwnPalette(CRaster& image, std::string& reason);
