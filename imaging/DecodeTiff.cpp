#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"

namespace {

constexpr char kHandleName[] = "TIFF";

// The RGBA reader works in bands of rows; a band buffer stays below this many pixels unless a
// single row is longer.
constexpr size_t kBandPixels = size_t{1} << 22;

// The client data of the libtiff handle: where the file starts in the stream, and the first
// error text libtiff reported (later ones usually follow from it).
struct TiffSource {
    CByteStream* stream;
    int64_t start;
    char message[256];
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    if (size <= 0)
        return 0;
    auto* source = static_cast<TiffSource*>(handle);
    return static_cast<tmsize_t>(source->stream->Read(buffer, 1, static_cast<size_t>(size)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return 0;
}

// File offsets in a TIFF count from its header, which need not be at the start of the stream.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TiffSource*>(handle);
    const auto failed = static_cast<toff_t>(-1);
    int64_t base = 0;
    if (whence == SEEK_SET)
        base = source->start;
    else if (whence == SEEK_CUR)
        base = source->stream->Tell();
    else if (whence == SEEK_END)
        base = source->stream->Size();
    else
        return failed;
    // toff_t is unsigned; SEEK_CUR and SEEK_END steps backwards arrive as wrapped values.
    const auto step = static_cast<int64_t>(offset);
    if (base < 0 || (step > 0 && base > INT64_MAX - step))
        return failed;
    const int64_t target = base + step;
    if (target < source->start || !source->stream->Seek(target, SEEK_SET))
        return failed;
    return static_cast<toff_t>(target - source->start);
}

int CloseProc(thandle_t)
{
    return 0;  // the stream belongs to the caller
}

toff_t SizeProc(thandle_t handle)
{
    auto* source = static_cast<TiffSource*>(handle);
    const int64_t size = source->stream->Size();
    return size > source->start ? static_cast<toff_t>(size - source->start) : 0;
}

int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* userData, const char*, const char* format, va_list arguments)
{
    auto* source = static_cast<TiffSource*>(userData);
    if (source->message[0] == '\0') {
        char text[240];
        std::vsnprintf(text, sizeof text, format, arguments);
        // Many texts begin with the handle's name, which is the format's name here.
        const char* reason = std::strncmp(text, kHandleName, std::strlen(kHandleName)) == 0
                                     && std::strncmp(text + std::strlen(kHandleName), ": ", 2) == 0
                                 ? text + std::strlen(kHandleName) + 2
                                 : text;
        std::snprintf(source->message, sizeof source->message, "TIFF: %s", reason);
    }
    return 1;  // handled: nothing reaches libtiff's printing handler
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

bool Refuse(CRaster& image, const char* message)
{
    image.Release();
    image.SetLastError(message);
    return false;
}

bool Refuse(CRaster& image, const TiffSource& source, const char* fallback)
{
    return Refuse(image, source.message[0] != '\0' ? source.message : fallback);
}

// The facts of one directory that decide how it is read.
struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    bool hasPhotometric = false;

    // One sample of 1, 2, 4 or 8 bits, bilevel, grey or palette, rows top-down: read as stored,
    // with a palette. Everything else goes through libtiff's RGBA reader to 24 bits.
    bool IsIndexed() const
    {
        return hasPhotometric && samplesPerPixel == 1 && sampleFormat == SAMPLEFORMAT_UINT
               && orientation == ORIENTATION_TOPLEFT
               && (bitsPerSample == 1 || bitsPerSample == 2 || bitsPerSample == 4 || bitsPerSample == 8)
               && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK
                   || photometric == PHOTOMETRIC_PALETTE);
    }
};

TiffLayout ReadLayout(TIFF* tif)
{
    TiffLayout layout;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &layout.orientation);
    layout.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 0;
    return layout;
}

