#pragma once

// What a PNG decode leaves behind, for comparing the fast road with the libpng road: shared by the
// fast-path fuzz target and its unit test.

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"

namespace pngoutcome {

struct Outcome {
    bool decoded = false;
    std::string error;
    std::vector<uint8_t> block;  // header, palette and rows, padding included
    int32_t transparentIndex = 0;
    RGBQuad transparentColour;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int formatType = 0;

    bool operator==(const Outcome&) const = default;
};

// The caller's fields that a decode must overwrite, as a build hands them to every frame.
inline void GiveCallerFields(CRaster& image)
{
    image.lastError = "an earlier failure";
    image.transparentIndex = 7;
    image.transparentColour = RGBQuad{1, 2, 3, 4};
    image.offsetX = 3;
    image.offsetY = 5;
}

// `inspect`, when given, sees the image right after the decode.
inline Outcome DecodeWith(bool (*decode)(CByteStream&, CRaster&), const std::vector<uint8_t>& bytes,
                          void (*inspect)(const CRaster&, bool decoded) = nullptr)
{
    CMemoryStream stream(bytes);
    CRaster image(kFormatPng);
    GiveCallerFields(image);
    Outcome outcome;
    outcome.decoded = decode(stream, image);
    if (inspect)
        inspect(image, outcome.decoded);
    outcome.error = image.lastError;
    if (image.HasPixels())
        outcome.block.assign(image.PixelBlock(), image.PixelBlock() + image.PixelBlockSize());
    outcome.transparentIndex = image.transparentIndex;
    outcome.transparentColour = image.transparentColour;
    outcome.offsetX = image.offsetX;
    outcome.offsetY = image.offsetY;
    outcome.formatType = image.formatType;
    return outcome;
}

}  // namespace pngoutcome
