// Windows and OS/2 bitmaps: BITMAPCOREHEADER (OS/2 1.x) and BITMAPINFOHEADER with its V2 to V5
// extensions, uncompressed at 1, 4, 8, 16, 24 and 32 bits, BI_BITFIELDS and BI_ALPHABITFIELDS
// masks, and the BI_RLE8 / BI_RLE4 run-length encodings.

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"

namespace {

// The compression values this decoder accepts; CheckDepthAndCompression refuses any other.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// BITMAPFILEHEADER size; every offset in BmpLayout counts from the stream position where this
// header starts.
constexpr int64_t kFileHeaderSize = 14;
// The bitmap header's first field holds its size, and the size alone tells which header variant
// follows.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV2HeaderSize = 52;
constexpr uint32_t kV3HeaderSize = 56;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;

// Little-endian 16-bit read; promotion to int makes the 8-bit shift well defined.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more stays unsigned.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Eight upper-case hex digits, as "0x00007C00" for a 16-bit red mask.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// One colour channel of a 16- or 32-bit pixel, cut out by its mask and scaled to 8 bits.
struct CChannel {
    uint32_t mask = 0;
    // Position of the mask's lowest set bit.
    int shift = 0;
    uint64_t maximum = 0;  // largest field value, 2^bits - 1

    // False when the mask's bits are not one contiguous run.
    bool SetMask(uint32_t newMask)
    {
        mask = newMask;
        // A zero mask is accepted, and the channel then always reads as level 0.
        if (mask == 0) {
            shift = 0;
            maximum = 0;
            return true;
        }
        // Contiguity test: 0x07E0 has shift 5, six bits and maximum 63, and 0x07E0 >> 5 is 63, so
        // it passes. 0x0A00 has shift 9 and maximum 3, but 0x0A00 >> 9 is 5, so it fails.
        shift = std::countr_zero(mask);
        const int bits = std::popcount(mask);
        // uint64_t keeps the shift defined and 2^32 - 1 representable for a full 32-bit mask.
        maximum = (uint64_t{1} << bits) - 1;
        return (mask >> shift) == maximum;
    }

    // Scaled to the nearest 8-bit level, so that a full field is 255 at any field width.
    uint8_t Level(uint32_t pixel) const
    {
        if (maximum == 0)
            return 0;
        const uint64_t field = (pixel & mask) >> shift;
        // An 8-bit field already spans 0 to 255, so it is returned unscaled.
        if (maximum == 255)
            return static_cast<uint8_t>(field);
        // Rounds to the nearest level: a 5-bit field of 16 gives (16 * 255 + 15) / 31 = 4095 / 31
        // = 132.
        return static_cast<uint8_t>((field * 255 + maximum / 2) / maximum);
    }
};

// What the headers say, checked and resolved to offsets from the start of the file.
struct BmpLayout {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // rows, always positive here
    // True when the header's height was negative, meaning the first stored row is the top one.
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kBiRgb;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    // Only INFO headers and later carry a resolution; the OS/2 core header leaves this false.
    bool hasResolution = false;
    CChannel red, green, blue;
    int64_t paletteOffset = 0;
    uint32_t paletteEntries = 0;  // entries actually stored
    // Four bytes per entry, the first three being colour, or three bytes for the OS/2 core header.
    int paletteEntrySize = 4;
    // Offset of the first pixel byte, counted from the start of the BMP.
    int64_t pixelOffset = 0;
};

// Decodes in one pass driven by Run: file header, bitmap header and masks, offsets, then palette
// and rows into the raster. Every failure goes through Fail, which releases the raster and stores
// the message.
class CBmpDecoder {
public:
    CBmpDecoder(CByteStream& source, CRaster& target) : stream(source), image(target) {}