bool FillPalette(TIFF* tif, const TiffLayout& layout, CRaster& image)
{
    const unsigned entries = 1u << layout.bitsPerSample;
    RGBQuad* palette = image.Palette();
    if (layout.photometric != PHOTOMETRIC_PALETTE) {
        const bool whiteIsZero = layout.photometric == PHOTOMETRIC_MINISWHITE;
        for (unsigned v = 0; v < entries; ++v) {
            const unsigned level = v * 255 / (entries - 1);
            const auto grey = static_cast<uint8_t>(whiteIsZero ? 255 - level : level);
            palette[v] = RGBQuad{grey, grey, grey, 0};
        }
        return true;
    }
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) == 0)
        return false;
    // ColorMap entries are 16-bit; some writers store 8-bit values instead. Like libtiff's own
    // RGBA reader, a map with no entry above 255 is taken as 8-bit.
    bool eightBit = true;
    for (unsigned i = 0; i < entries && eightBit; ++i)
        eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const int shift = eightBit ? 0 : 8;
    for (unsigned i = 0; i < entries; ++i) {
        palette[i] = RGBQuad{static_cast<uint8_t>(blue[i] >> shift), static_cast<uint8_t>(green[i] >> shift),
                             static_cast<uint8_t>(red[i] >> shift), 0};
    }
    return true;
}

// Copies `count` packed samples to pixel column x0 of a raster row. 2-bit samples are spread to
// one per nibble, the raster having no 2-bit depth; x0 is a multiple of 16 (a tile edge) or 0.
void CopySamples(const uint8_t* samples, uint8_t* row, uint32_t x0, uint32_t count, int bits)
{
    if (bits != 2) {
        const size_t bytes = (static_cast<size_t>(count) * bits + 7) / 8;
        std::memcpy(row + static_cast<size_t>(x0) * bits / 8, samples, bytes);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned value = (samples[i >> 2] >> (6 - 2 * (i & 3))) & 3;
        const uint32_t x = x0 + i;
        uint8_t& byte = row[x >> 1];
        byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | value) : static_cast<uint8_t>((byte & 0x0F) | (value << 4));
    }
}

bool ReadIndexedRows(TIFF* tif, const TiffLayout& layout, CRaster& image)
{
    const int bits = layout.bitsPerSample;
    const size_t packedRow = (static_cast<size_t>(layout.width) * bits + 7) / 8;
    if (!TIFFIsTiled(tif)) {
        const tmsize_t scanline = TIFFScanlineSize(tif);
        if (scanline <= 0 || static_cast<size_t>(scanline) < packedRow)
            return false;
        std::vector<uint8_t> buffer(static_cast<size_t>(scanline));
        for (uint32_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tif, buffer.data(), y, 0) < 0)
                return false;
            CopySamples(buffer.data(), image.RowFromTop(static_cast<int>(y)), 0, layout.width, bits);
        }
        return true;
    }
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const tmsize_t tileRowSize = TIFFTileRowSize(tif);
    // Tile widths are multiples of 16, so every tile starts on a whole byte of the raster row.
    if (tileWidth == 0 || tileLength == 0 || tileWidth % 16 != 0 || tileSize <= 0 || tileRowSize <= 0
        || static_cast<uint64_t>(tileRowSize) * tileLength > static_cast<uint64_t>(tileSize))
        return false;
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (uint32_t ty = 0; ty < layout.height; ty += tileLength) {
        for (uint32_t tx = 0; tx < layout.width; tx += tileWidth) {
            if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                return false;
            const uint32_t columns = std::min(tileWidth, layout.width - tx);
            const uint32_t rows = std::min(tileLength, layout.height - ty);
            for (uint32_t r = 0; r < rows; ++r) {
                CopySamples(tile.data() + static_cast<size_t>(r) * static_cast<size_t>(tileRowSize),
                            image.RowFromTop(static_cast<int>(ty + r)), tx, columns, bits);
            }
        }
    }
    return true;
}

