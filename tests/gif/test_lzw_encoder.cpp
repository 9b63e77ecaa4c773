#include <gtest/gtest.h>

#include "gif/ByteStream.h"
#include "gif/LzwEncoder.h"
#include "GifTestHelpers.h"

using giftest::DecodeLzw;
using giftest::MakeFrame;
using giftest::MakeIndices;
using giftest::Pattern;
using giftest::ReadUnterminatedSubBlocks;

namespace {

int MinimumCodeSize(int bits)
{
    return bits < 2 ? 2 : bits;
}

std::vector<uint8_t> Compress(CLzwEncoder& encoder, const CRaster& frame)
{
    CMemoryStream stream;
    encoder.CompressFrame(frame, MinimumCodeSize(frame.BitsPerPixel()) + 1, stream);
    EXPECT_FALSE(encoder.WriteFailed());
    return stream.Contents();
}

std::vector<uint8_t> Compress(const CRaster& frame)
{
    CLzwEncoder encoder;
    return Compress(encoder, frame);
}

}  // namespace

TEST(LzwEncoder, TinyFramesGiveTheKnownBytes)
{
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<uint8_t> indices;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // codes 256, 0, 258, 0, 257 at 9 bits
        {"2x2 of index 0", 2, 2, {0, 0, 0, 0}, {0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10}},
        // codes 256, 1, 2, 3, 257 at 9 bits
        {"pixels 1 2 3", 3, 1, {1, 2, 3}, {0x06, 0x00, 0x03, 0x08, 0x18, 0x10, 0x10}},
        // codes 256, 5, 257: the last byte is filled up with zero bits
        {"one pixel", 1, 1, {5}, {0x04, 0x00, 0x0B, 0x04, 0x04}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = MakeFrame(c.width, c.height, 8, c.indices);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Compress(*frame), c.expected);
    }
}

TEST(LzwEncoder, PixelsComeTopRowFirst)
{
    // Storage row 0 is the bottom of the picture; the top row (index 1) must be coded first.
    auto frame = MakeFrame(2, 2, 8, {1, 1, 2, 2});
    ASSERT_EQ(frame->Row(0)[0], 2);
    const auto decoded = DecodeLzw(ReadUnterminatedSubBlocks(Compress(*frame)).data, 8);
    EXPECT_EQ(decoded.pixels, (std::vector<uint8_t>{1, 1, 2, 2}));
}

TEST(LzwEncoder, DataIsCutInto254ByteSubBlocks)
{
    // Look for a noise frame whose code stream is exactly 600 bytes long.
    for (int width = 380; width < 520; ++width) {
        auto frame = MakeFrame(width, 1, 8, MakeIndices(width, 1, 8, Pattern::Noise, 7));
        const auto bytes = Compress(*frame);
        const auto blocks = ReadUnterminatedSubBlocks(bytes);
        ASSERT_TRUE(blocks.terminated);
        ASSERT_EQ(blocks.end, bytes.size() + 1) << "stray bytes after the sub-blocks";
        if (blocks.data.size() == 600) {
            EXPECT_EQ(blocks.sizes, (std::vector<int>{254, 254, 92}));
            return;
        }
    }
    FAIL() << "no frame gave 600 data bytes";
}

TEST(LzwEncoder, EveryBlockButTheLastIsFull)
{
    for (int pixels : {1, 200, 5000, 40000}) {
        SCOPED_TRACE(pixels);
        auto frame = MakeFrame(pixels, 1, 8, MakeIndices(pixels, 1, 8, Pattern::Noise, 3));
        const auto bytes = Compress(*frame);
        const auto blocks = ReadUnterminatedSubBlocks(bytes);
        ASSERT_FALSE(blocks.sizes.empty());
        for (size_t i = 0; i + 1 < blocks.sizes.size(); ++i)
            ASSERT_EQ(blocks.sizes[i], 254) << "block " << i;
        EXPECT_GE(blocks.sizes.back(), 1);
        EXPECT_LE(blocks.sizes.back(), 254);
        EXPECT_EQ(blocks.end, bytes.size() + 1);
    }
}

