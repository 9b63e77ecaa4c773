/*
 * Reduces a picture to 8 bits with a palette quantized from its own pixels, optionally keeping the
 * last index for transparent pixels. Both entry points go through ReduceToColours, which feeds the
 * quantizer, exports its table and maps with diffusion via DecreaseBpp.
 */
#include "imaging/OwnPalette.h"

#include "imaging/Quantizer.h"

namespace {

bool ReduceToColours(CRaster& image, unsigned colours, std::string& reason)
{
    if (!image.HasPixels()) {
        reason = "the picture has no pixels";
        return false;
    }
    CQuantizer quantizer(colours, 7);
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
    image.DecreaseBpp(8, true, colourTable, colours);
    // The return value of DecreaseBpp is not used; the depth shows success, and lastError can be
    // empty, as when the image has no pixels.
    if (image.BitsPerPixel() != 8) {
        reason = image.lastError.empty() ? "the frame cannot be reduced to 256 colours" : image.lastError;
        return false;
    }
    return true;
}

}  // namespace

bool ReduceToOwnPalette(CRaster& image, std::string& reason)
{
    return ReduceToColours(image, 256, reason);
}

bool ReduceToOwnPaletteWithClearPixels(CRaster& image, const std::vector<uint8_t>& clear, std::string& reason)
{
    constexpr unsigned kClearIndex = 255;
    // One byte a pixel: a 3×2 picture needs exactly 6.
    if (clear.size() != static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height())) {
        reason = "the transparency does not match the picture's size";
        return false;
    }
    // With 255 colours the important count is 255, so mapping and diffusion never choose index
    // 255.
    if (!ReduceToColours(image, kClearIndex, reason))
        return false;
    image.Palette()[kClearIndex] = RGBQuad{};
    const size_t width = static_cast<size_t>(image.Width());
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* row = image.RowFromTop(y);
        // Both use top-down rows, so clear and the raster rows line up.
        const uint8_t* clearRow = &clear[static_cast<size_t>(y) * width];
        for (size_t x = 0; x < width; ++x) {
            if (clearRow[x] != 0)
                row[x] = kClearIndex;
        }
    }
    image.transparentIndex = kClearIndex;
    return true;
}