    bool Run()
    {
        // Every offset is relative to start, so a BMP that begins partway into a larger stream
        // decodes the same way.
        start = stream.Tell();
        const int64_t size = stream.Size();
        if (start < 0 || size < 0)
            return Fail("BMP: cannot tell the size of the stream");
        // available counts only the bytes from start onward; a position past the end leaves 0, and
        // the header checks then fail.
        available = size > start ? size - start : 0;

        uint8_t fileHeader[kFileHeaderSize];
        const size_t got = stream.Read(fileHeader, 1, sizeof fileHeader);
        // Fewer than two bytes or a wrong signature reports "not a BMP"; a correct signature with
        // a short header reports truncation instead.
        if (got < 2 || fileHeader[0] != 'B' || fileHeader[1] != 'M')
            return Fail("BMP: not a BMP file");
        if (got < sizeof fileHeader)
            return Fail("BMP: file header is truncated");
        // bfOffBits, at byte 10; ResolveOffsets accepts 0 and then puts the pixels right after the
        // palette.
        const uint32_t dataOffset = Le32(fileHeader + 10);

        if (!ReadInfoHeader() || !ResolveOffsets(dataOffset))
            return false;

        // 16- and 32-bit pixels are expanded to 24-bit colour; the other depths keep their bit
        // count, with palette indices stored as they are.
        const int outBits = layout.bitCount == 16 || layout.bitCount == 32 ? 24 : layout.bitCount;
        const bool runLength = layout.compression == kBiRle8 || layout.compression == kBiRle4;
        // Run-length data has no fixed size, so only plain data is size-checked up front, before
        // the raster is allocated.
        if (!runLength && !CheckPlainDataSize())
            return false;

        if (image.Create(layout.width, layout.height, outBits, image.formatType) == nullptr)
            return Fail(image.lastError);
        if (layout.hasResolution)
            image.SetResolution(layout.xPelsPerMeter, layout.yPelsPerMeter);

        // The palette is copied into the raster created above, for paletted depths only.
        if (layout.bitCount <= 8 && !ReadPalette())
            return false;
        return runLength ? ReadRunLengthRows() : ReadPlainRows();
    }

    // Always returns false, so a caller can write return Fail(...); the raster is released first
    // so no half-decoded image is left behind.
    bool Fail(const std::string& message)
    {
        image.Release();
        image.SetLastError(message);
        return false;
    }

private:
    // Seeks relative to start and requires the full count; a short read counts as failure.
    bool ReadExactly(int64_t offset, uint8_t* buffer, size_t count)
    {
        return stream.Seek(start + offset, SEEK_SET) && stream.Read(buffer, 1, count) == count;
    }

