#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/DecodeGif.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

using testsupport::kSanitized;
using testsupport::ResidentGrowthMiB;

void PutLe16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(Bytes& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

void PutBe32(Bytes& out, uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// --- small files that declare large pictures ---------------------------------------------------

// A BITMAPINFOHEADER bitmap with no palette entries of its own beyond what `bits` needs, and
// `data` as its pixel data.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& data)
{
    const uint32_t palette = bits <= 8 ? 4u << bits : 0;
    const uint32_t offset = 14 + 40 + palette;
    Bytes out = {'B', 'M'};
    PutLe32(out, offset + static_cast<uint32_t>(data.size()));  // file size
    PutLe32(out, 0);                                              // reserved
    PutLe32(out, offset);                                         // pixel data offset
    PutLe32(out, 40);                                             // header size
    PutLe32(out, static_cast<uint32_t>(width));
    PutLe32(out, static_cast<uint32_t>(height));
    PutLe16(out, 1);  // planes
    PutLe16(out, bits);
    PutLe32(out, compression);
    PutLe32(out, static_cast<uint32_t>(data.size()));  // image size
    PutLe32(out, 0);                                   // x pixels per metre
    PutLe32(out, 0);                                   // y pixels per metre
    PutLe32(out, 0);                                   // colours used: all
    PutLe32(out, 0);                                   // colours important
    out.insert(out.end(), palette, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void PutPngChunk(Bytes& out, const char* type, const Bytes& data)
{
    PutBe32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, static_cast<uint32_t>(crc32(0, &out[typeAt], static_cast<uInt>(4 + data.size()))));
}

// An 8-bit grey PNG whose IDAT holds only the first row.
Bytes PngWithOneRow(uint32_t width, uint32_t height)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // depth 8, grey, deflate, filter 0, not interlaced
    PutPngChunk(out, "IHDR", header);
    const Bytes row(width + 1, 0);  // filter byte and the samples
    uLongf packedLength = compressBound(static_cast<uLong>(row.size()));
    Bytes packed(packedLength);
    EXPECT_EQ(compress(packed.data(), &packedLength, row.data(), static_cast<uLong>(row.size())), Z_OK);
    packed.resize(packedLength);
    PutPngChunk(out, "IDAT", packed);
    PutPngChunk(out, "IEND", {});
    return out;
}

// A little-endian 8-bit grey TIFF of one strip whose byte count runs far past the file.
Bytes TiffWithShortStrip(uint32_t width, uint32_t height)
{
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint32_t entries = 8;
    const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    const Entry directory[entries] = {
        {256, 4, 1, width},           // ImageWidth
        {257, 4, 1, height},          // ImageLength
        {258, 3, 1, 8},               // BitsPerSample
        {259, 3, 1, 1},               // Compression: none
        {262, 3, 1, 1},               // PhotometricInterpretation: black is zero
        {273, 4, 1, dataAt},          // StripOffsets
        {278, 4, 1, height},          // RowsPerStrip
        {279, 4, 1, width * height},  // StripByteCounts
    };
    Bytes out = {'I', 'I', 42, 0};
    PutLe32(out, 8);
    PutLe16(out, entries);
    for (const Entry& e : directory) {
        PutLe16(out, e.tag);
        PutLe16(out, e.type);
        PutLe32(out, e.count);
        PutLe32(out, e.type == 3 ? e.value & 0xFFFF : e.value);
    }
    PutLe32(out, 0);  // no next directory
    out.insert(out.end(), 64, 0x80);
    return out;
}

// A GIF of a `width` × `height` screen (a black and white global table, `background` its
// background index) and one 1 × 1 image whose LZW data is `lzw` (minimum code size 2), without a
// trailer.
Bytes GifWithOneImage(uint16_t width, uint16_t height, const Bytes& lzw, uint8_t background = 0)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe16(out, width);
    PutLe16(out, height);
    out.insert(out.end(), {0x80, background, 0});  // global table of 2 entries, background, aspect
    out.insert(out.end(), {0, 0, 0, 255, 255, 255});
    out.push_back(0x2C);  // image descriptor at 0,0, 1 x 1, no local table
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, 1);
    PutLe16(out, 1);
    out.push_back(0);
    out.push_back(2);  // LZW minimum code size
    out.insert(out.end(), lzw.begin(), lzw.end());
    return out;
}

