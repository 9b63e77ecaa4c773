/*
 * Tests the TIFF decoder on three kinds of input: manifest fixtures, files written through libtiff
 * from TiffPage descriptions, and a hand-built little-endian file varied field by field to break
 * it. WriteTiff turns each TiffPage into one directory of a temporary file and returns the file's
 * bytes. GreyTiff lays out one 4 by 2 grey image with a single directory of inline values, so
 * tests can corrupt exact offsets and fields. Every test decodes through DecodeBytes into a
 * CRaster. It then checks depth, pixels against an expected RgbPicture, offsets, resolution or
 * frame fields. For broken input it checks the failure text and the frameCount left behind.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/DecoderManifest.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::DecoderFixture;
using testsupport::MaxChannelDifference;
using testsupport::PictureOf;
using testsupport::ReadFileBytes;
using testsupport::ReadPpm;
using testsupport::RgbPicture;

// Decodes from memory through DecodeTiff. On failure the reason is left in image.lastError and
// frameCount is left as the decoder set it.
bool DecodeBytes(const Bytes& bytes, CRaster& image)
{
    CMemoryStream stream(bytes);
    return DecodeTiff(stream, image);
}

// rgbTopDown holds three bytes per pixel, red first, top row first: width * height * 3 bytes in
// all.
RgbPicture Picture(int width, int height, const Bytes& rgbTopDown)
{
    return RgbPicture{width, height, rgbTopDown};
}

// ----- TIFF files written with libtiff ----------------------------------------------------------

struct TiffPage {
    // The defaults describe a 1 by 1, 8-bit BlackIsZero grey page, stored top-down in one strip
    // with no optional tags. Tests change only the fields they need.
    uint32_t width = 1;
    uint32_t height = 1;
    // bits is per sample, so a row takes width * bits * samples bits, rounded up to whole bytes.
    uint16_t bits = 8;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t extraSample = 0;  // 0: none, else the ExtraSamples value of the last sample
    uint32_t tile = 0;         // 0: one strip; else square tiles of this size
    std::vector<uint16_t> colourMap;  // red, then green, then blue entries
    Bytes rows;                       // packed rows in file order
    float xPosition = -1;             // negative: no tag
    float yPosition = -1;
    float resolution = 0;             // 0: no tag
};

// Each page becomes one directory, written in order, so the file has pages.size() frames. rows
// must hold height whole-byte rows. An empty vector is returned if libtiff cannot create the file.
Bytes WriteTiff(const std::vector<TiffPage>& pages)
{
    testsupport::TempFolder folder;
    const std::string path = (folder / "written.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return {};
    for (const TiffPage& page : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
        // Samples are interleaved within each pixel and stored uncompressed, so the bytes of rows
        // reach the file unchanged.
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
        if (page.extraSample != 0) {
            const uint16_t extra[] = {page.extraSample};
            // ExtraSamples takes a count and an array; one value describes the last sample of each
            // pixel.
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (!page.colourMap.empty()) {
            // libtiff takes the colour map as three arrays. The red, green and blue runs are laid
            // end to end, so n is each run's length: 4 for the 12-value maps below.
            const size_t n = page.colourMap.size() / 3;
            std::vector<uint16_t> map = page.colourMap;
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
        }
        if (page.xPosition >= 0)
            TIFFSetField(tif, TIFFTAG_XPOSITION, static_cast<double>(page.xPosition));
        if (page.yPosition >= 0)
            TIFFSetField(tif, TIFFTAG_YPOSITION, static_cast<double>(page.yPosition));
        if (page.resolution > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(page.resolution));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(page.resolution));
            // TIFF positions are given in ResolutionUnit too, which is why the position test
            // multiplies them by the resolution.
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        // A whole-byte row length: width 5 at 2 bits gives (10 + 7) / 8 = 2 bytes, and the tiled
        // 20-pixel 4-bit page gives 10.
        const size_t rowBytes = (static_cast<size_t>(page.width) * page.bits * page.samples + 7) / 8;
        if (page.tile == 0) {
            // One strip covers every row and is filled scanline by scanline from rows.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
            for (uint32_t y = 0; y < page.height; ++y) {
                Bytes row(page.rows.begin() + static_cast<ptrdiff_t>(y * rowBytes),
                          page.rows.begin() + static_cast<ptrdiff_t>((y + 1) * rowBytes));
                TIFFWriteScanline(tif, row.data(), y, 0);
            }
        } else {
            // Tile edges fall on whole bytes: tile sizes are multiples of 16.
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, page.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, page.tile);
            // Bytes in one full tile row: 16 pixels at 4 bits give 8.
            const size_t tileRowBytes = static_cast<size_t>(page.tile) * page.bits * page.samples / 8;
            for (uint32_t ty = 0; ty < page.height; ty += page.tile) {
                for (uint32_t tx = 0; tx < page.width; tx += page.tile) {
                    // Each tile starts zeroed at libtiff's full tile size, so any part past the
                    // right or bottom edge stays 0.
                    Bytes tile(static_cast<size_t>(TIFFTileSize(tif)), 0);
                    // Byte offset of this tile column within a row: the second 16-pixel column at
                    // 4 bits starts at byte 8.
                    const size_t x0 = static_cast<size_t>(tx) * page.bits * page.samples / 8;
                    // r stops at the image height, so the bottom tiles of an 18-row page get only
                    // 2 rows.
                    for (uint32_t r = 0; r < page.tile && ty + r < page.height; ++r) {
                        // The last column copies only what remains of the row: for the 20-pixel
                        // page, min(8, 10 - 8) = 2 bytes.
                        const size_t count = std::min(tileRowBytes, rowBytes - x0);
                        std::copy_n(page.rows.begin() + static_cast<ptrdiff_t>((ty + r) * rowBytes + x0), count,
                                    tile.begin() + static_cast<ptrdiff_t>(r * tileRowBytes));
                    }
                    TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
                }
            }
        }
        // Finishes the current directory so the next page starts a new one.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    // The written file is read back whole, so the decoder reads it from the same memory stream as
    // every other test.
    return ReadFileBytes(path);
}

// ----- a little-endian TIFF made byte by byte, for the broken cases ----------------------------

struct GreyTiffFields {
    // The defaults make a valid 4 by 2, 8-bit, uncompressed grey image whose data is eight levels
    // in row order.
    uint32_t width = 4;
    uint32_t height = 2;
    uint16_t bits = 8;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    int64_t stripOffset = -1;  // -1: right after the directory
    int64_t stripBytes = -1;   // -1: the length of `data`
    Bytes data = {0, 40, 80, 120, 160, 200, 240, 255};
};

void PutLittleEndian(Bytes& out, uint32_t value, int bytes)
{
    // Writes the least significant byte first for the given byte count: 42 in 2 bytes becomes 2A
    // 00.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes GreyTiff(const GreyTiffFields& f)
{
    // Every entry has a count of 1, so each value fits in the entry's four-byte value field and
    // the directory needs no outside data.
    struct Entry {
        uint16_t tag;
        uint16_t type;  // 3 SHORT, 4 LONG
        uint32_t value;
    };
    // The 8-byte header, 2-byte entry count, nine 12-byte entries and 4-byte next-directory offset
    // put pixel data at 8 + 2 + 108 + 4 = 122.
    constexpr uint32_t kDataOffset = 8 + 2 + 9 * 12 + 4;
    // Entries are in ascending tag order, as TIFF directories require; the last, 279, is
    // StripByteCounts.
    const Entry entries[] = {
        {256, 4, f.width},                                    // ImageWidth
        {257, 4, f.height},                                   // ImageLength
        {258, 3, f.bits},                                     // BitsPerSample
        {259, 3, f.compression},                              // Compression
        {262, 3, f.photometric},                              // PhotometricInterpretation
        {273, 4, f.stripOffset < 0 ? kDataOffset : static_cast<uint32_t>(f.stripOffset)},  // StripOffsets
        {277, 3, 1},                                          // SamplesPerPixel
        {278, 4, f.height},                                   // RowsPerStrip
        {279, 4, f.stripBytes < 0 ? static_cast<uint32_t>(f.data.size()) : static_cast<uint32_t>(f.stripBytes)},
    };
    // II selects little-endian byte order, and 42 is the classic TIFF magic; the BigTIFF case
    // below uses 43 instead.
    Bytes file = {'I', 'I', 42, 0};
    PutLittleEndian(file, 8, 4);  // offset of the first directory
    // Nine entries follow, matching the entries array above.
    PutLittleEndian(file, 9, 2);
    for (const Entry& e : entries) {
        PutLittleEndian(file, e.tag, 2);
        PutLittleEndian(file, e.type, 2);
        PutLittleEndian(file, 1, 4);
        PutLittleEndian(file, e.value, 4);  // a SHORT sits in the first two bytes
    }
    PutLittleEndian(file, 0, 4);  // no next directory
    file.insert(file.end(), f.data.begin(), f.data.end());
    return file;
}

// ----- the conformance images -----------------------------------------------------------------

TEST(DecodeTiff, ConformanceImagesGiveTheirExpectedPixelsAndDepth)
{
    // Expected bits per pixel for each manifest fixture. The RGB layouts decode to 24, palette and
    // grey files keep 8 or 4, and both bilevel files stay at 1.
    const std::map<std::string, int> depths = {
        {"tiff_rgb_raw.tif", 24},          {"tiff_rgb_lzw.tif", 24},
        {"tiff_rgb_lzw_predictor.tif", 24}, {"tiff_rgb_deflate.tif", 24},
        {"tiff_rgb_tiled.tif", 24},        {"tiff_rgb_planar_separate.tif", 24},
        {"tiff_rgb_bigendian.tif", 24},    {"tiff_palette_8bit.tif", 8},
        {"tiff_palette_4bit.tif", 4},      {"tiff_grey_8bit.tif", 8},
        {"tiff_bilevel_1bit.tif", 1},      {"tiff_bilevel_g4_miniswhite.tif", 1},
        {"tiff_rgb_xyposition.tif", 24},
    };
    const auto rows = decodermanifest::RowsOfFormat("TIFF");
    // As with PNG, a count mismatch or a manifest row with no entry here fails the test.
    ASSERT_EQ(rows.size(), depths.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(depths.count(row.file)) << "no expectation for this file";
        CRaster image(kFormatTiff);
        ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture(row.file)), image)) << image.lastError;
        EXPECT_EQ(image.BitsPerPixel(), depths.at(row.file));
        EXPECT_EQ(image.Width(), row.width);
        EXPECT_EQ(image.Height(), row.height);
        const int difference = MaxChannelDifference(PictureOf(image), ReadPpm(DecoderFixture(row.expectedPpm)));
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, row.tolerance);
        // Each fixture holds one directory and no transparency. Only the xyposition file carries
        // an offset, 7 by 11.
        EXPECT_EQ(image.frameCount, 1);
        EXPECT_EQ(image.transparentIndex, -1);
        const bool positioned = row.file == "tiff_rgb_xyposition.tif";
        EXPECT_EQ(image.offsetX, positioned ? 7 : 0);
        EXPECT_EQ(image.offsetY, positioned ? 11 : 0);
    }
}

TEST(DecodeTiff, BilevelPalettesFollowThePhotometricInterpretation)
{
    CRaster blackIsZero;
    ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture("tiff_bilevel_1bit.tif")), blackIsZero));
    // BlackIsZero maps index 0 to black and 1 to white; MinIsWhite reverses the pair.
    EXPECT_EQ(blackIsZero.Palette()[0], (RGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(blackIsZero.Palette()[1], (RGBQuad{255, 255, 255, 0}));
    CRaster whiteIsZero;
    ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture("tiff_bilevel_g4_miniswhite.tif")), whiteIsZero));
    EXPECT_EQ(whiteIsZero.Palette()[0], (RGBQuad{255, 255, 255, 0}));
    EXPECT_EQ(whiteIsZero.Palette()[1], (RGBQuad{0, 0, 0, 0}));
}

TEST(DecodeTiff, ResolutionComesFromTheResolutionTags)
{
    CRaster image;
    ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture("tiff_rgb_xyposition.tif")), image));
    // 100 / 0.0254 is 3937.007, so rounding and truncation both give 3937.
    EXPECT_EQ(image.Header().xPelsPerMeter, 3937);  // 100 dots per inch
    EXPECT_EQ(image.Header().yPelsPerMeter, 3937);
}

// ----- layouts made in code ----------------------------------------------------------------

TEST(DecodeTiff, LayoutsBeyondTheConformanceImages)
{
    auto tiledPaletteRows = [] {
        // Each byte packs two pixels, high nibble first, each with index (x + y) % 16, so all
        // sixteen palette entries appear.
        Bytes rows;  // 20 x 18, 4-bit: index (x + y) % 16, two pixels per byte
        for (uint32_t y = 0; y < 18; ++y) {
            for (uint32_t x = 0; x < 20; x += 2)
                rows.push_back(static_cast<uint8_t>((((x + y) % 16) << 4) | ((x + 1 + y) % 16)));
        }
        return rows;
    };
    // i * 16 * 257 repeats i * 16 in both bytes of the 16-bit value (15 gives 0xF0F0), so either
    // byte yields grey i * 16. The outer loop writes the same run for red, green and blue.
    std::vector<uint16_t> greyRamp16;  // 16 palette entries, entry i = grey i * 16, as 16-bit values
    for (int channel = 0; channel < 3; ++channel) {
        for (int i = 0; i < 16; ++i)
            greyRamp16.push_back(static_cast<uint16_t>(i * 16 * 257));
    }
    Bytes tiledExpected;
    // The expected picture: each pixel is grey ((x + y) % 16) * 16 in all three channels.
    for (uint32_t y = 0; y < 18; ++y) {
        for (uint32_t x = 0; x < 20; ++x)
            tiledExpected.insert(tiledExpected.end(), 3, static_cast<uint8_t>(((x + y) % 16) * 16));
    }

    TiffPage grey2;  // 0 1 2 3 2
    grey2.width = 5;
    grey2.bits = 2;
    // 0x1B gives 0 1 2 3 and the top bits of 0x80 give the fifth pixel, 2. 2-bit grey then expands
    // to 0, 85, 170 and 255.
    grey2.rows = {0x1B, 0x80};
    TiffPage palette2 = grey2;
    palette2.photometric = PHOTOMETRIC_PALETTE;
    // Red, green and blue runs of four entries each. Entries 0 to 2 are pure red, green and blue,
    // and entry 3 has high bytes 0x12, 0x34, 0x56, which the expected picture shows as 18, 52, 86.
    palette2.colourMap = {0xFF00, 0x0000, 0x0000, 0x1200, 0x0000, 0xFF00, 0x0000, 0x3400,
                          0x0000, 0x0000, 0xFF00, 0x5600};
    TiffPage eightBitMap = palette2;  // entries written as 8-bit values, as some writers do
    // Every value is at most 255, and the expected picture matches palette2, so the decoder must
    // treat these entries as 8-bit.
    eightBitMap.colourMap = {255, 0, 0, 18, 0, 255, 0, 52, 0, 0, 255, 86};
    TiffPage white4;  // 4-bit WhiteIsZero: 0 15 8
    white4.width = 3;
    white4.bits = 4;
    white4.photometric = PHOTOMETRIC_MINISWHITE;
    // 0x0F gives 0 and 15, and 0x80 gives 8. WhiteIsZero turns level v into 255 - v * 17, giving
    // 255, 0 and 119.
    white4.rows = {0x0F, 0x80};
    TiffPage tiled;
    tiled.width = 20;
    tiled.height = 18;
    tiled.bits = 4;
    tiled.photometric = PHOTOMETRIC_PALETTE;
    // 16-pixel tiles over a 20 by 18 image leave partial tiles along the right and bottom edges.
    tiled.tile = 16;
    tiled.colourMap = greyRamp16;
    tiled.rows = tiledPaletteRows();
    TiffPage rgbBottomUp;  // 2 x 2, first file row = bottom row of the picture
    rgbBottomUp.width = 2;
    rgbBottomUp.height = 2;
    rgbBottomUp.samples = 3;
    rgbBottomUp.photometric = PHOTOMETRIC_RGB;
    rgbBottomUp.orientation = ORIENTATION_BOTLEFT;
    // File row 0 is red then green, and row 1 is blue then grey 9. Bottom-left orientation puts
    // row 1 on top in the expected picture.
    rgbBottomUp.rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    TiffPage greyBottomUp;
    greyBottomUp.height = 3;
    greyBottomUp.orientation = ORIENTATION_BOTLEFT;
    // The three file rows 10, 20, 30 appear as 30, 20, 10 from the top, and the result is 24 bits
    // deep.
    greyBottomUp.rows = {10, 20, 30};
    TiffPage rgb16;  // 0x0000, 0xFFFF and 0x8080 come to 0, 255 and 128 by any reduction
    rgb16.samples = 3;
    rgb16.bits = 16;
    rgb16.photometric = PHOTOMETRIC_RGB;
    // Each 16-bit sample has two equal bytes, so its value does not depend on the byte order
    // libtiff writes.
    rgb16.rows = {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x80};
    TiffPage greyAlpha;
    greyAlpha.width = 2;
    greyAlpha.samples = 2;
    greyAlpha.extraSample = EXTRASAMPLE_UNASSALPHA;
    // Grey 100 with alpha 0, then grey 200 with alpha 255. The expected picture shows both greys
    // unchanged, so the alpha sample does not alter the colour.
    greyAlpha.rows = {100, 0, 200, 255};

    struct Case {
        const char* name;
        TiffPage page;
        int depth;
        RgbPicture expected;
    };
    const Case cases[] = {
        {"2-bit grey spreads to nibbles", grey2, 4, Picture(5, 1, {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255, 170, 170, 170})},
        {"2-bit palette", palette2, 4, Picture(5, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255, 18, 52, 86, 0, 0, 255})},
        {"colour map of 8-bit values", eightBitMap, 4, Picture(5, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255, 18, 52, 86, 0, 0, 255})},
        {"4-bit WhiteIsZero grey", white4, 4, Picture(3, 1, {255, 255, 255, 0, 0, 0, 119, 119, 119})},
        {"4-bit palette in partial 16x16 tiles", tiled, 4, Picture(20, 18, tiledExpected)},
        {"RGB stored bottom-up", rgbBottomUp, 24, Picture(2, 2, {0, 0, 255, 9, 9, 9, 255, 0, 0, 0, 255, 0})},
        {"grey stored bottom-up", greyBottomUp, 24, Picture(1, 3, {30, 30, 30, 20, 20, 20, 10, 10, 10})},
        {"16-bit RGB", rgb16, 24, Picture(1, 1, {0, 255, 128})},
        {"grey and alpha", greyAlpha, 24, Picture(2, 1, {100, 100, 100, 200, 200, 200})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRaster image;
        // Each case writes a one-page file and must match its expected picture exactly, with a
        // channel difference of zero.
        ASSERT_TRUE(DecodeBytes(WriteTiff({c.page}), image)) << image.lastError;
        EXPECT_EQ(image.BitsPerPixel(), c.depth);
        EXPECT_EQ(MaxChannelDifference(PictureOf(image), c.expected), 0);
    }
}

TEST(DecodeTiff, PositionsAreResolutionUnitsTimesResolutionTruncated)
{
    struct Case {
        const char* name;
        float xPosition, yPosition, resolution;
        int32_t offsetX, offsetY;
    };
    // Offsets are position times resolution cut to an integer: 0.125 * 20 = 2.5 gives 2, and 0.3 *
    // 20 gives 6. With no resolution tag the position itself is truncated, so 2.9 gives 2.
    const Case cases[] = {
        {"29/100 inch at 100 per inch, a float just under 29", 0.29f, 0.07f, 100, 29, 7},
        {"a fraction of a pixel is cut off", 0.125f, 0.3f, 20, 2, 6},
        {"no resolution: the positions themselves", 2.9f, 5.0f, 0, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffPage page;
        // A single 1 by 1 grey pixel; only the position and resolution tags vary.
        page.rows = {0};
        page.xPosition = c.xPosition;
        page.yPosition = c.yPosition;
        page.resolution = c.resolution;
        CRaster image;
        ASSERT_TRUE(DecodeBytes(WriteTiff({page}), image)) << image.lastError;
        EXPECT_EQ(image.offsetX, c.offsetX);
        EXPECT_EQ(image.offsetY, c.offsetY);
    }
}

TEST(DecodeTiff, FrameIndexPicksTheDirectoryAndFrameCountCountsThem)
{
    // Three one-pixel grey pages at levels 10, 128 and 250 give three directories, one per frame.
    std::vector<TiffPage> pages(3);
    const uint8_t levels[] = {10, 128, 250};
    for (int i = 0; i < 3; ++i)
        pages[i].rows = {levels[i]};
    const Bytes file = WriteTiff(pages);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        CRaster image;
        image.frameIndex = index;
        ASSERT_TRUE(DecodeBytes(file, image)) << image.lastError;
        EXPECT_EQ(image.frameCount, 3);
        // A grey pixel has equal channels, so green alone shows which directory was decoded.
        EXPECT_EQ(image.PixelColour(0, 0).green, levels[index]);
    }
    CRaster beyond;
    // Index 3 is one past the last directory. Decoding fails, yet frameCount still reports the 3
    // directories counted, and the message names the frame.
    beyond.frameIndex = 3;
    EXPECT_FALSE(DecodeBytes(file, beyond));
    EXPECT_FALSE(beyond.HasPixels());
    EXPECT_EQ(beyond.frameCount, 3);
    EXPECT_NE(beyond.lastError.find("frame 3"), std::string::npos) << beyond.lastError;
}

// ----- hostile and broken files -----------------------------------------------------------------

TEST(DecodeTiff, BrokenFilesAreRefusedWithAReason)
{
    CRaster sane;
    ASSERT_TRUE(DecodeBytes(GreyTiff({}), sane)) << sane.lastError;  // the base of every variant below
    EXPECT_EQ(MaxChannelDifference(PictureOf(sane), Picture(4, 2, {0, 0, 0, 40, 40, 40, 80, 80, 80, 120, 120, 120,
                                                                    160, 160, 160, 200, 200, 200, 240, 240, 240,
                                                                    255, 255, 255})),
              0);

    // The unaltered bytes of the default file, the source of every truncation below.
    const Bytes whole = GreyTiff({});
    auto truncated = [&](size_t length) { return Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)); };
    // Applies one change to the default fields and builds the file, so each variant differs from
    // the sane image only in the named way.
    auto variant = [](auto change) {
        GreyTiffFields fields;
        change(fields);
        return GreyTiff(fields);
    };
    const Bytes rgb = ReadFileBytes(DecoderFixture("tiff_rgb_raw.tif"));  // directory first, pixels after
    // Dropping the last 100 bytes removes part of the pixel data that follows this fixture's
    // directory.
    const Bytes rgbCut(rgb.begin(), rgb.end() - 100);
    Bytes directoryBeyondTheEnd = whole;
    // Byte 4 is the low byte of the first directory offset. 0xF0 makes the offset 240, past the
    // end of the 130-byte file.
    directoryBeyondTheEnd[4] = 0xF0;

    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
        int frameCount;  // 0 where no directory could be read
    };
    // frameCount is 0 where the header or directory could not be read, and also for width 0 and
    // the missing colour map; elsewhere it is 1. truncated(4) keeps only the magic without the
    // directory offset. truncated(40) stops inside the directory, which spans bytes 8 to 121.
    const Case cases[] = {
        {"empty", {}, "TIFF: not a TIFF header", 0},
        {"BigTIFF", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "TIFF: not a TIFF header", 0},
        {"a JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, "TIFF: not a TIFF header", 0},
        {"only the magic", truncated(4), "TIFF: Cannot read TIFF header", 0},
        {"cut inside the directory", truncated(40), "TIFF: Can not read TIFF directory", 0},
        {"cut inside the pixels", truncated(whole.size() - 3), "TIFF: Read error", 1},
        {"RGB cut inside the pixels", rgbCut, "TIFF: Read error", 1},
        {"directory beyond the end", directoryBeyondTheEnd, "TIFF: Can not read TIFF directory", 0},
        {"dimensions past the raster limit", variant([](auto& f) { f.width = f.height = 100000; }),
         "RASTER_MAX_MEMORY exceeded", 1},
        {"width 0", variant([](auto& f) { f.width = 0; }), "TIFF: ", 0},
        {"strip beyond the end", variant([](auto& f) { f.stripOffset = 100000; }), "TIFF: Read error", 1},
        {"unknown compression", variant([](auto& f) { f.compression = 12345; }), "TIFF: Compression scheme 12345", 1},
        {"LZW data that is garbage", variant([](auto& f) { f.compression = COMPRESSION_LZW; f.data = Bytes(8, 0xFF); }),
         "TIFF: ", 1},
        {"palette without a colour map", variant([](auto& f) { f.photometric = PHOTOMETRIC_PALETTE; f.bits = 4; }),
         "TIFF: TIFF directory is missing required \"Colormap\" field", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRaster image;
        image.frameCount = 9;  // left from an earlier file
        // Each case must fail, leave no pixels, give a message containing the expected text, and
        // replace the stale frameCount of 9 with the expected value.
        EXPECT_FALSE(DecodeBytes(c.file, image));
        EXPECT_FALSE(image.HasPixels());
        EXPECT_FALSE(image.lastError.empty());
        EXPECT_NE(image.lastError.find(c.reason), std::string::npos) << image.lastError;
        EXPECT_EQ(image.frameCount, c.frameCount);
    }
}

}  // namespace
