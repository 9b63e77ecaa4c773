/*
 * Turns a 24-bit raster into a top-row-first, padless RgbPicture; an empty raster or any other
 * depth gives false.
 */
#include "imaging/RgbPicture.h"

#include "imaging/Raster.h"

bool RgbPictureFromRaster(const CRaster& raster, RgbPicture& picture)
{
    if (!raster.HasPixels() || raster.BitsPerPixel() != 24)
        return false;
    picture.width = raster.Width();
    picture.height = raster.Height();
    picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    RgbColour* out = picture.pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = raster.RowFromTop(y);
        // Each source pixel is three bytes stored blue, green, red, so the channels are reversed
        // here.
        for (int x = 0; x < picture.width; ++x, row += 3)
            *out++ = RgbColour{row[2], row[1], row[0]};
    }
    return true;
}