// Noise makes a new string at almost every pixel, so the table fills fast. The encoder assigns
// code 258 + j after emitting the j-th code after a clear, which fixes where the widths change.
TEST(LzwEncoder, WidthsGrowAfterTheCodeThatFollowsEachLimitAndResetAtAFullTable)
{
    const int width = 256;
    const int height = 160;
    const auto indices = MakeIndices(width, height, 8, Pattern::Noise, 11);
    auto frame = MakeFrame(width, height, 8, indices);
    const auto decoded = DecodeLzw(ReadUnterminatedSubBlocks(Compress(*frame)).data, 8);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    ASSERT_TRUE(decoded.ended);
    ASSERT_EQ(decoded.pixels, indices);

    const auto& codes = decoded.codes;
    std::vector<size_t> clears;
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i].code == 256)
            clears.push_back(i);
    ASSERT_GE(clears.size(), 3u) << "the frame should fill the table at least twice";
    ASSERT_EQ(clears[0], 0u);
    EXPECT_EQ(codes[0].width, 9);

    for (size_t k = 0; k + 1 < clears.size(); ++k) {
        SCOPED_TRACE("table " + std::to_string(k));
        const size_t start = clears[k] + 1;  // code j = 0 after this clear
        // Codes j = 0 .. 3837 assign 258 .. 4095; code 3838 finds the table full.
        // Every table, the later ones included, starts at 258 again.
        ASSERT_EQ(clears[k + 1] - start, 3839u);
        auto widthOf = [&](size_t j) { return codes[start + j].width; };
        // 511 is assigned after code 253: code 254 is still 9 bits, code 255 the first of 10.
        EXPECT_EQ(widthOf(254), 9);
        EXPECT_EQ(widthOf(255), 10);
        EXPECT_EQ(widthOf(766), 10);   // after 1023 (assigned after code 765)
        EXPECT_EQ(widthOf(767), 11);
        EXPECT_EQ(widthOf(1790), 11);  // after 2047 (assigned after code 1789)
        EXPECT_EQ(widthOf(1791), 12);
        EXPECT_EQ(widthOf(3838), 12);  // the last code before the reset
        EXPECT_EQ(codes[clears[k + 1]].width, 12);      // the clear code itself
        EXPECT_EQ(codes[clears[k + 1] + 1].width, 9);   // and 9 bits again after it
        for (size_t j = 0; j < 3839; ++j) {
            const int expected = j <= 254 ? 9 : j <= 766 ? 10 : j <= 1790 ? 11 : 12;
            ASSERT_EQ(widthOf(j), expected) << "code " << j;
        }
    }
    EXPECT_EQ(codes.back().code, 257);
}

TEST(LzwEncoder, FramesOfEveryDepthDecodeToTheirIndices)
{
    struct Case {
        int bits;
        int width;
        int height;
        Pattern pattern;
    };
    const Case cases[] = {
        {1, 37, 19, Pattern::Noise},       {1, 1, 1, Pattern::Flat},
        {1, 333, 171, Pattern::Noise},     {4, 33, 17, Pattern::HorizontalGradient},
        {4, 301, 251, Pattern::Noise},     {4, 7, 3, Pattern::Stripes},
        {8, 1, 1, Pattern::Flat},          {8, 129, 65, Pattern::DiagonalGradient},
        {8, 640, 480, Pattern::Flat},      {8, 311, 97, Pattern::Stripes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     " " + giftest::PatternName(c.pattern));
        const auto indices = MakeIndices(c.width, c.height, c.bits, c.pattern);
        auto frame = MakeFrame(c.width, c.height, c.bits, indices);
        ASSERT_NE(frame, nullptr);
        const auto blocks = ReadUnterminatedSubBlocks(Compress(*frame));
        const auto decoded = DecodeLzw(blocks.data, MinimumCodeSize(c.bits));
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        EXPECT_TRUE(decoded.ended);
        EXPECT_EQ(decoded.codes.front().code, 1 << MinimumCodeSize(c.bits));
        EXPECT_EQ(decoded.codes.front().width, MinimumCodeSize(c.bits) + 1);
        EXPECT_EQ(decoded.pixels, indices);
    }
}

TEST(LzwEncoder, NothingCarriesOverFromOneFrameToTheNext)
{
    auto first = MakeFrame(300, 200, 8, MakeIndices(300, 200, 8, Pattern::Noise, 21));
    auto second = MakeFrame(50, 40, 4, MakeIndices(50, 40, 4, Pattern::Noise, 22));
    auto third = MakeFrame(64, 64, 8, MakeIndices(64, 64, 8, Pattern::DiagonalGradient));
    CLzwEncoder shared;
    Compress(shared, *first);
    EXPECT_EQ(Compress(shared, *second), Compress(*second));
    EXPECT_EQ(Compress(shared, *third), Compress(*third));
}

TEST(LzwEncoder, ShortWritesAreReported)
{
    auto frame = MakeFrame(100, 100, 8, MakeIndices(100, 100, 8, Pattern::Noise));
    for (size_t limit : {size_t{0}, size_t{1}, size_t{200}, size_t{255}, size_t{256}}) {
        SCOPED_TRACE(limit);
        CLzwEncoder encoder;
        CMemoryStream stream;
        stream.SetWriteLimit(limit);
        encoder.CompressFrame(*frame, 9, stream);
        EXPECT_TRUE(encoder.WriteFailed());
    }
}
