/*
 * Tests the JPEG decoder through DecodeJpeg on in-memory bytes. Conformance images listed in the
 * manifest are compared with reference PPM pictures within a per-row tolerance. Further tests
 * check the greyscale palette and the conversion of JFIF density to pixels per metre. Damaged or
 * foreign files must fail with a specific lastError text and no pixels. The helpers find a marker
 * by its 0xFF pair and write big-endian 16-bit fields, so a valid fixture can be patched in place.
 */
#include <gtest/gtest.h>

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

bool DecodeBytes(const Bytes& bytes, CRaster& image)
{
    CMemoryStream stream(bytes);
    return DecodeJpeg(stream, image);
}

// Offset of the first 0xFF `marker` pair, or 0 when there is none.
size_t MarkerOffset(const Bytes& file, uint8_t marker)
{
    // The loop bound keeps file[i + 1] in range, so an empty or one-byte file returns 0. Callers
    // assert a result above 0, since a hit at 0 could not be told apart from none.
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == marker)
            return i;
    }
    return 0;
}

void PutBigEndian16(Bytes& file, size_t offset, uint16_t value)
{
    // High byte first, the order JPEG uses for its 16-bit fields. offset + 1 must lie inside file;
    // nothing here checks it.
    file[offset] = static_cast<uint8_t>(value >> 8);
    file[offset + 1] = static_cast<uint8_t>(value);
}

TEST(DecodeJpeg, ConformanceImagesGiveTheirExpectedPixelsAndDepth)
{
    const auto rows = decodermanifest::RowsOfFormat("JPEG");
    // The manifest must list exactly seven JPEG rows; adding a fixture to it means updating this
    // count.
    ASSERT_EQ(rows.size(), 7u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        CRaster image(kFormatJpeg);
        // A stale value set beforehand, so the check below proves the decode resets it to -1.
        image.transparentIndex = 4;  // left from an earlier image; a JPEG has none
        ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture(row.file)), image)) << image.lastError;
        // Only jpeg_grey.jpg decodes to 8 bits per pixel; every other row expects 24.
        EXPECT_EQ(image.BitsPerPixel(), row.file == "jpeg_grey.jpg" ? 8 : 24);
        EXPECT_EQ(image.Width(), row.width);
        EXPECT_EQ(image.Height(), row.height);
        const int difference = MaxChannelDifference(PictureOf(image), ReadPpm(DecoderFixture(row.expectedPpm)));
        // A negative result counts as a failed comparison, not as a small difference.
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, row.tolerance);
        EXPECT_EQ(image.transparentIndex, -1);
        EXPECT_EQ(image.offsetX, 0);
        EXPECT_EQ(image.offsetY, 0);
    }
}

TEST(DecodeJpeg, GreyImageHasTheIdentityGreyPalette)
{
    CRaster image;
    ASSERT_TRUE(DecodeBytes(ReadFileBytes(DecoderFixture("jpeg_grey.jpg")), image)) << image.lastError;
    // Entry i is (i, i, i, 0), so each 8-bit index reads directly as its grey level.
    ASSERT_EQ(image.ColoursUsed(), 256u);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        EXPECT_EQ(image.Palette()[i], (RGBQuad{v, v, v, 0})) << i;
    }
}

