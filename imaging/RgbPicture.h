#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CRaster;

// One colour as the quality road handles it.
struct RgbColour {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

// A true-colour picture for the quality road: red, green, blue per pixel, top row first, no row
// padding, so a pixel is one index and a rectangle a plain loop.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<RgbColour> pixels;

    const RgbColour& At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Distance between two colours as the eye weighs them (green most, blue least); the palette,
// the remapping, the frame comparison and the lossy LZW all measure with it, so one tolerance
// means the same everywhere. A difference of d in every channel gives 9 d^2.
inline int PerceivedDistance(RgbColour a, RgbColour b)
{
    const int dr = a.r - b.r;
    const int dg = a.g - b.g;
    const int db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The picture of a 24-bit raster (bottom-up BGR rows); false when the raster is not 24-bit.
bool RgbPictureFromRaster(const CRaster& raster, RgbPicture& picture);