    bool ReadInfoHeader()
    {
        uint8_t sizeField[4];
        // The size field is read on its own first, because it decides how many more header bytes
        // to read.
        if (available < kFileHeaderSize + 4 || !ReadExactly(kFileHeaderSize, sizeField, 4))
            return Fail("BMP: bitmap header is truncated");
        const uint32_t headerSize = Le32(sizeField);
        const bool known = headerSize == kCoreHeaderSize || headerSize == kInfoHeaderSize ||
                           headerSize == kV2HeaderSize || headerSize == kV3HeaderSize ||
                           headerSize == kV4HeaderSize || headerSize == kV5HeaderSize;
        if (!known)
            return Fail("BMP: bitmap header size " + std::to_string(headerSize) + " is not supported");
        // Checked against available before reading, so a short file fails with this message rather
        // than a failed read.
        if (kFileHeaderSize + headerSize > available)
            return Fail("BMP: bitmap header is truncated");

        // Sized for the largest header, 124 bytes; shorter headers fill only the front of it.
        std::array<uint8_t, kV5HeaderSize> header{};
        if (!ReadExactly(kFileHeaderSize, header.data(), headerSize))
            return Fail("BMP: bitmap header is truncated");
        layout.headerSize = headerSize;

        int planes;
        if (headerSize == kCoreHeaderSize) {
            // OS/2 1.x: unsigned 16-bit sizes, always bottom-up, never compressed.
            layout.width = Le16(&header[4]);
            layout.height = Le16(&header[6]);
            planes = Le16(&header[8]);
            layout.bitCount = Le16(&header[10]);
            layout.compression = kBiRgb;
            layout.paletteEntrySize = 3;
        } else {
            // Width and height are signed 32-bit values here, and a negative height flags a
            // top-down bitmap.
            const auto width = static_cast<int32_t>(Le32(&header[4]));
            const auto height = static_cast<int32_t>(Le32(&header[8]));
            planes = Le16(&header[12]);
            layout.bitCount = Le16(&header[14]);
            layout.compression = Le32(&header[16]);
            layout.xPelsPerMeter = static_cast<int32_t>(Le32(&header[24]));
            layout.yPelsPerMeter = static_cast<int32_t>(Le32(&header[28]));
            layout.hasResolution = true;
            if (width <= 0)
                return Fail("BMP: width " + std::to_string(width) + " is not positive");
            if (height == 0 || height == INT32_MIN)
                return Fail("BMP: height " + std::to_string(height) + " is not valid");
            layout.width = width;
            layout.topDown = height < 0;
            // A height of -100 becomes 100 rows with topDown set.
            layout.height = height < 0 ? -static_cast<int64_t>(height) : height;
            // biClrUsed, kept for ResolveOffsets; the core header has no such field, so it stays 0
            // there.
            clrUsed = Le32(&header[32]);
        }
        // Only the core header can reach this check with a zero, since its 16-bit sizes are
        // unsigned.
        if (layout.width == 0 || layout.height == 0)
            return Fail("BMP: width and height must not be zero");
        if (planes != 1)
            return Fail("BMP: plane count " + std::to_string(planes) + " is not 1");
        if (!CheckDepthAndCompression())
            return false;

        if (layout.compression == kBiBitfields || layout.compression == kBiAlphaBitfields) {
            uint8_t masks[12];
            // V2 and later headers hold the masks inside the header, at bytes 40 to 51.
            if (headerSize >= kV2HeaderSize) {
                std::memcpy(masks, &header[40], sizeof masks);
            } else {
                // A 40-byte header is followed by the masks: three, or four with alpha.
                masksAfterHeader = layout.compression == kBiAlphaBitfields ? 16 : 12;
                if (kFileHeaderSize + headerSize + masksAfterHeader > available ||
                    !ReadExactly(kFileHeaderSize + headerSize, masks, sizeof masks))
                    return Fail("BMP: colour masks are truncated");
            }
            if (!SetMasks(Le32(masks), Le32(masks + 4), Le32(masks + 8)))
                return false;
        } else if (layout.bitCount == 16) {
            // Without explicit masks, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8 in the
            // low three bytes; these masks are contiguous, so the results are not checked.
            SetMasks(0x7C00, 0x03E0, 0x001F);
        } else if (layout.bitCount == 32) {
            SetMasks(0x00FF0000, 0x0000FF00, 0x000000FF);
        }
        return true;
    }

    bool CheckDepthAndCompression()
    {
        const int bits = layout.bitCount;
        const uint32_t compression = layout.compression;
        const bool depthKnown = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        // 16 and 32 bits depend on the masks of an INFO header or later, so the core header
        // refuses them.
        if (!depthKnown || (layout.headerSize == kCoreHeaderSize && (bits == 16 || bits == 32)))
            return Fail("BMP: " + std::to_string(bits) + " bits per pixel is not supported");
        bool fits = false;
        switch (compression) {
        case kBiRgb:
            fits = true;
            break;
        case kBiRle8:
            fits = bits == 8;
            break;
        case kBiRle4:
            fits = bits == 4;
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            fits = bits == 16 || bits == 32;
            break;
        default:
            return Fail("BMP: compression " + std::to_string(compression) + " is not supported");
        }
        if (!fits)
            return Fail("BMP: compression " + std::to_string(compression) + " does not go with " +
                        std::to_string(bits) + " bits per pixel");
        // After the checks above, only the run-length encodings can fail this test.
        if (layout.topDown && compression != kBiRgb && compression != kBiBitfields &&
            compression != kBiAlphaBitfields)
            return Fail("BMP: a run-length encoded bitmap cannot be top-down");
        return true;
    }