// An 8 × 8 grey baseline JPEG written by libjpeg, its frame header then changed to declare
// width × height: the scan holds one block and the EOI follows.
Bytes JpegDeclaring(uint16_t width, uint16_t height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(8, 128);
    JSAMPROW rows[1] = {row.data()};
    while (cinfo.next_scanline < 8)
        jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + length);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    for (size_t i = 0; i + 9 < out.size(); ++i) {
        if (out[i] == 0xFF && out[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
            out[i + 5] = static_cast<uint8_t>(height >> 8);
            out[i + 6] = static_cast<uint8_t>(height);
            out[i + 7] = static_cast<uint8_t>(width >> 8);
            out[i + 8] = static_cast<uint8_t>(width);
            return out;
        }
    }
    ADD_FAILURE() << "no SOF0 marker";
    return out;
}

void PutBe16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutJpegSegment(Bytes& out, uint8_t marker, const Bytes& body)
{
    out.insert(out.end(), {0xFF, marker});
    PutBe16(out, static_cast<uint32_t>(body.size() + 2));
    out.insert(out.end(), body.begin(), body.end());
}

// A 1024 x 1024 grey progressive JPEG, every pixel 128, that sends each of the 63 AC bands in
// its own scans, `bitsPerBand` bits of successive approximation each: 1 + 63 * bitsPerBand
// scans, each AC scan one end-of-band run over all 16384 blocks (2 bytes).
Bytes ProgressiveJpegOfManyScans(int bitsPerBand)
{
    Bytes out = {0xFF, 0xD8};
    Bytes quantisers = {0};
    quantisers.insert(quantisers.end(), 64, 1);
    PutJpegSegment(out, 0xDB, quantisers);
    PutJpegSegment(out, 0xC2, {8, 0x04, 0x00, 0x04, 0x00, 1, 1, 0x11, 0});
    Bytes oneCode(16, 0);  // one code of length 1: "0"
    oneCode[0] = 1;
    Bytes dcTable = {0x00};
    dcTable.insert(dcTable.end(), oneCode.begin(), oneCode.end());
    dcTable.push_back(0x00);  // difference category 0
    PutJpegSegment(out, 0xC4, dcTable);
    Bytes acTable = {0x10};
    acTable.insert(acTable.end(), oneCode.begin(), oneCode.end());
    acTable.push_back(0xE0);  // a run of 2^14 + 14 more bits of blocks
    PutJpegSegment(out, 0xC4, acTable);
    PutJpegSegment(out, 0xDA, {1, 1, 0x00, 0, 0, 0});
    out.insert(out.end(), 16384 / 8, 0);  // one "0" bit per block
    for (int band = 1; band < 64; ++band) {
        for (int bit = bitsPerBand - 1; bit >= 0; --bit) {
            const int previous = bit == bitsPerBand - 1 ? 0 : bit + 1;
            const uint8_t band8 = static_cast<uint8_t>(band);
            PutJpegSegment(out, 0xDA, {1, 1, 0x00, band8, band8, static_cast<uint8_t>(previous << 4 | bit)});
            out.insert(out.end(), {0x00, 0x01});  // "0", 14 zero bits: 16384 blocks, padding
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}


}  // namespace

// --- the raster limit --------------------------------------------------------------------------

TEST(RasterLimit, PaddedRowsAndHeaderFieldsCountAgainstTheLimit)
{
    struct Case {
        int64_t width;
        int64_t height;
        int bits;
        bool created;
    };
    const Case cases[] = {
        {16384, 16384, 8, true},                // exactly 256 MiB of rows
        {16384, 16385, 8, false},               // one row more
        {1, int64_t{1} << 26, 8, true},         // 4-byte rows: 256 MiB
        {1, (int64_t{1} << 26) + 1, 8, false},  // a pixel per row is 64 MiB, the padded rows more
        {1, int64_t{1} << 28, 1, false},        // 32 MiB of pixel bits in 1 GiB of rows
        {43, 11534363, 4, false},               // the RLE4 bitmap of the hostile files
        {int64_t{1} << 31, 1, 1, false},        // wider than the header's 32-bit field
        {1, int64_t{1} << 31, 1, false},        // taller than it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
        CRaster image;
        const bool created = image.Create(c.width, c.height, c.bits, kFormatBmp) != nullptr;
        EXPECT_EQ(created, c.created);
        if (created) {
            EXPECT_LE(image.RowStride() * image.Height(), kRasterMaxMemory);
        } else {
            EXPECT_EQ(image.lastError, "RASTER_MAX_MEMORY exceeded");
            EXPECT_FALSE(image.HasPixels());
        }
    }
}

// --- a small file that declares a large picture ----------------------------------------------

TEST(DeclaredSize, FarBeyondTheDataIsRefusedWithoutTouchingThePictureMemory)
{
    // Each file declares 64 MiB or more of pixels and carries little more than its headers.
    struct Case {
        const char* what;
        Bytes file;
        int type;
        const char* reason;
    };
    const Case cases[] = {
        {"BMP, 24 bits, 16 bytes of rows", Bmp(9000, 9000, 24, 0, Bytes(16, 0)), kFormatBmp, "pixel data is truncated"},
        {"BMP, RLE8, one end of line", Bmp(16000, 16000, 8, 1, {0, 0}), kFormatBmp, "before the end-of-bitmap mark"},
        {"PNG, one row of 16000", PngWithOneRow(16000, 16000), kFormatPng, "PNG: "},
        {"TIFF, a strip of 256 MB with 64 bytes", TiffWithShortStrip(16000, 16000), kFormatTiff, "TIFF: "},
        {"GIF, a 9000 x 9000 screen and a cut image", GifWithOneImage(9000, 9000, {1, 0x04}), kFormatGif,
         "ends too soon"},
        // The background is put in only when the first image is drawn.
        {"GIF, a 9000 x 9000 white screen and a cut image", GifWithOneImage(9000, 9000, {1, 0x04}, 1),
         kFormatGif, "ends too soon"},
        {"GIF, a 16384 x 16384 screen, past a true-colour frame", GifWithOneImage(16384, 16384, {2, 0x44, 0x01, 0, 0x3B}, 1),
         kFormatGif, "RASTER_MAX_MEMORY exceeded"},
        {"JPEG, one block of 9000 x 9000", JpegDeclaring(9000, 9000), kFormatJpeg, "premature end of data segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.file.size(), 2048u);
        auto decode = [&c](CRaster& image) {
            CMemoryStream stream(c.file);
            image.decodeAllFrames = true;
            return image.Decode(stream, c.type);
        };
        CRaster image;
        EXPECT_FALSE(decode(image));
        EXPECT_FALSE(image.HasPixels());
        EXPECT_NE(image.lastError.find(c.reason), std::string::npos) << image.lastError;

        // The sanitizers keep their own books on every allocation; the resident size says
        // nothing there.
        if (!kSanitized) {
            const long growth = ResidentGrowthMiB([&] {
                CRaster again;
                decode(again);
            });
            EXPECT_GE(growth, 0);
            EXPECT_LT(growth, 24) << "MiB touched";
        }
    }
}

// --- JPEG: scans ----------------------------------------------------------------------------------

TEST(JpegLimits, AProgressiveFileOfMoreThan300ScansIsRefusedBeforeItsPasses)
{
    struct Case {
        int bitsPerBand;
        int scans;
        bool decoded;
    };
    const Case cases[] = {{4, 253, true}, {5, 316, false}, {14, 883, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scans) + " scans");
        const Bytes file = ProgressiveJpegOfManyScans(c.bitsPerBand);
        ASSERT_LT(file.size(), 16u * 1024);
        CMemoryStream stream(file);
        CRaster image;
        ASSERT_EQ(image.Decode(stream, kFormatJpeg), c.decoded) << image.lastError;
        if (!c.decoded) {
            EXPECT_EQ(image.lastError, "JPEG: more than 300 scans; a progressive file needs a few dozen at most");
            EXPECT_FALSE(image.HasPixels());
            continue;
        }
        ASSERT_EQ(image.Width(), 1024);
        ASSERT_EQ(image.BitsPerPixel(), 8);
        for (int y = 0; y < 1024; y += 97) {
            for (int x = 0; x < 1024; x += 89)
                ASSERT_EQ(image.PixelColour(x, y), (RGBQuad{128, 128, 128, 0})) << x << "," << y;
        }
    }
}

// --- GIF: frames, memory and LZW data ------------------------------------------------------------

TEST(GifLimits, LzwDataIsReadOnlyUpToTheImagesPixelCount)
{
    // Clear, then index 0: the 1 x 1 image is whole after the first byte. What follows are
    // all-ones codes, which name no table entry: decoding any of them would fail the file.
    Bytes longTail = {255, 0x04};
    longTail.insert(longTail.end(), 254, 0xFF);
    for (int block = 0; block < 4000; ++block) {
        longTail.push_back(255);
        longTail.insert(longTail.end(), 255, 0xFF);
    }
    longTail.push_back(0);     // block terminator
    longTail.push_back(0x3B);  // trailer
    {
        CMemoryStream stream(GifWithOneImage(1, 1, longTail));
        CRaster image;
        ASSERT_TRUE(DecodeGif(stream, image)) << image.lastError;
        EXPECT_EQ(image.RawPixelColour(0, 0), (RGBQuad{0, 0, 0, 0}));
    }

    // Nothing but clear codes (4, three bits each: 24 49 92 repeated), to the end of the file: the
    // stream never yields a pixel and ends with the data.
    Bytes onlyClears;
    for (int block = 0; block < 4000; ++block) {
        onlyClears.push_back(255);
        for (int i = 0; i < 85; ++i)
            onlyClears.insert(onlyClears.end(), {0x24, 0x49, 0x92});
    }
    CMemoryStream stream(GifWithOneImage(2, 2, onlyClears));
    CRaster image;
    EXPECT_FALSE(DecodeGif(stream, image));
    EXPECT_NE(image.lastError.find("ends too soon"), std::string::npos) << image.lastError;
}

TEST(GifLimits, TensOfThousandsOfFramesStreamOneAtATime)
{
    constexpr int kFrames = 50000;
    Bytes gif = GifWithOneImage(1, 1, {2, 0x44, 0x01, 0});
    for (int j = 1; j < kFrames; ++j) {
        gif.push_back(0x2C);
        for (int field = 0; field < 4; ++field)
            PutLe16(gif, field < 2 ? 0 : 1);
        gif.insert(gif.end(), {0, 2, 2, uint8_t(j % 2 == 0 ? 0x44 : 0x4C), 0x01, 0});  // index 0 or 1
    }
    gif.push_back(0x3B);

    CMemoryStream stream(gif);
    int delivered = 0;
    int whiteFrames = 0;
    CRaster::ResetPeakLivePixelBlocks();
    const size_t liveBefore = CRaster::LivePixelBlocks();
    int frameCount = 0;
    std::string error;
    ASSERT_TRUE(DecodeGifFrames(
        stream,
        [&](CRaster& frame, int index) {
            EXPECT_EQ(index, delivered);
            ++delivered;
            whiteFrames += frame.RawPixelColour(0, 0) == RGBQuad{255, 255, 255, 0} ? 1 : 0;
            return true;
        },
        frameCount, error))
        << error;
    EXPECT_EQ(frameCount, kFrames);
    EXPECT_EQ(delivered, kFrames);
    EXPECT_EQ(whiteFrames, kFrames / 2);
    EXPECT_LE(CRaster::PeakLivePixelBlocks() - liveBefore, 2u) << "the canvas and the frame handed over";
}

TEST(TiffLimits, TensOfThousandsOfDirectoriesAreCounted)
{
    // A 1 x 1 grey picture, then a chain of one-entry directories.
    constexpr uint32_t kDirectories = 60000;
    Bytes tiff = {'I', 'I', 42, 0};
    PutLe32(tiff, 8);
    const uint16_t tags[][4] = {{256, 4, 1, 1}, {257, 4, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                {262, 3, 1, 1}, {273, 4, 1, 0}, {278, 4, 1, 1}, {279, 4, 1, 1}};
    const uint32_t pixelAt = 8 + 2 + 8 * 12 + 4;
    PutLe16(tiff, 8);
    for (const auto& tag : tags) {
        PutLe16(tiff, tag[0]);
        PutLe16(tiff, tag[1]);
        PutLe32(tiff, tag[2]);
        PutLe32(tiff, tag[0] == 273 ? pixelAt : tag[3]);
    }
    PutLe32(tiff, pixelAt + 4);  // next directory
    PutLe32(tiff, 0x80);         // the pixel, padded
    for (uint32_t j = 1; j < kDirectories; ++j) {
        PutLe16(tiff, 1);
        PutLe16(tiff, 256);  // ImageWidth alone
        PutLe16(tiff, 4);
        PutLe32(tiff, 1);
        PutLe32(tiff, 1);
        PutLe32(tiff, j + 1 < kDirectories ? static_cast<uint32_t>(tiff.size()) + 4 : 0);
    }

    CMemoryStream stream(tiff);
    CRaster image;
    ASSERT_TRUE(image.Decode(stream, kFormatTiff)) << image.lastError;
    EXPECT_EQ(image.frameCount, static_cast<int>(kDirectories));
    EXPECT_EQ(image.Width(), 1);
}
