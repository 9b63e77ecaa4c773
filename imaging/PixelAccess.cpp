/*
 * Reads and writes single pixels. 24-bit rows hold blue, green and red bytes, and lower depths
 * hold palette indexes packed from the high bits down; any depth besides 24, 8 and 4 is taken as
 * one bit. The checked accessors reject missing pixels and outside coordinates, then call the raw
 * ones, which do no check.
 */
#include "imaging/Raster.h"

namespace {

unsigned PackedIndex(const uint8_t* row, int x, int depth)
{
    switch (depth) {
    case 8:
        return row[x];
    case 4:
        // With x = 5 this reads byte 2, low nibble; an even x takes the high one.
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
        // x = 10 reads byte 1 under mask 0x20.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

void StorePackedIndex(uint8_t* row, int x, int depth, unsigned index)
{
    switch (depth) {
    case 8:
        row[x] = static_cast<uint8_t>(index);
        break;
    case 4: {
        uint8_t& byte = row[x >> 1];
        // The neighbour's nibble is kept.
        byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | (index & 0x0F))
                       : static_cast<uint8_t>((byte & 0x0F) | ((index & 0x0F) << 4));
        break;
    }
    default: {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        uint8_t& byte = row[x >> 3];
        byte = (index & 1) ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
        break;
    }
    }
}

}  // namespace

RGBQuad CRaster::RawPixelColour(int x, int y) const
{
    const uint8_t* row = Row(y);
    const int depth = BitsPerPixel();
    if (depth == 24) {
        const uint8_t* pixel = row + 3 * static_cast<size_t>(x);
        return RGBQuad{pixel[0], pixel[1], pixel[2], 0};
    }
    return Palette()[PackedIndex(row, x, depth)];
}

RGBQuad CRaster::PixelColour(int x, int y) const
{
    // Outside the raster a zero colour comes back.
    if (!HasPixels() || x < 0 || y < 0 || x >= Width() || y >= Height())
        return RGBQuad{};
    return RawPixelColour(x, y);
}

void CRaster::SetRawPixelColour(int x, int y, RGBQuad colour)
{
    uint8_t* row = Row(y);
    const int depth = BitsPerPixel();
    if (depth == 24) {
        uint8_t* pixel = row + 3 * static_cast<size_t>(x);
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
        return;
    }
    // The nearest palette index is stored, so the colour read back may differ.
    StorePackedIndex(row, x, depth, NearestPaletteIndex(colour));
}

void CRaster::SetPixelColour(int x, int y, RGBQuad colour)
{
    if (!HasPixels() || x < 0 || y < 0 || x >= Width() || y >= Height())
        return;
    SetRawPixelColour(x, y, colour);
}