    // Fails on the first mask that is not one contiguous run, naming that mask in hex.
    bool SetMasks(uint32_t red, uint32_t green, uint32_t blue)
    {
        const std::array<std::pair<CChannel*, uint32_t>, 3> channels{
            {{&layout.red, red}, {&layout.green, green}, {&layout.blue, blue}}};
        for (const auto& [channel, mask] : channels) {
            if (!channel->SetMask(mask))
                return Fail("BMP: colour mask " + Hex(mask) + " is not one run of bits");
        }
        return true;
    }

    // Finds the palette and the pixel data; bfOffBits decides where the pixels start, and a
    // palette that the offset cuts short keeps only the entries that fit before it.
    bool ResolveOffsets(uint32_t dataOffset)
    {
        // The palette starts right after the header and any separately stored masks.
        layout.paletteOffset = kFileHeaderSize + layout.headerSize + masksAfterHeader;
        uint32_t declared = 0;
        if (layout.bitCount <= 8) {
            // A paletted depth allows at most 2^bits entries: 2 at 1 bit, 16 at 4 bits, 256 at 8
            // bits.
            const uint32_t full = 1u << layout.bitCount;
            if (clrUsed > full)
                return Fail("BMP: palette of " + std::to_string(clrUsed) + " colours is larger than " +
                            std::to_string(full));
            // A biClrUsed of 0 means the full palette for the depth.
            declared = clrUsed != 0 ? clrUsed : full;
        }
        // 16-, 24- and 32-bit images declare no palette, so declaredEnd equals paletteOffset for
        // them.
        const int64_t declaredEnd = layout.paletteOffset + int64_t{declared} * layout.paletteEntrySize;
        if (dataOffset == 0) {
            layout.pixelOffset = declaredEnd;
            layout.paletteEntries = declared;
        } else {
            if (dataOffset < layout.paletteOffset)
                return Fail("BMP: pixel data offset " + std::to_string(dataOffset) + " lies inside the headers");
            layout.pixelOffset = dataOffset;
            // For an 8-bit image with a 40-byte header and 256 declared entries, offset 1078 gives
            // (1078 - 54) / 4 = 256 entries, and offset 118 gives 16.
            const int64_t room = (layout.pixelOffset - layout.paletteOffset) / layout.paletteEntrySize;
            layout.paletteEntries = static_cast<uint32_t>(std::min<int64_t>(declared, room));
        }
        // pixelOffset must lie inside the file, so at least one pixel byte exists.
        if (layout.pixelOffset >= available)
            return Fail("BMP: pixel data offset " + std::to_string(layout.pixelOffset) +
                        " lies beyond the end of the file");
        return true;
    }

    // Rows are padded to 4 bytes: width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes.
    int64_t FileRowBytes() const { return ((layout.width * layout.bitCount + 31) / 32) * 4; }

    bool CheckPlainDataSize()
    {
        const int64_t rowBytes = FileRowBytes();
        const int64_t rest = available - layout.pixelOffset;
        // Dividing instead of multiplying height by rowBytes avoids overflow; 100 rows of 16 bytes
        // need rest to be at least 1600.
        if (layout.height > rest / rowBytes)
            return Fail("BMP: pixel data is truncated: " + std::to_string(layout.height) + " rows of " +
                        std::to_string(rowBytes) + " bytes do not fit in " + std::to_string(rest) + " bytes");
        return true;
    }

    bool ReadPalette()
    {
        // Only the entries that fit before the pixel offset are read.
        const size_t bytes = size_t{layout.paletteEntries} * layout.paletteEntrySize;
        std::vector<uint8_t> entries(bytes);
        if (bytes > 0 && !ReadExactly(layout.paletteOffset, entries.data(), bytes))
            return Fail("BMP: palette is truncated");
        RGBQuad* palette = image.Palette();
        for (uint32_t i = 0; i < layout.paletteEntries; ++i) {
            const uint8_t* entry = entries.data() + size_t{i} * layout.paletteEntrySize;
            // The first three bytes of each entry are copied in file order and the fourth is set
            // to 0; the file's fourth byte, when there is one, is ignored.
            palette[i] = RGBQuad{entry[0], entry[1], entry[2], 0};
        }
        return true;
    }

