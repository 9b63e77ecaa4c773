#include <png.h>

#include <algorithm>
#include <cstdint>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/PngFastPath.h"

namespace {

constexpr size_t kPngSignatureLength = 8;

// Shared by the read and error callbacks; plain data, because libpng leaves through longjmp.
struct PngSource {
    CByteStream* stream;
    char message[256];
    char lastWarning[200];
};

void ReadFromStream(png_structp png, png_bytep data, size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->stream->Read(data, 1, length) != length)
        png_error(png, "unexpected end of file");
}

void OnPngError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    // libpng names each fault of a header as a warning and then fails with this general text.
    if (std::strcmp(message, "Invalid IHDR data") == 0 && source->lastWarning[0] != '\0')
        std::snprintf(source->message, sizeof source->message, "PNG: %s", source->lastWarning);
    else
        std::snprintf(source->message, sizeof source->message, "PNG: %s", message);
    png_longjmp(png, 1);
}

// Warnings concern ancillary data that libpng has skipped or repaired; the last is kept only to
// explain a header that fails.
void OnPngWarning(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->lastWarning, sizeof source->lastWarning, "%s", message);
}

// The two functions that libpng may leave by longjmp hold nothing with a destructor.
bool ReadPngInfo(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

bool ReadPngRows(png_structp png, png_infop info, CRaster* image, int colourType)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // High byte of each 16-bit sample; alpha is dropped, the stored colour kept.
    png_set_strip_16(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) != 0)
        png_set_strip_alpha(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) != 0 && colourType != PNG_COLOR_TYPE_PALETTE)
        png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int height = image->Height();
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y)
            png_read_row(png, image->RowFromTop(y), nullptr);
    }
    return true;
}

struct PngReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadGuard() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// libpng delivers 2-bit rows packed four pixels to the byte; the raster has no 2-bit depth, so
// each row is spread to one pixel per nibble after all passes are in.
void WidenTwoBitRows(CRaster& image)
{
    const int width = image.Width();
    const size_t packedLength = (static_cast<size_t>(width) + 3) / 4;
    std::vector<uint8_t> packed(packedLength);
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* row = image.Row(y);
        std::memcpy(packed.data(), row, packedLength);
        std::memset(row, 0, image.RowStride());
        for (int x = 0; x < width; ++x) {
            const unsigned value = (packed[x >> 2] >> (6 - 2 * (x & 3))) & 3;
            row[x >> 1] |= static_cast<uint8_t>((x & 1) ? value : value << 4);
        }
    }
}

void FillGreyPalette(CRaster& image, unsigned levels)
{
    RGBQuad* palette = image.Palette();
    for (unsigned v = 0; v < levels; ++v) {
        const auto grey = static_cast<uint8_t>(v * 255 / (levels - 1));
        palette[v] = RGBQuad{grey, grey, grey, 0};
    }
}

void ApplyTransparency(png_structp png, png_infop info, int colourType, int bitDepth, CRaster& image)
{
    // The fields arrive from the caller's image; a PNG without tRNS has no transparency.
    image.transparentIndex = -1;
    image.transparentColour = RGBQuad{};
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p colour = nullptr;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, &colour) == 0)
        return;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        const int usable = std::min<int>(alphaCount, static_cast<int>(image.ColoursUsed()));
        for (int i = 0; alphas != nullptr && i < usable; ++i) {
            if (alphas[i] == 0) {
                image.transparentIndex = i;
                break;
            }
        }
    } else if (colourType == PNG_COLOR_TYPE_GRAY && colour != nullptr) {
        const unsigned index = bitDepth == 16 ? colour->gray >> 8 : colour->gray;
        // libpng only warns about a grey level beyond the bit depth; such a level names no pixel.
        if (index < (1u << std::min(bitDepth, 8)))
            image.transparentIndex = static_cast<int32_t>(index);
    } else if (colourType == PNG_COLOR_TYPE_RGB && colour != nullptr) {
        const int shift = bitDepth == 16 ? 8 : 0;
        image.transparentIndex = 0;
        image.transparentColour = RGBQuad{static_cast<uint8_t>(colour->blue >> shift),
                                          static_cast<uint8_t>(colour->green >> shift),
                                          static_cast<uint8_t>(colour->red >> shift), 0};
    }
}

