#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Raster.h"

// The exact road's palette step, shared by the animation frames and the single-image save: the
// 24-bit image gets its own octree palette of up to 256 colours (7 bits per channel, fed bottom
// row first) and every pixel is mapped onto it with error diffusion. The result is an 8-bit image
// with 256 palette entries and no transparency. On false `reason` says why; the image is then left
// as it was or without pixels, never half-mapped.
bool ReduceToOwnPalette(CRaster& image, std::string& reason);

// The same step for a picture some of whose pixels are to be transparent: `clear` has one byte a
// pixel, top row first, non-zero where the pixel is transparent. The visible pixels share 255
// colours; index 255 is the transparent one and stands in every clear pixel, and transparentIndex
// says so. The colours beneath the clear pixels still feed the palette and the diffusion, so the
// caller gives them a colour of the visible picture first.
bool ReduceToOwnPaletteWithClearPixels(CRaster& image, const std::vector<uint8_t>& clear, std::string& reason);