    // The raster keeps the file's bottom-up row order, and a top-down file is flipped into it:
    // with 10 rows, a top-down file's row 0 goes to row 9.
    int StorageRow(int64_t fileRow) const
    {
        return static_cast<int>(layout.topDown ? layout.height - 1 - fileRow : fileRow);
    }

    bool ReadPlainRows()
    {
        // One row buffer, padding included, is reused for every row.
        const auto rowBytes = static_cast<size_t>(FileRowBytes());
        std::vector<uint8_t> row(rowBytes);
        if (!stream.Seek(start + layout.pixelOffset, SEEK_SET))
            return Fail("BMP: cannot seek to the pixel data");

        const auto width = static_cast<size_t>(layout.width);
        const size_t usedBits = width * static_cast<size_t>(layout.bitCount);
        // usedBytes leaves out the row padding: width 5 at 4 bits is 20 bits, or 3 bytes.
        const size_t usedBytes = (usedBits + 7) / 8;
        // Bits past the last pixel of a 1- or 4-bit row are cleared, so the stored row holds
        // nothing that the file's padding happened to contain.
        const auto lastByteMask = static_cast<uint8_t>(usedBits % 8 == 0 ? 0xFF : 0xFF << (8 - usedBits % 8));

        for (int64_t fileRow = 0; fileRow < layout.height; ++fileRow) {
            if (stream.Read(row.data(), 1, rowBytes) != rowBytes)
                return Fail("BMP: pixel data is truncated at row " + std::to_string(fileRow));
            uint8_t* target = image.Row(StorageRow(fileRow));
            switch (layout.bitCount) {
            case 1:
            case 4:
            case 8:
            case 24:
                // Raw depths are copied straight, and the last used byte is masked: width 5 at 4
                // bits uses 4 bits of it, so the mask is 0xF0; at 8 and 24 bits the mask is 0xFF.
                std::memcpy(target, row.data(), usedBytes);
                target[usedBytes - 1] &= lastByteMask;
                break;
            case 16:
                // Each 16-bit pixel becomes 3 output bytes through the channel masks.
                for (size_t x = 0; x < width; ++x)
                    StoreColour(target + 3 * x, Le16(row.data() + 2 * x));
                break;
            case 32:
                for (size_t x = 0; x < width; ++x)
                    StoreColour(target + 3 * x, Le32(row.data() + 4 * x));
                break;
            }
        }
        return true;
    }

    // Writes blue, green, red in that order, the same byte order in which raw 24-bit rows are
    // copied.
    void StoreColour(uint8_t* target, uint32_t pixel) const
    {
        target[0] = layout.blue.Level(pixel);
        target[1] = layout.green.Level(pixel);
        target[2] = layout.red.Level(pixel);
    }

    // The encoded bytes, read in blocks up to the end of the file.
    class CRunInput {
    public:
        // Reads up to 64 KiB at a time and never more than length bytes in total.
        CRunInput(CByteStream& source, int64_t length) : stream(source), remaining(length), block(65536) {}

        bool Next(uint8_t& byte)
        {
            if (position == filled) {
                if (remaining <= 0)
                    return false;
                const auto want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(block.size())));
                filled = stream.Read(block.data(), 1, want);
                position = 0;
                // A short read sets remaining to 0, so the bytes just read are the last ones Next
                // returns.
                remaining = filled == want ? remaining - static_cast<int64_t>(want) : 0;
                if (filled == 0)
                    return false;
            }
            byte = block[position++];
            return true;
        }