TEST(DecodeJpeg, ResolutionComesFromTheJfifDensity)
{
    struct Case {
        uint8_t unit;
        uint16_t x, y;
        int32_t xPelsPerMeter, yPelsPerMeter;
    };
    // Worked numbers: 72 per inch is 72 / 0.0254 = 2834.6, rounded to 2835, and 300 gives 11811.
    // Per centimetre multiplies by 100, so 28 gives 2800. Aspect-only falls back to 3780, which is
    // 96 per inch rounded.
    const Case cases[] = {
        {0, 1, 1, 3780, 3780},      // aspect ratio only
        {1, 72, 300, 2835, 11811},  // dots per inch
        {2, 28, 40, 2800, 4000},    // dots per centimetre
    };
    const Bytes original = ReadFileBytes(DecoderFixture("jpeg_baseline_444.jpg"));
    // Confirms the APP0 JFIF identifier sits at offset 6, so byte 13 is the units field and bytes
    // 14 to 17 hold the X and Y densities patched below.
    ASSERT_EQ(std::string(original.begin() + 6, original.begin() + 11), std::string("JFIF\0", 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        Bytes file = original;
        file[13] = c.unit;
        PutBigEndian16(file, 14, c.x);
        PutBigEndian16(file, 16, c.y);
        CRaster image;
        ASSERT_TRUE(DecodeBytes(file, image)) << image.lastError;
        EXPECT_EQ(image.Header().xPelsPerMeter, c.xPelsPerMeter);
        EXPECT_EQ(image.Header().yPelsPerMeter, c.yPelsPerMeter);
    }
}

// libjpeg would pad a cut file with grey and report success with a warning; the decoder refuses
// it, so no invented pixels reach an animation. A file that ends right before its EOI marker is
// cut too: the entropy decoder reads ahead for bits that are not there.
TEST(DecodeJpeg, BrokenFilesAreRefusedWithAReason)
{
    const Bytes good = ReadFileBytes(DecoderFixture("jpeg_baseline_420.jpg"));
    const Bytes progressive = ReadFileBytes(DecoderFixture("jpeg_progressive_420.jpg"));
    auto truncated = [](const Bytes& file, size_t length) {
        return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
    };
    // All three must be found, and the scan must come after the frame header, before anything is
    // patched.
    const size_t sof = MarkerOffset(good, 0xC0);
    const size_t sos = MarkerOffset(good, 0xDA);
    const size_t dht = MarkerOffset(good, 0xC4);
    ASSERT_GT(sof, 0u);
    ASSERT_GT(sos, sof);
    ASSERT_GT(dht, 0u);

    // SOF0: FF C0, length, precision, height, width, components
    auto withFrame = [&](uint8_t precision, uint16_t height, uint16_t width) {
        Bytes file = good;
        // Within SOF0, the length is at sof + 2, precision at sof + 4, height at sof + 5 and width
        // at sof + 7.
        file[sof + 4] = precision;
        PutBigEndian16(file, sof + 5, height);
        PutBigEndian16(file, sof + 7, width);
        return file;
    };
    // DHT: FF C4, length, class and id, then 16 code counts; counts summing past 256 are bogus.
    Bytes bogusHuffman = good;
    // Sixteen counts of 255 sum to 4080 codes, far past 256.
    for (size_t i = 0; i < 16; ++i)
        bogusHuffman[dht + 5 + i] = 0xFF;
    // Zeros after SOI leave no marker to find. The case below requires only the "JPEG: " prefix,
    // so the exact message is not pinned.
    Bytes garbageAfterSoi(200, 0x00);
    garbageAfterSoi[0] = 0xFF;
    garbageAfterSoi[1] = 0xD8;

    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    // Truncations run from right after SOI to just before EOI, including one midway through the
    // entropy-coded data and one in a later progressive scan. All of them must report a premature
    // end.
    const Case cases[] = {
        {"empty", {}, "JPEG: no SOI marker"},
        {"a PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "JPEG: no SOI marker"},
        {"only SOI", truncated(good, 2), "JPEG: Premature end of JPEG file"},
        {"cut inside APP0", truncated(good, 11), "JPEG: Premature end of JPEG file"},
        {"cut before SOS", truncated(good, sos), "JPEG: Premature end of JPEG file"},
        {"cut in the scan", truncated(good, (sos + good.size()) / 2), "JPEG: Premature end of JPEG file"},
        {"cut before EOI", truncated(good, good.size() - 2), "JPEG: Premature end of JPEG file"},
        {"progressive cut in a later scan", truncated(progressive, progressive.size() - 40),
         "JPEG: Premature end of JPEG file"},
        {"SOI then no marker", garbageAfterSoi, "JPEG: "},
        {"dimensions past the raster limit", withFrame(8, 65000, 65000), "RASTER_MAX_MEMORY exceeded"},
        {"height 0", withFrame(8, 0, 37), "JPEG: Empty JPEG image"},
        {"12-bit samples", withFrame(12, 23, 37), "JPEG: Unsupported JPEG data precision 12"},
        {"bogus Huffman table", bogusHuffman, "JPEG: Bogus Huffman table definition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRaster image;
        EXPECT_FALSE(DecodeBytes(c.file, image));
        // Every refusal must leave the raster with no pixels and with a non-empty lastError that
        // contains the case's reason.
        EXPECT_FALSE(image.HasPixels());
        EXPECT_FALSE(image.lastError.empty());
        EXPECT_NE(image.lastError.find(c.reason), std::string::npos) << image.lastError;
    }
}

}  // namespace
