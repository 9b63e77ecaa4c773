/*
 * Tests for CRaster: the values a new image starts with, how Create rounds the depth and lays out
 * its block, Create's refusal messages, how per-image fields are copied and moved, the lookup from
 * extension to type, loading failures, and the expansion of palette images to 24 bits. Most tests
 * build images with Create and then read the header, palette and rows directly. The loading tests
 * write their input files into a temporary folder. Each test uses its own CRaster objects, so no
 * test depends on another.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"
#include "support/TestSupport.h"

using testsupport::TempFolder;

TEST(RasterCreate, FreshImageHasTheConstructionValues)
{
    // The constructor argument becomes formatType, and every other per-image field holds the
    // default checked below.
    CRaster image(4);
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(image.formatType, 4);
    EXPECT_EQ(image.lastError, "");
    EXPECT_EQ(image.transparentIndex, -1);
    EXPECT_EQ(image.transparentColour, RGBQuad{});
    EXPECT_EQ(image.frameIndex, 0);
    EXPECT_EQ(image.frameCount, 0);
    EXPECT_EQ(image.frameDelay, 0);
    EXPECT_EQ(image.disposalMethod, 0);
    EXPECT_EQ(image.offsetX, 0);
    EXPECT_EQ(image.offsetY, 0);
    EXPECT_FALSE(image.decodeAllFrames);
    EXPECT_TRUE(image.decodedFrames.empty());
}

TEST(RasterCreate, RoundsDepthAndLaysOutTheBlock)
{
    // Each case gives the asked depth, the depth Create rounds it to, the width, the palette entry
    // count and the expected row stride in bytes.
    struct Case {
        int askedBits, depth, width;
        uint32_t coloursUsed;
        size_t stride;
    };
    // Asked depths 0 and 1 give 1, 2 to 4 give 4, 5 to 8 give 8, and anything above 8 gives 24.
    // The stride is width times depth in bits, rounded up to whole bytes and then to a multiple of
    // 4. For example, 37 pixels at 4 bits is 18.5 bytes, so 19, padded to 20, and 37 pixels at 24
    // bits is 111 bytes, padded to 112.
    const Case cases[] = {
        {0, 1, 45, 2, 8},     {1, 1, 32, 2, 4},    {2, 4, 37, 16, 20}, {4, 4, 8, 16, 4},
        {5, 8, 41, 256, 44},  {8, 8, 4, 256, 4},   {9, 24, 37, 0, 112}, {16, 24, 1, 0, 4},
        {24, 24, 4, 0, 12},   {32, 24, 3, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.askedBits);
        CRaster image;
        uint8_t* block = image.Create(c.width, 3, c.askedBits, 6);
        ASSERT_NE(block, nullptr);
        const RasterHeader& header = image.Header();
        EXPECT_EQ(header.size, 40u);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, 3);
        EXPECT_EQ(header.planes, 1);
        EXPECT_EQ(header.bitCount, c.depth);
        EXPECT_EQ(header.compression, 0u);
        EXPECT_EQ(header.sizeImage, c.stride * 3);
        EXPECT_EQ(header.xPelsPerMeter, 3780);
        EXPECT_EQ(header.yPelsPerMeter, 3780);
        EXPECT_EQ(header.clrUsed, c.coloursUsed);
        EXPECT_EQ(header.clrImportant, 0u);
        EXPECT_EQ(image.RowStride(), c.stride);
        // The block is the 40-byte header, then 4 bytes per palette entry, then the rows. At depth
        // 4 and width 37 that is 40 + 64 + 60 = 164 bytes.
        EXPECT_EQ(image.PixelBlockSize(), 40 + c.coloursUsed * 4 + c.stride * 3);
        EXPECT_EQ(image.Rows(), block + 40 + c.coloursUsed * 4);
        EXPECT_EQ(image.formatType, 6);
        // A new palette starts with every entry zero.
        for (uint32_t i = 0; i < c.coloursUsed; ++i)
            EXPECT_EQ(image.Palette()[i], RGBQuad{});
    }
}

TEST(RasterCreate, RefusesWithItsMessages)
{
    struct Case {
        int64_t width, height;
        int bits;
        const char* message;
    };
    // 10000 x 10000 at 24 bits needs 300,000,000 bytes, which is above the 16384 x 16384
    // one-byte-per-pixel limit.
    const Case cases[] = {
        {0, 10, 24, "CRaster::Create : width and height must be greater than zero"},
        {10, 0, 8, "CRaster::Create : width and height must be greater than zero"},
        {10000, 10000, 24, "RASTER_MAX_MEMORY exceeded"},
        // 16384 * 16384 * 8 / 8 is exactly the limit and passes; one row more does not.
        {16384, 16385, 8, "RASTER_MAX_MEMORY exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CRaster image;
        // The image already holds pixels, so the test shows that a refused Create also drops the
        // existing block.
        ASSERT_NE(image.Create(2, 2, 8, 0), nullptr);
        EXPECT_EQ(image.Create(c.width, c.height, c.bits, 0), nullptr);
        EXPECT_FALSE(image.HasPixels());
        EXPECT_EQ(image.lastError, c.message);
    }
}

// CopyImageFields takes formatType, the transparency, frame and offset fields, decodeAllFrames and
// lastError only when the target has no pixels. A target that was created keeps its own defaults.
TEST(RasterFields, CopyImageFieldsOnlyIntoAnEmptyImage)
{
    CRaster source(3);
    source.transparentIndex = 5;
    source.transparentColour = {1, 2, 3, 4};
    source.frameIndex = 2;
    source.frameCount = 7;
    source.frameDelay = 40;
    source.disposalMethod = 3;
    source.offsetX = 11;
    source.offsetY = 12;
    source.decodeAllFrames = true;
    source.lastError = "boom";

    CRaster empty;
    empty.CopyImageFields(source);
    EXPECT_EQ(empty.formatType, 3);
    EXPECT_EQ(empty.transparentIndex, 5);
    EXPECT_EQ(empty.transparentColour, (RGBQuad{1, 2, 3, 4}));
    EXPECT_EQ(empty.frameIndex, 2);
    EXPECT_EQ(empty.frameCount, 7);
    EXPECT_EQ(empty.frameDelay, 40);
    EXPECT_EQ(empty.disposalMethod, 3);
    EXPECT_EQ(empty.offsetX, 11);
    EXPECT_EQ(empty.offsetY, 12);
    EXPECT_TRUE(empty.decodeAllFrames);
    EXPECT_EQ(empty.lastError, "boom");

    CRaster filled;
    ASSERT_NE(filled.Create(1, 1, 24, 0), nullptr);
    filled.CopyImageFields(source);
    EXPECT_EQ(filled.transparentIndex, -1);
    EXPECT_EQ(filled.frameDelay, 0);
}

TEST(RasterFields, TakeOverMovesEverythingAndEmptiesTheOther)
{
    CRaster target;
    ASSERT_NE(target.Create(3, 3, 8, 0), nullptr);
    target.decodedFrames.push_back(std::make_unique<CRaster>());

    CRaster other(2);
    uint8_t* block = other.Create(5, 4, 24, 2);
    ASSERT_NE(block, nullptr);
    other.frameDelay = 9;
    other.transparentIndex = 1;
    other.decodedFrames.push_back(std::make_unique<CRaster>());
    other.decodedFrames.push_back(std::make_unique<CRaster>());

    // With true, TakeOver moves the pixel block itself (the same pointer), the fields and the
    // decodedFrames list. The target's earlier frame list is replaced, not appended to, so it ends
    // with 2 frames, not 3.
    EXPECT_TRUE(target.TakeOver(other, true));
    EXPECT_EQ(target.PixelBlock(), block);
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(target.BitsPerPixel(), 24);
    EXPECT_EQ(target.formatType, 2);
    EXPECT_EQ(target.frameDelay, 9);
    EXPECT_EQ(target.transparentIndex, 1);
    EXPECT_EQ(target.decodedFrames.size(), 2u);

    // The source ends with no pixels and with default fields.
    EXPECT_FALSE(other.HasPixels());
    EXPECT_EQ(other.frameDelay, 0);
    EXPECT_EQ(other.transparentIndex, -1);
    EXPECT_TRUE(other.decodedFrames.empty());

    CRaster keeper;
    keeper.decodedFrames.push_back(std::make_unique<CRaster>());
    CRaster plain;
    ASSERT_NE(plain.Create(1, 1, 8, 0), nullptr);
    // With false, the target's own decodedFrames list stays as it was.
    keeper.TakeOver(plain, false);
    EXPECT_EQ(keeper.decodedFrames.size(), 1u);
}

TEST(RasterLoading, TypeFromExtensionFollowsTheKeyTable)
{
    struct Case {
        const char* key;
        int type;
    };
    // Keys match without regard to case and by their first three characters. So "bmpx" still gives
    // 1, while "bm", "peg", "iff" and the empty key give 0.
    const Case cases[] = {
        {"bmp", 1}, {"BMP", 1}, {"Bmp", 1}, {"jpg", 3}, {"jpe", 3}, {"jfi", 3}, {"gif", 2},
        {"png", 4}, {"ico", 5}, {"cur", 5}, {"tif", 6}, {"tga", 7}, {"pcx", 8}, {"wbm", 9},
        {"wmf", 10}, {"emf", 10}, {"mng", 17}, {"jng", 17}, {"ska", 18}, {"psd", 20},
        {"nef", 19}, {"CR2", 19}, {"3fr", 19}, {"orf", 19}, {"peg", 0}, {"iff", 0},
        {"", 0}, {"bm", 0}, {"bmpx", 1}, {"txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(CRaster::TypeFromExtension(c.key), c.type);
    }
}

// When the extension names a decoder and that decoder fails, the decoder's own message stays in
// lastError and other fields such as frameDelay are left alone. An unknown extension gives the
// generic format message instead.
TEST(RasterLoading, UndecodableFileKeepsTheNamedDecodersMessage)
{
    TempFolder folder;
    const std::vector<uint8_t> junk(64, 0x5A);
    testsupport::WriteFileBytes(folder / "junk.jpg", junk);
    testsupport::WriteFileBytes(folder / "junk.xyz", junk);

    CRaster named;
    named.frameDelay = 33;
    EXPECT_FALSE(LoadByExtension(named, (folder / "junk.jpg").string(), "jpg"));
    EXPECT_FALSE(named.HasPixels());
    EXPECT_NE(named.lastError, "Decode: Unknown or wrong format");
    EXPECT_FALSE(named.lastError.empty());
    EXPECT_EQ(named.frameDelay, 33);

    CRaster unnamed;
    EXPECT_FALSE(LoadByExtension(unnamed, (folder / "junk.xyz").string(), "xyz"));
    EXPECT_EQ(unnamed.lastError, "Decode: Unknown or wrong format");
}

// A file that cannot be opened makes LoadFile return false and leaves lastError as it was.
TEST(RasterLoading, MissingFileLeavesLastErrorUnchanged)
{
    CRaster image;
    image.lastError = "earlier";
    EXPECT_FALSE(image.LoadFile("/nonexistent/folder/picture.png", 4));
    EXPECT_EQ(image.lastError, "earlier");
}

TEST(RasterExpansion, PaletteImagesBecomeTheirColours)
{
    for (int depth : {1, 4, 8}) {
        SCOPED_TRACE(depth);
        CRaster image(4);
        ASSERT_NE(image.Create(9, 2, depth, 4), nullptr);
        const unsigned entries = 1u << depth;
        // Each entry gets distinct values, so every output byte shows which index was read. The
        // fourth byte is 7 so the test can see whether it comes through into transparentColour.
        for (unsigned i = 0; i < entries; ++i)
            image.Palette()[i] = RGBQuad{uint8_t(i), uint8_t(2 * i), uint8_t(255 - i), 7};
        // Index of pixel (x, y) = (x + 3y) mod entries, packed by hand.
        for (int y = 0; y < 2; ++y) {
            uint8_t* row = image.Row(y);
            for (int x = 0; x < 9; ++x) {
                const unsigned index = (x + 3 * y) % entries;
                if (depth == 8)
                    row[x] = uint8_t(index);
                else if (depth == 4)
                    row[x / 2] |= uint8_t((x % 2) ? index : index << 4);
                else
                    row[x / 8] |= uint8_t(index << (7 - x % 8));
            }
        }
        image.transparentIndex = 1;
        image.frameDelay = 12;
        ASSERT_TRUE(image.ExpandToTrueColour());
        EXPECT_EQ(image.BitsPerPixel(), 24);
        EXPECT_EQ(image.formatType, 4);
        EXPECT_EQ(image.frameDelay, 12);
        EXPECT_EQ(image.transparentIndex, 1);
        // transparentIndex is kept, and transparentColour becomes palette entry 1, with its fourth
        // byte included.
        EXPECT_EQ(image.transparentColour, (RGBQuad{1, 2, 254, 7}));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 9; ++x) {
                const unsigned index = (x + 3 * y) % entries;
                // Each 24-bit pixel is three bytes in the order of RGBQuad's first three fields.
                const uint8_t* pixel = image.Row(y) + 3 * x;
                EXPECT_EQ(pixel[0], index);
                EXPECT_EQ(pixel[1], uint8_t(2 * index));
                EXPECT_EQ(pixel[2], uint8_t(255 - index));
            }
        }
    }
}

// An image with no pixels cannot be expanded. A 24-bit image succeeds and keeps its block
// unchanged.
TEST(RasterExpansion, TrueColourAndEmptyImages)
{
    CRaster empty;
    EXPECT_FALSE(empty.ExpandToTrueColour());

    CRaster trueColour;
    uint8_t* block = trueColour.Create(2, 2, 24, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(trueColour.ExpandToTrueColour());
    EXPECT_EQ(trueColour.PixelBlock(), block);

    CRaster outOfRange;
    ASSERT_NE(outOfRange.Create(2, 2, 1, 0), nullptr);
    // Index 9 is past the two-entry palette of a 1-bit image, so transparentColour stays zero.
    outOfRange.transparentIndex = 9;
    ASSERT_TRUE(outOfRange.ExpandToTrueColour());
    EXPECT_EQ(outOfRange.transparentColour, RGBQuad{});
}
