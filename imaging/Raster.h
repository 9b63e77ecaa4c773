#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CByteStream;

// One palette entry, or one colour handed around by the pixel accessors: the RGBQUAD layout.
struct RGBQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;

    friend bool operator==(const RGBQuad&, const RGBQuad&) = default;
};
static_assert(sizeof(RGBQuad) == 4);

// The 40-byte BITMAPINFOHEADER layout that starts every pixel block.
struct RasterHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(RasterHeader) == 40);

// Format types, as TypeFromExtension gives them.
enum RasterFormat : int {
    kFormatUnknown = 0,
    kFormatBmp = 1,
    kFormatGif = 2,
    kFormatJpeg = 3,
    kFormatPng = 4,
    kFormatIcon = 5,
    kFormatTiff = 6,
    kFormatTga = 7,
    kFormatPcx = 8,
    kFormatWbmp = 9,
    kFormatMetafile = 10,
    kFormatMng = 17,
    kFormatSka = 18,
    kFormatRaw = 19,
    kFormatPsd = 20,
};

// Pixel memory above this many bytes is refused by Create.
inline constexpr double kRasterMaxMemory = 268435456.0;

// The in-memory image: a header, a palette and bottom-up rows padded to 4 bytes, all in one
// pixel block, plus the per-image fields that decoders set and the build carries along.
// Pixel (x, y) is column x from the left in storage row y; row 0 is the bottom row of the picture.
class CRaster {
public:
    explicit CRaster(int format = kFormatUnknown);
    virtual ~CRaster();
    CRaster(const CRaster&) = delete;
    CRaster& operator=(const CRaster&) = delete;

    // --- pixels -----------------------------------------------------------------------------
    // Gives the image a new pixel block, palette and rows all zero, and returns it, or returns
    // nullptr with lastError set.
    uint8_t* Create(int64_t width, int64_t height, int bitsPerPixel, int format);
    void Release();

    bool HasPixels() const { return pixelBlock != nullptr; }
    // Pixel blocks held by all images of the process: now, and at most since the last reset.
    // They show that a long decode keeps only a few pictures alive at a time.
    static size_t LivePixelBlocks();
    static size_t PeakLivePixelBlocks();
    static void ResetPeakLivePixelBlocks();
    uint8_t* PixelBlock() { return pixelBlock.get(); }
    const uint8_t* PixelBlock() const { return pixelBlock.get(); }
    size_t PixelBlockSize() const { return pixelBlockSize; }
    const RasterHeader& Header() const { return *reinterpret_cast<const RasterHeader*>(pixelBlock.get()); }

    int Width() const { return HasPixels() ? Header().width : 0; }
    int Height() const { return HasPixels() ? Header().height : 0; }
    int BitsPerPixel() const { return HasPixels() ? Header().bitCount : 0; }
    uint32_t ColoursUsed() const { return HasPixels() ? Header().clrUsed : 0; }
    uint32_t ColoursImportant() const { return HasPixels() ? Header().clrImportant : 0; }
    size_t RowStride() const { return rowStride; }
    static size_t RowStrideFor(int64_t width, int bitsPerPixel) { return static_cast<size_t>(((width * bitsPerPixel + 31) / 32) * 4); }

    RGBQuad* Palette() { return HasPixels() ? reinterpret_cast<RGBQuad*>(pixelBlock.get() + sizeof(RasterHeader)) : nullptr; }
    const RGBQuad* Palette() const { return HasPixels() ? reinterpret_cast<const RGBQuad*>(pixelBlock.get() + sizeof(RasterHeader)) : nullptr; }
    uint8_t* Rows() { return HasPixels() ? pixelBlock.get() + rowsOffset : nullptr; }
    const uint8_t* Rows() const { return HasPixels() ? pixelBlock.get() + rowsOffset : nullptr; }
    // Storage row y: y = 0 is the bottom row of the picture.
    uint8_t* Row(int y) { return Rows() + static_cast<size_t>(y) * rowStride; }
    const uint8_t* Row(int y) const { return Rows() + static_cast<size_t>(y) * rowStride; }
    // The row that is `fromTop` rows below the top of the picture.
    uint8_t* RowFromTop(int fromTop) { return Row(Height() - 1 - fromTop); }
    const uint8_t* RowFromTop(int fromTop) const { return Row(Height() - 1 - fromTop); }
    void SetResolution(int32_t xPelsPerMeter, int32_t yPelsPerMeter);

    // --- the image as a whole ----------------------------------------------------------------
    // Copies the per-image fields of another image; does nothing when this one holds pixels.
    void CopyImageFields(const CRaster& other);
    // Releases this image's pixels and takes over the other's header, fields and pixel block
    // (and its decodedFrames when withFrames is set); the other is left empty with cleared fields.
    bool TakeOver(CRaster& other, bool withFrames);

    // --- loading -----------------------------------------------------------------------------
    static int TypeFromExtension(std::string_view key);
    bool LoadFile(const std::string& path, int type);
    bool Decode(CByteStream& stream, int type);
    bool ExpandToTrueColour();

    // --- resizing and palette mapping --------------------------------------------------------
    bool ResampleTo(int newWidth, int newHeight, int mode);
    bool DecreaseBpp(unsigned targetBits, bool errorDiffusion, const RGBQuad* table, unsigned count);
    uint8_t NearestPaletteIndex(RGBQuad colour);
    void SetImportantColours(unsigned count);
    void SetPaletteEntries(const RGBQuad* table, unsigned count);

    RGBQuad RawPixelColour(int x, int y) const;
    RGBQuad PixelColour(int x, int y) const;
    void SetRawPixelColour(int x, int y, RGBQuad colour);
    void SetPixelColour(int x, int y, RGBQuad colour);

    void SetLastError(std::string_view message);

    // --- per-image fields --------------------------------------------------------------------
    int formatType;
    std::string lastError;  // at most 255 bytes
    int32_t transparentIndex = -1;
    RGBQuad transparentColour{};
    int frameIndex = 0;
    int frameCount = 0;
    int frameDelay = 0;
    uint8_t disposalMethod = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    bool decodeAllFrames = false;
    std::vector<std::unique_ptr<CRaster>> decodedFrames;

    // The nearest-colour cache: a search result valid for the current palette.
    RGBQuad lastColour{};
    uint8_t lastIndex = 0;
    bool lastValid = false;

private:
    struct BlockDeleter {
        void operator()(uint8_t* block) const;
    };
    void AssignImageFields(const CRaster& other);
    void ClearImageFields();
    RasterHeader& MutableHeader() { return *reinterpret_cast<RasterHeader*>(pixelBlock.get()); }

    std::unique_ptr<uint8_t, BlockDeleter> pixelBlock;
    size_t pixelBlockSize = 0;
    size_t rowStride = 0;
    size_t rowsOffset = 0;
};
