#pragma once

// What every decode must leave behind, whatever the bytes were: either a refusal with a reason
// and no pixels, or an image whose header, palette and rows agree with its pixel block. A
// broken promise aborts, so the fuzzer and the replay driver both report it as a crash.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/Raster.h"

namespace fuzzcheck {

[[noreturn]] inline void Broken(const char* what)
{
    std::fprintf(stderr, "broken decode result: %s\n", what);
    std::abort();
}

inline void Require(bool holds, const char* what)
{
    if (!holds)
        Broken(what);
}

// Reads every byte the image claims to own, so that a block shorter than its header says shows
// up under AddressSanitizer; the sum is kept from being optimised away.
inline void TouchPixels(const CRaster& image)
{
    volatile unsigned sum = 0;
    const uint8_t* block = image.PixelBlock();
    for (size_t i = 0; i < image.PixelBlockSize(); i += 61)
        sum = sum + block[i];
    if (image.PixelBlockSize() > 0)
        sum = sum + block[image.PixelBlockSize() - 1];
}

inline void CheckImage(const CRaster& image)
{
    Require(image.HasPixels(), "accepted image without pixels");
    const int bits = image.BitsPerPixel();
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 24, "depth other than 1, 4, 8 or 24");
    Require(image.Width() > 0 && image.Height() > 0, "empty picture");
    const size_t colours = bits == 24 ? 0 : size_t{1} << bits;
    Require(image.ColoursUsed() == colours, "palette size does not match the depth");
    const size_t stride = CRaster::RowStrideFor(image.Width(), bits);
    Require(image.RowStride() == stride, "row stride does not match the width");
    Require(image.PixelBlockSize() == sizeof(RasterHeader) + colours * sizeof(RGBQuad) + stride * image.Height(),
            "pixel block size does not match the header");
    Require(stride * image.Height() <= static_cast<size_t>(kRasterMaxMemory), "pixel rows beyond the raster limit");
    Require(image.lastError.size() <= 255, "error text longer than 255 bytes");
    TouchPixels(image);
}

// `accepted` is what the decode returned.
inline void CheckDecodeResult(const CRaster& image, bool accepted)
{
    if (!accepted) {
        Require(!image.HasPixels(), "refused decode left pixels");
        Require(!image.lastError.empty(), "refused decode without a reason");
        Require(image.decodedFrames.empty(), "refused decode left frames");
        return;
    }
    CheckImage(image);
    for (const auto& frame : image.decodedFrames) {
        Require(frame != nullptr, "empty slot in decodedFrames");
        CheckImage(*frame);
        Require(frame->Width() == image.Width() && frame->Height() == image.Height(),
                "a composed frame differs in size from the logical screen");
    }
}

}  // namespace fuzzcheck
