/*
 * Tests the PNG decoder on the fixture files listed in the decoder manifest and on small PNG files
 * built in memory. The builders stack on each other. PutBigEndian32 writes numbers, and Chunk
 * wraps a type and payload with a length and a CRC. Ihdr and Compressed make the header and the
 * zlib data, and Unfiltered lays out scanlines. Png joins the signature, IHDR, any extra chunks,
 * one IDAT and IEND. Every test decodes through DecodeBytes into a CRaster, then checks depth,
 * palette, transparency fields or resolution. For broken input it checks the failure, the empty
 * raster and the text in lastError.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"
#include "imaging/DecoderManifest.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::DecoderFixture;
using testsupport::MaxChannelDifference;
using testsupport::PictureOf;
using testsupport::ReadFileBytes;
using testsupport::ReadPpm;

// Decodes from a memory stream over the vector, so no test touches the file system for decoding.
// Failure text is left in image.lastError.
bool DecodeBytes(const Bytes& bytes, CRaster& image)
{
    CMemoryStream stream(bytes);
    return DecodePng(stream, image);
}

// ----- PNG files made in code -------------------------------------------------------------------

void PutBigEndian32(Bytes& out, uint32_t value)
{
    // Writes the most significant byte first, as PNG needs for lengths, dimensions and CRCs: 13
    // becomes 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Lays out the length, four type bytes, the payload and the CRC. The CRC covers only the type and
// payload, so it starts 4 bytes in, past the length. crc32(0, nullptr, 0) supplies zlib's starting
// value. Exactly four characters of type are copied.
Bytes Chunk(const char* type, const Bytes& data)
{
    Bytes chunk;
    PutBigEndian32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    PutBigEndian32(chunk, static_cast<uint32_t>(crc));
    return chunk;
}

// The IHDR payload is 13 bytes: width and height big-endian, then bit depth and colour type, then
// three zero bytes. Every built image therefore uses deflate compression, filter method 0 and no
// interlacing.
Bytes Ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType)
{
    Bytes data;
    PutBigEndian32(data, width);
    PutBigEndian32(data, height);
    data.insert(data.end(), {bitDepth, colourType, 0, 0, 0});  // compression, filter, interlace
    return Chunk("IHDR", data);
}

Bytes Compressed(const Bytes& raw)
{
    // compressBound gives the largest output this input can need. compress2 at level 9 replaces
    // length with the bytes actually written, and the resize keeps only those.
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(length);
    compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(length);
    return out;
}

// Scanlines without filtering: each row is a 0 filter byte and the packed samples.
Bytes Unfiltered(const std::vector<Bytes>& rows)
{
    Bytes raw;
    for (const Bytes& row : rows) {
        // Filter type 0 (None) leads each row, so the decoder must still strip one byte per row.
        // Rows must already be padded to whole bytes.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    return raw;
}

// The eight-byte PNG signature. Offsets in the broken-file cases count from its end at byte 8.
const Bytes kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Chunks in chunksBeforeData go between IHDR and the single IDAT. That is where these tests place
// PLTE, tRNS and pHYs, ahead of the pixel data.
Bytes Png(const Bytes& ihdr, const std::vector<Bytes>& chunksBeforeData, const Bytes& idatPayload)
{
    Bytes file = kSignature;
    file.insert(file.end(), ihdr.begin(), ihdr.end());
    for (const Bytes& chunk : chunksBeforeData)
        file.insert(file.end(), chunk.begin(), chunk.end());
    const Bytes idat = Chunk("IDAT", idatPayload);
    file.insert(file.end(), idat.begin(), idat.end());
    const Bytes iend = Chunk("IEND", {});
    file.insert(file.end(), iend.begin(), iend.end());
    return file;
}

// ----- the conformance images -----------------------------------------------------------------

TEST(DecodePng, ConformanceImagesGiveTheirExpectedPixelsAndDepth)
{
    // depth is the bits per pixel the decoded raster should report, which can differ from the
    // file's bit depth. 2-bit images widen to 4, 16-bit grey narrows to 8, and each RGB fixture
    // ends at 24. transparentIndex is -1 except for the two tRNS files.
    struct Expectation {
        int depth;
        int32_t transparentIndex;
    };
    const std::map<std::string, Expectation> expectations = {
        {"png_grey_1bit.png", {1, -1}},         {"png_grey_2bit.png", {4, -1}},
        {"png_grey_4bit.png", {4, -1}},         {"png_grey_8bit.png", {8, -1}},
        {"png_grey_16bit.png", {8, -1}},        {"png_grey_alpha_8bit.png", {8, -1}},
        {"png_rgb_8bit.png", {24, -1}},         {"png_rgb_16bit.png", {24, -1}},
        {"png_rgba_8bit.png", {24, -1}},        {"png_palette_1bit.png", {1, -1}},
        {"png_palette_2bit.png", {4, -1}},      {"png_palette_4bit.png", {4, -1}},
        {"png_palette_8bit.png", {8, -1}},      {"png_palette_8bit_trns.png", {8, 0}},
        {"png_rgb_8bit_trns.png", {24, 0}},     {"png_rgb_8bit_adam7.png", {24, -1}},
        {"png_palette_4bit_adam7.png", {4, -1}},
    };
    const auto rows = decodermanifest::RowsOfFormat("PNG");
    // The table and the manifest must hold the same number of PNG files, and any manifest name
    // missing from the table fails. A new fixture therefore needs a row here too.
    ASSERT_EQ(rows.size(), expectations.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(expectations.count(row.file)) << "no expectation for this file";
        const Expectation& expected = expectations.at(row.file);
        CRaster image(kFormatPng);
        ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture(row.file)), image)) << image.lastError;
        EXPECT_EQ(image.BitsPerPixel(), expected.depth);
        EXPECT_EQ(image.Width(), row.width);
        EXPECT_EQ(image.Height(), row.height);
        EXPECT_EQ(image.formatType, kFormatPng);
        // The difference must lie between 0 and the manifest's tolerance for the file. Both bounds
        // are checked, so a negative result also fails.
        const int difference = MaxChannelDifference(PictureOf(image), ReadPpm(DecoderFixture(row.expectedPpm)));
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, row.tolerance);
        EXPECT_EQ(image.transparentIndex, expected.transparentIndex);
        // No PNG fixture is expected to carry an offset, so both stay 0.
        EXPECT_EQ(image.offsetX, 0);
        EXPECT_EQ(image.offsetY, 0);
    }
}

TEST(DecodePng, TrueColourTransparencyGivesIndexZeroAndTheColour)
{
    CRaster image;
    ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture("png_rgb_8bit_trns.png")), image)) << image.lastError;
    EXPECT_EQ(image.transparentIndex, 0);
    // RGBQuad lists blue, green, red and a reserved byte, so this colour is red 12, green 34, blue
    // 56.
    EXPECT_EQ(image.transparentColour, (RGBQuad{56, 34, 12, 0}));
}

TEST(DecodePng, IndexedImagesKeepTheirPaletteAndZeroTheRest)
{
    CRaster palette4;
    ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture("png_palette_4bit.png")), palette4));
    // A 4-bit palette has 16 slots, and slots 13 to 15 of this fixture are expected to be all
    // zero.
    for (int i = 13; i < 16; ++i)
        EXPECT_EQ(palette4.Palette()[i], RGBQuad{}) << i;

    CRaster grey2;
    ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture("png_grey_2bit.png")), grey2));
    for (int i = 0; i < 16; ++i) {
        // A 2-bit grey image becomes 4-bit indexed. Its first four entries are the ramp i * 85 (0,
        // 85, 170, 255), and the other twelve must be zero.
        const auto level = static_cast<uint8_t>(i < 4 ? i * 85 : 0);
        EXPECT_EQ(grey2.Palette()[i], (RGBQuad{level, level, level, 0})) << i;
    }
}

// A 2-bit row spread to nibbles: 0 1 2 3 2 (odd width, so the last byte is half used).
TEST(DecodePng, TwoBitPaletteRowsBecomeOneIndexPerNibble)
{
    const Bytes plte = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // 0x1B is 00 01 10 11, giving indices 0 1 2 3. 0x80 is 10 00 00 00, giving index 2 and then
    // padding. Colour type 3 makes these indices into the four PLTE entries.
    const Bytes file = Png(Ihdr(5, 1, 2, 3), {Chunk("PLTE", plte)}, Compressed(Unfiltered({{0x1B, 0x80}})));
    CRaster image;
    ASSERT_TRUE(DecodeBytes(file, image)) << image.lastError;
    ASSERT_EQ(image.BitsPerPixel(), 4);
    // Each index takes a nibble, high first. So 0 1 becomes 0x01, 2 3 becomes 0x23, and the fifth
    // pixel 2 leaves the unused low nibble zero, giving 0x20.
    EXPECT_EQ(image.Row(0)[0], 0x01);
    EXPECT_EQ(image.Row(0)[1], 0x23);
    EXPECT_EQ(image.Row(0)[2], 0x20);
    // PLTE entry 3 is red 100, green 110, blue 120, stored blue first in the quad.
    EXPECT_EQ(image.Palette()[3], (RGBQuad{120, 110, 100, 0}));
}

TEST(DecodePng, TransparencyChunkNamesTheTransparentEntry)
{
    struct Case {
        const char* name;
        Bytes file;
        int32_t transparentIndex;
        RGBQuad transparentColour;
    };
    const Bytes fourEntries = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    const Bytes oneRow2Bit = Compressed(Unfiltered({{0x1B}}));
    // For a palette, tRNS holds one alpha per entry and the first 0 wins; {255, 10} has no zero,
    // so the result is -1. For grey, tRNS is one 16-bit level. It becomes the index when it fits
    // the depth (2 at 2 bits, 200 at 8). At 16 bits only the high byte is kept (0x12AB gives
    // 0x12). Level 5 cannot occur at 1 bit, so -1. For RGB, the index is 0 and the colour comes
    // from the high bytes, blue first.
    const Case cases[] = {
        {"palette, first alpha 0 is entry 2",
         Png(Ihdr(4, 1, 2, 3), {Chunk("PLTE", fourEntries), Chunk("tRNS", {255, 128, 0, 0})}, oneRow2Bit), 2, {}},
        {"palette, no entry fully transparent",
         Png(Ihdr(4, 1, 2, 3), {Chunk("PLTE", fourEntries), Chunk("tRNS", {255, 10})}, oneRow2Bit), -1, {}},
        {"grey 2-bit, level 2", Png(Ihdr(4, 1, 2, 0), {Chunk("tRNS", {0, 2})}, oneRow2Bit), 2, {}},
        {"grey 8-bit, level 200",
         Png(Ihdr(2, 1, 8, 0), {Chunk("tRNS", {0, 200})}, Compressed(Unfiltered({{1, 200}}))), 200, {}},
        {"grey 16-bit, high byte",
         Png(Ihdr(1, 1, 16, 0), {Chunk("tRNS", {0x12, 0xAB})}, Compressed(Unfiltered({{0x12, 0xAB}}))), 0x12, {}},
        {"grey 1-bit, level beyond the depth",
         Png(Ihdr(8, 1, 1, 0), {Chunk("tRNS", {0, 5})}, Compressed(Unfiltered({{0x0F}}))), -1, {}},
        {"rgb 16-bit, high bytes",
         Png(Ihdr(1, 1, 16, 2), {Chunk("tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})},
             Compressed(Unfiltered({{0, 0, 0, 0, 0, 0}}))),
         0, RGBQuad{0x9A, 0x56, 0x12, 0}},
        {"no tRNS", Png(Ihdr(4, 1, 2, 0), {}, oneRow2Bit), -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRaster image;
        // Fields left from an earlier image must not survive a decode that finds no transparency.
        image.transparentIndex = 7;
        image.transparentColour = RGBQuad{1, 2, 3, 4};
        ASSERT_TRUE(DecodeBytes(c.file, image)) << image.lastError;
        EXPECT_EQ(image.transparentIndex, c.transparentIndex);
        EXPECT_EQ(image.transparentColour, c.transparentColour);
    }
}

TEST(DecodePng, ResolutionComesFromPhysOnlyInMetres)
{
    // The pHYs payload is pixels per unit for x and y, big-endian, then a unit byte: 1 means
    // metres, 0 means only the aspect ratio is known.
    auto phys = [](uint32_t x, uint32_t y, uint8_t unit) {
        Bytes data;
        PutBigEndian32(data, x);
        PutBigEndian32(data, y);
        data.push_back(unit);
        return Chunk("pHYs", data);
    };
    const Bytes pixels = Compressed(Unfiltered({{0}}));
    CRaster metres;
    ASSERT_TRUE(DecodeBytes(Png(Ihdr(1, 1, 8, 0), {phys(2835, 3000, 1)}, pixels), metres));
    EXPECT_EQ(metres.Header().xPelsPerMeter, 2835);
    EXPECT_EQ(metres.Header().yPelsPerMeter, 3000);
    CRaster aspectOnly;
    // With unit 0 the 2:1 ratio is ignored and both axes get the same 3780, so only a metre unit
    // reaches the header unchanged.
    ASSERT_TRUE(DecodeBytes(Png(Ihdr(1, 1, 8, 0), {phys(2, 1, 0)}, pixels), aspectOnly));
    EXPECT_EQ(aspectOnly.Header().xPelsPerMeter, 3780);
    EXPECT_EQ(aspectOnly.Header().yPelsPerMeter, 3780);
}

// ----- loading through the fallback order ---------------------------------------------------

TEST(LoadFile, PngUnderAnotherFormatsNameLoadsThroughTheFallback)
{
    testsupport::TempFolder folder;
    const Bytes png = ReadFileBytes(DecoderFixture("png_rgb_8bit.png"));
    const auto expected = ReadPpm(DecoderFixture("expected/png_rgb_8bit.ppm"));
    for (const char* name : {"picture.jpg", "picture.gif"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = folder / name;
        testsupport::WriteFileBytes(path, png);
        CRaster image;
        // substr(8) drops the eight characters of "picture.", passing "jpg" or "gif". Loading must
        // still succeed with the full PNG picture, reached through the fallback order.
        ASSERT_TRUE(LoadByExtension(image, path.string(), std::string(name).substr(8))) << image.lastError;
        EXPECT_EQ(image.BitsPerPixel(), 24);
        EXPECT_EQ(MaxChannelDifference(PictureOf(image), expected), 0);
    }
}

// ----- hostile and broken files -----------------------------------------------------------------

TEST(DecodePng, BrokenFilesAreRefusedWithAReason)
{
    const Bytes good = ReadFileBytes(DecoderFixture("png_rgb_8bit.png"));
    // Keeps the first length bytes of a valid fixture, giving files cut short at chosen points.
    auto truncated = [&](size_t length) { return Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(length)); };
    const Bytes onePixel = Compressed(Unfiltered({{0, 0, 0}}));

    Bytes badIhdrCrc = Png(Ihdr(1, 1, 8, 2), {}, onePixel);
    // 8 signature bytes, 8 for the IHDR length and type, and 13 of payload put this at byte 29.
    // Flipping it leaves a well-formed chunk whose checksum no longer matches.
    badIhdrCrc[8 + 8 + 13] ^= 0xFF;  // first CRC byte of IHDR

    // Forty 0xA5 bytes inside an IDAT with a correct CRC, so only the inflate step can reject
    // them.
    Bytes garbageIdat = Png(Ihdr(4, 4, 8, 2), {}, Bytes(40, 0xA5));
    // IHDR promises 3 rows of 2 RGB pixels, but the zlib data holds only one 6-byte row.
    const Bytes tooFewRows = Png(Ihdr(2, 3, 8, 2), {}, Compressed(Unfiltered({{1, 2, 3, 4, 5, 6}})));
    // Signature, IHDR and IEND with nothing between them, so the decoder meets IEND before any
    // image data.
    Bytes noIdat = kSignature;
    for (const Bytes& chunk : {Ihdr(1, 1, 8, 2), Chunk("IEND", {})})
        noIdat.insert(noIdat.end(), chunk.begin(), chunk.end());

    struct Case {
        const char* name;
        Bytes file;
        const char* reason;  // a part of lastError, or "" when any reason will do
    };
    // The cut at 7 stops inside the 8-byte signature, 8 ends just after it, and 20 falls inside
    // the 13-byte IHDR payload that starts at byte 16. The other cuts end the file later, before
    // the IEND trailer.
    const Case cases[] = {
        {"empty", {}, "PNG: not a PNG signature"},
        {"another format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "PNG: not a PNG signature"},
        {"cut inside the signature", truncated(7), "PNG: not a PNG signature"},
        {"cut after the signature", truncated(8), "PNG: unexpected end of file"},
        {"cut inside IHDR", truncated(20), "PNG: unexpected end of file"},
        {"cut at the start of the data", truncated(60), "PNG: unexpected end of file"},
        {"cut in the middle of the data", truncated(good.size() / 2), "PNG: unexpected end of file"},
        {"cut inside the last IDAT", truncated(good.size() - 20), "PNG: unexpected end of file"},
        {"IHDR CRC error", badIhdrCrc, "PNG: IHDR: CRC error"},
        {"dimensions past the raster limit", Png(Ihdr(1000000, 1000000, 8, 2), {}, onePixel),
         "RASTER_MAX_MEMORY exceeded"},
        {"width past the row limit", Png(Ihdr(0x7FFFFFFF, 1, 1, 0), {}, onePixel),
         "PNG: Image width exceeds user limit in IHDR"},
        {"width 0", Png(Ihdr(0, 1, 8, 2), {}, onePixel), "PNG: Image width is zero in IHDR"},
        {"bit depth 3", Png(Ihdr(1, 1, 3, 0), {}, onePixel), "PNG: Invalid bit depth in IHDR"},
        {"palette without PLTE", Png(Ihdr(1, 1, 8, 3), {}, Compressed(Unfiltered({{0}}))),
         "PNG: IDAT: Missing PLTE before IDAT"},
        {"data that is not zlib", garbageIdat, "PNG: IDAT: "},
        {"data for fewer rows than the header", tooFewRows, "PNG: Not enough image data"},
        {"no IDAT at all", noIdat, "PNG: IEND: out of place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRaster image;
        // Each refusal must return false, leave no pixels and put a non-empty message containing
        // the expected text in lastError.
        EXPECT_FALSE(DecodeBytes(c.file, image));
        EXPECT_FALSE(image.HasPixels());
        EXPECT_FALSE(image.lastError.empty());
        EXPECT_NE(image.lastError.find(c.reason), std::string::npos) << image.lastError;
    }
}

}  // namespace