struct RgbaImageEnder {
    TIFFRGBAImage* image;
    ~RgbaImageEnder() { TIFFRGBAImageEnd(image); }
};

// libtiff 4.5.0's RGBA reader insists that the raw buffer of an uncompressed tile be exactly one
// tile long, which only holds for memory-mapped files; its own buffer is rounded up to 1 KiB.
// A buffer of the caller's, of exactly that size, keeps the check true for a stream.
bool SupplyRawTileBuffer(TIFF* tif, std::vector<uint8_t>& rawTileBuffer)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsTiled(tif) || compression != COMPRESSION_NONE)
        return true;
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tileSize <= 0)
        return false;
    rawTileBuffer.assign(static_cast<size_t>(tileSize), 0);
    return TIFFReadBufferSetup(tif, rawTileBuffer.data(), tileSize) != 0;
}

bool ReadRgbaRows(TIFF* tif, const TiffLayout& layout, CRaster& image, std::vector<uint8_t>& rawTileBuffer,
                  char* message, size_t messageSize)
{
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tif, reason)) {
        std::snprintf(message, messageSize, "TIFF: %s", reason);
        return false;
    }
    TIFFRGBAImage rgba;
    std::memset(&rgba, 0, sizeof rgba);
    // Stop on error: otherwise a tile that cannot be read leaves the previous tile's pixels in
    // its place and the picture is reported whole.
    if (!TIFFRGBAImageBegin(&rgba, tif, 1, reason)) {
        std::snprintf(message, messageSize, "TIFF: %s", reason);
        return false;
    }
    RgbaImageEnder ender{&rgba};
    if (!SupplyRawTileBuffer(tif, rawTileBuffer)) {
        std::snprintf(message, messageSize, "TIFF: cannot set up the tile buffer");
        return false;
    }

    // Bands are read in the file's own row order, which libtiff can only keep when it need not
    // turn the picture upside down; a bottom-up file's rows land from the bottom of the raster.
    const uint16_t o = layout.orientation;
    const bool bottomUp = o == ORIENTATION_BOTRIGHT || o == ORIENTATION_BOTLEFT || o == ORIENTATION_RIGHTBOT
                          || o == ORIENTATION_LEFTBOT;
    rgba.req_orientation = bottomUp ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT;

    uint32_t band = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::clamp<uint32_t>(band, 1, layout.height);
    const size_t width = layout.width;
    const size_t bandLimit = std::max<size_t>(1, kBandPixels / width);
    if (band > bandLimit)
        band = static_cast<uint32_t>(bandLimit >= 16 ? bandLimit - bandLimit % 16 : bandLimit);

    std::vector<uint32_t> pixels(width * band);
    for (uint32_t y0 = 0; y0 < layout.height; y0 += band) {
        const uint32_t rows = std::min(band, layout.height - y0);
        rgba.row_offset = static_cast<int>(y0);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, pixels.data(), layout.width, rows)) {
            std::snprintf(message, messageSize, "TIFF: cannot read rows %u to %u", y0, y0 + rows - 1);
            return false;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t fileRow = y0 + r;
            uint8_t* target = bottomUp ? image.Row(static_cast<int>(fileRow)) : image.RowFromTop(static_cast<int>(fileRow));
            const uint32_t* source = pixels.data() + r * width;
            for (size_t x = 0; x < width; ++x) {
                target[3 * x] = static_cast<uint8_t>(TIFFGetB(source[x]));
                target[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(source[x]));
                target[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(source[x]));
            }
        }
    }
    return true;
}

int32_t ClampToInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// XPosition and YPosition are in resolution units; times the resolution they are pixels.
int32_t PositionInPixels(float position, float resolution)
{
    double pixels = resolution > 0 ? static_cast<double>(position) * resolution : position;
    // The rationals reach us as floats, so 29/100 inch at 100 dots per inch comes out as
    // 28.999999; a product within float precision of a whole number is that number.
    const double nearest = std::round(pixels);
    if (std::fabs(pixels - nearest) <= 1e-6 * std::max(1.0, std::fabs(pixels)))
        pixels = nearest;
    return ClampToInt32(std::trunc(pixels));
}