bool Refuse(CRaster& image, const char* message)
{
    image.Release();
    image.SetLastError(message);
    return false;
}

bool ReadSignature(CByteStream& stream, CRaster& image)
{
    png_byte signature[kPngSignatureLength];
    if (stream.Read(signature, 1, kPngSignatureLength) != kPngSignatureLength
        || png_sig_cmp(signature, 0, kPngSignatureLength) != 0)
        return Refuse(image, "PNG: not a PNG signature");
    return true;
}

// Everything after the signature, through libpng.
bool DecodeWithLibpng(CByteStream& stream, CRaster& image)
{
    PngSource source{&stream, {}, {}};
    PngReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, OnPngWarning);
    if (guard.png == nullptr)
        return Refuse(image, "PNG: cannot create the read structure");
    guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr)
        return Refuse(image, "PNG: cannot create the info structure");
    png_set_read_fn(guard.png, &source, ReadFromStream);
    png_set_sig_bytes(guard.png, kPngSignatureLength);
    png_set_user_limits(guard.png, kPngMaxDimension, kPngMaxDimension);
    png_set_chunk_malloc_max(guard.png, kPngChunkMallocMax);

    if (!ReadPngInfo(guard.png, guard.info))
        return Refuse(image, source.message);

    const png_uint_32 width = png_get_image_width(guard.png, guard.info);
    const png_uint_32 height = png_get_image_height(guard.png, guard.info);
    const int colourType = png_get_color_type(guard.png, guard.info);
    const int bitDepth = png_get_bit_depth(guard.png, guard.info);

    int depth = 24;
    bool trueColour = false;
    if (colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY)
        depth = bitDepth >= 8 ? 8 : (bitDepth == 2 ? 4 : bitDepth);
    else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        depth = 8;
    else
        trueColour = true;

    // Create refuses sizes above the raster limit before libpng allocates its row buffers.
    if (image.Create(width, height, depth, image.formatType) == nullptr)
        return false;

    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int entryCount = 0;
        if (png_get_PLTE(guard.png, guard.info, &entries, &entryCount) == 0)
            return Refuse(image, "PNG: palette image without PLTE");
        RGBQuad* palette = image.Palette();
        const int usable = std::min<int>(entryCount, static_cast<int>(image.ColoursUsed()));
        for (int i = 0; i < usable; ++i)
            palette[i] = RGBQuad{entries[i].blue, entries[i].green, entries[i].red, 0};
    } else if (!trueColour) {
        FillGreyPalette(image, 1u << std::min(bitDepth, 8));
    }

    // Before the transformations: stripping alpha also clears libpng's record of tRNS.
    ApplyTransparency(guard.png, guard.info, colourType, bitDepth, image);

    if (!ReadPngRows(guard.png, guard.info, &image, colourType))
        return Refuse(image, source.message);
    if (bitDepth == 2)
        WidenTwoBitRows(image);

    image.offsetX = 0;
    image.offsetY = 0;
    png_uint_32 xPerUnit = 0;
    png_uint_32 yPerUnit = 0;
    int unit = 0;
    if (png_get_pHYs(guard.png, guard.info, &xPerUnit, &yPerUnit, &unit) != 0 && unit == PNG_RESOLUTION_METER)
        image.SetResolution(static_cast<int32_t>(std::min<png_uint_32>(xPerUnit, INT32_MAX)),
                            static_cast<int32_t>(std::min<png_uint_32>(yPerUnit, INT32_MAX)));
    return true;
}

}  // namespace

bool DecodePng(CByteStream& stream, CRaster& image)
{
    if (!ReadSignature(stream, image))
        return false;
    if (DecodeOrdinaryPng(stream, image) == PngFastPathResult::Decoded)
        return true;
    return DecodeWithLibpng(stream, image);
}

bool DecodePngWithLibpng(CByteStream& stream, CRaster& image)
{
    return ReadSignature(stream, image) && DecodeWithLibpng(stream, image);
}