    private:
        CByteStream& stream;
        int64_t remaining;
        std::vector<uint8_t> block;
        size_t position = 0;
        size_t filled = 0;
    };

    bool ReadRunLengthRows()
    {
        if (!stream.Seek(start + layout.pixelOffset, SEEK_SET))
            return Fail("BMP: cannot seek to the pixel data");
        // The encoded data is bounded only by the end of the file.
        CRunInput input(stream, available - layout.pixelOffset);
        const bool fourBit = layout.compression == kBiRle4;
        const int64_t width = layout.width;
        const int64_t height = layout.height;
        // Pixels that the stream skips stay index 0, as Create hands the rows out; they are not
        // written again, so a few bytes of data behind a large picture cost no more than the
        // rows they reach.

        int64_t x = 0;
        int64_t y = 0;
        auto put = [&](uint8_t index) {
            if (x < width) {
                uint8_t* row = image.Row(static_cast<int>(y));
                // At 4 bits, an even x fills the high nibble and an odd x fills the low nibble,
                // keeping the other half; x 3 goes to the low nibble of byte 1.
                if (!fourBit)
                    row[x] = index;
                else if (x & 1)
                    row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | index);
                else
                    row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index << 4));
            }
            // Pixels past the width are dropped; x stops at the edge so that it cannot grow.
            x = std::min(x + 1, width);
        };

        for (;;) {
            uint8_t count, value;
            if (!input.Next(count) || !input.Next(value)) {
                if (y >= height)
                    return true;  // every row is complete; only the end-of-bitmap mark is missing
                return Fail("BMP: run-length data ends at row " + std::to_string(y) + " before the end-of-bitmap mark");
            }
            if (count > 0) {
                if (y >= height)
                    return Fail("BMP: run-length data runs past the last row");
                // An encoded run repeats value; at 4 bits it alternates the high and low nibble,
                // so count 5 with 0x12 gives 1, 2, 1, 2, 1.
                for (int i = 0; i < count; ++i)
                    put(fourBit ? static_cast<uint8_t>((i & 1) ? value & 0x0F : value >> 4) : value);
                continue;
            }
            switch (value) {
            case 0:  // end of line
                x = 0;
                // y is capped at height, so an end-of-line mark after the last row does not fail.
                y = std::min(y + 1, height);
                break;
            case 1:  // end of bitmap
                return true;
            case 2: {  // delta: move right and up
                uint8_t dx, dy;
                if (!input.Next(dx) || !input.Next(dy))
                    return Fail("BMP: run-length data ends inside a delta");
                // A delta may land exactly on the right edge or one row past the last; pixels
                // there are then dropped, or the next run fails.
                if (x + dx > width || y + dy > height)
                    return Fail("BMP: run-length delta (" + std::to_string(dx) + ", " + std::to_string(dy) +
                                ") moves outside the image");
                x += dx;
                y += dy;
                break;
            }
            default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
                if (y >= height)
                    return Fail("BMP: run-length data runs past the last row");
                const int pixels = value;
                // Absolute data is padded to 16 bits: 5 pixels at 4 bits take 3 bytes, so one
                // padding byte follows.
                const int bytes = fourBit ? (pixels + 1) / 2 : pixels;
                uint8_t byte = 0;
                for (int i = 0; i < pixels; ++i) {
                    // At 4 bits, a new byte is read for each even pixel, and its low nibble serves
                    // the following odd pixel.
                    if (!fourBit || (i & 1) == 0) {
                        if (!input.Next(byte))
                            return Fail("BMP: run-length data ends inside an absolute run");
                    }
                    put(fourBit ? static_cast<uint8_t>((i & 1) ? byte & 0x0F : byte >> 4) : byte);
                }
                if ((bytes & 1) && !input.Next(byte))
                    return Fail("BMP: run-length data ends inside an absolute run");
                break;
            }
            }
        }
    }

    CByteStream& stream;
    CRaster& image;
    BmpLayout layout;
    // Stream position where the BMP begins.
    int64_t start = 0;
    int64_t available = 0;  // bytes from the start of the bitmap to the end of the stream
    // biClrUsed from an INFO header or later; 0 means the full palette for the depth.
    uint32_t clrUsed = 0;
    // Bytes of masks stored between a 40-byte header and the palette: 0, 12 or 16.
    int64_t masksAfterHeader = 0;
};

}  // namespace

// A std::bad_alloc thrown anywhere in decoding, such as by the row or palette buffers, is turned
// into a failure like any other.
bool DecodeBmp(CByteStream& stream, CRaster& image)
{
    CBmpDecoder decoder(stream, image);
    try {
        return decoder.Run();
    } catch (const std::bad_alloc&) {
        return decoder.Fail("BMP: out of memory");
    }
}