void ReadPositionAndResolution(TIFF* tif, CRaster& image)
{
    float xResolution = 0;
    float yResolution = 0;
    const bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) != 0;
    const bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution) != 0;
    float position = 0;
    image.offsetX = TIFFGetField(tif, TIFFTAG_XPOSITION, &position) ? PositionInPixels(position, hasX ? xResolution : 0) : 0;
    image.offsetY = TIFFGetField(tif, TIFFTAG_YPOSITION, &position) ? PositionInPixels(position, hasY ? yResolution : 0) : 0;

    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (hasX && hasY && xResolution > 0 && yResolution > 0 && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        const double perMetre = unit == RESUNIT_INCH ? 1 / 0.0254 : 100.0;
        image.SetResolution(ClampToInt32(std::round(xResolution * perMetre)),
                            ClampToInt32(std::round(yResolution * perMetre)));
    }
}

}  // namespace

bool DecodeTiff(CByteStream& stream, CRaster& image)
{
    // Until a directory chain is read, the file has shown no frames.
    image.frameCount = 0;
    const int64_t start = stream.Tell();
    uint8_t magic[4] = {};
    if (stream.Read(magic, 1, 4) != 4
        || (std::memcmp(magic, "II*\0", 4) != 0 && std::memcmp(magic, "MM\0*", 4) != 0))
        return Refuse(image, "TIFF: not a TIFF header");
    if (!stream.Seek(start, SEEK_SET))
        return Refuse(image, "TIFF: cannot return to the header");

    TiffSource source{&stream, start, {}};
    // Handed to libtiff as its raw data buffer, so it must outlive the handle.
    std::vector<uint8_t> rawTileBuffer;
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (options == nullptr)
        return Refuse(image, "TIFF: cannot allocate the open options");
    // No single buffer of libtiff's may be larger than the whole raster may be.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kRasterMaxMemory));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, &source);

    // "m": no memory mapping, every read goes through the stream.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(kHandleName, "rm", &source, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (tif == nullptr)
        return Refuse(image, source, "TIFF: cannot read the header");

    const tdir_t directories = TIFFNumberOfDirectories(tif.get());
    image.frameCount = static_cast<int>(directories);
    if (image.frameIndex < 0 || static_cast<tdir_t>(image.frameIndex) >= directories) {
        char message[96];
        std::snprintf(message, sizeof message, "TIFF: frame %d is not in the file (%u frames)", image.frameIndex,
                      static_cast<unsigned>(directories));
        return Refuse(image, message);
    }
    if (!TIFFSetDirectory(tif.get(), static_cast<tdir_t>(image.frameIndex)))
        return Refuse(image, source, "TIFF: cannot read the image directory");

    const TiffLayout layout = ReadLayout(tif.get());
    const bool indexed = layout.IsIndexed();
    const int depth = !indexed ? 24 : (layout.bitsPerSample == 2 ? 4 : layout.bitsPerSample);
    // Create refuses sizes above the raster limit before any strip or tile is read.
    if (image.Create(layout.width, layout.height, depth, image.formatType) == nullptr)
        return false;

    if (indexed) {
        if (!FillPalette(tif.get(), layout, image))
            return Refuse(image, source, "TIFF: palette image without a ColorMap");
        if (!ReadIndexedRows(tif.get(), layout, image))
            return Refuse(image, source, "TIFF: cannot read the image data");
    } else {
        char message[256] = {};
        if (!ReadRgbaRows(tif.get(), layout, image, rawTileBuffer, message, sizeof message))
            return Refuse(image, source, message);
    }

    image.transparentIndex = -1;
    image.transparentColour = RGBQuad{};
    ReadPositionAndResolution(tif.get(), image);
    return true;
}
