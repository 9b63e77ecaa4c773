#include "imaging/OwnPalette.h"

#include "imaging/Quantizer.h"

bool ReduceToOwnPalette(CRaster& image, std::string& reason)
{
    if (!image.HasPixels()) {
        reason = "the picture has no pixels";
        return false;
    }
    CQuantizer quantizer(256, 7);
    if (!quantizer.FeedImage(image.PixelBlock())) {
        // The tree keeps only the pixels fed before the failure: a palette from it would be wrong.
        const int bits = image.BitsPerPixel();
        reason = bits == 1 || bits == 4 || bits == 8 || bits == 24
                     ? "out of memory while building the palette"
                     : "a palette cannot be built from " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    RGBQuad colourTable[256] = {};
    quantizer.ExportPalette(colourTable);
    image.DecreaseBpp(8, true, colourTable, 256);
    if (image.BitsPerPixel() != 8) {
        reason = image.lastError.empty() ? "the frame cannot be reduced to 256 colours" : image.lastError;
        return false;
    }
    return true;
}
