#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/ByteStream.h"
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

namespace {

// The encoder written the plain way: a table refilled with -1 on every reset, codes packed
// one byte at a time into 254-byte sub-blocks. The encoder under test must give its bytes.
// keyZeroStops counts the probes that ended at a key 0 held away from slot 0.
std::vector<uint8_t> PlainLzw(const std::vector<uint8_t>& topFirst, int initialWidth, int* keyZeroStops = nullptr)
{
    constexpr int kSize = CLzwEncoder::kHashSize;
    std::vector<int32_t> hashes(kSize, -1);
    std::vector<uint16_t> codes(kSize, 0);
    std::vector<uint8_t> out, block;
    int width = initialWidth;
    int largest = (1 << width) - 1;
    const int clear = 1 << (initialWidth - 1);
    const int end = clear + 1;
    int next = clear + 2;
    bool reset = false;
    uint32_t bits = 0;
    int pending = 0;
    auto flush = [&] {
        if (block.empty())
            return;
        out.push_back(static_cast<uint8_t>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
        block.clear();
    };
    auto append = [&](uint8_t byte) {
        block.push_back(byte);
        if (block.size() == 254)
            flush();
    };
    auto emit = [&](int code) {
        bits &= (1u << pending) - 1u;
        bits |= static_cast<uint32_t>(code) << pending;
        for (pending += width; pending >= 8; pending -= 8, bits >>= 8)
            append(static_cast<uint8_t>(bits));
        if (next > largest || reset) {
            if (reset) {
                width = initialWidth;
                largest = (1 << width) - 1;
                reset = false;
            } else {
                ++width;
                largest = width == 12 ? 4096 : (1 << width) - 1;
            }
        }
        if (code == end) {
            if (pending > 0)
                append(static_cast<uint8_t>(bits));
            flush();
        }
    };
    emit(clear);
    if (topFirst.empty()) {
        emit(end);
        return out;
    }
    int prefix = topFirst[0];
    for (size_t k = 1; k < topFirst.size(); ++k) {
        const int c = topFirst[k];
        const int32_t key = (c << 12) + prefix;
        int slot = (c << 4) ^ prefix;
        bool found = hashes[slot] == key;
        if (!found && hashes[slot] >= 0) {
            const int step = slot == 0 ? 1 : kSize - slot;
            do {
                slot -= step;
                if (slot < 0)
                    slot += kSize;
                found = hashes[slot] == key;
            } while (!found && hashes[slot] > 0);
            if (!found && hashes[slot] == 0 && keyZeroStops != nullptr)
                ++*keyZeroStops;
        }
        if (found) {
            prefix = codes[slot];
            continue;
        }
        emit(prefix);
        prefix = c;
        if (next < 4096) {
            codes[slot] = static_cast<uint16_t>(next++);
            hashes[slot] = key;
        } else {
            std::fill(hashes.begin(), hashes.end(), -1);
            next = clear + 2;
            reset = true;
            emit(clear);
        }
    }
    emit(prefix);
    emit(end);
    return out;
}

// Mostly index 0 with rare other values: long runs of pixel 0 after prefix 0 put key 0 in the
// table, which ends probes and is overwritten.
std::vector<uint8_t> MostlyZero(int width, int height, unsigned seed)
{
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height, 0);
    for (size_t k = 0; k < indices.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) % 11 == 0)
            indices[k] = static_cast<uint8_t>((seed >> 8) & 0xFF);
    }
    return indices;
}

// Pixels 0, 1 and 16 with runs of 0: string 16 then pixel 1 takes slot 0 early, so key 0
// (pixel 0 after string 0) lands high in the table, where other keys' probes pass.
std::vector<uint8_t> SlotZeroTakenEarly(size_t count, unsigned seed)
{
    std::vector<uint8_t> indices = {16, 1};
    while (indices.size() < count) {
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 8;
        if (pick < 3)
            indices.insert(indices.end(), 1 + (seed >> 8) % 4, 0);
        else
            indices.push_back(pick < 5 ? 16 : pick < 7 ? 1 : static_cast<uint8_t>(seed >> 24));
    }
    indices.resize(count);
    return indices;
}

}  // namespace

TEST(LzwEncoder, AKeyZeroAwayFromSlotZeroEndsProbesAsTheHashedTableDoes)
{
    int framesWithStops = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const auto indices = SlotZeroTakenEarly(300 * 200, seed);
        int stops = 0;
        const auto expected = PlainLzw(indices, 9, &stops);
        framesWithStops += stops > 0;
        auto frame = MakeFrame(300, 200, 8, indices);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Compress(*frame), expected);
    }
    // The frames must reach the case they are made for.
    EXPECT_GE(framesWithStops, 3);
}

TEST(LzwEncoder, BytesMatchThePlainEncoder)
{
    struct Case {
        int width, height, bits;
        std::vector<uint8_t> indices;
    };
    const std::vector<Case> cases = {
        {700, 500, 8, MakeIndices(700, 500, 8, Pattern::Noise, 5)},
        {640, 480, 8, MostlyZero(640, 480, 9)},
        {333, 257, 8, MakeIndices(333, 257, 8, Pattern::DiagonalGradient)},
        {511, 300, 4, MakeIndices(511, 300, 4, Pattern::Noise, 6)},
        {999, 301, 1, MakeIndices(999, 301, 1, Pattern::Noise, 7)},
        {1, 1, 8, {0}},
        {3, 1, 8, {0, 0, 0}},
        {254 * 8 / 9 + 5, 1, 8, MakeIndices(254 * 8 / 9 + 5, 1, 8, Pattern::Stripes)},
        // Rows longer than the runs the packing buffer is checked after.
        {140000, 3, 8, MakeIndices(140000, 3, 8, Pattern::Noise, 8)},
    };
    CLzwEncoder shared;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        auto frame = MakeFrame(c.width, c.height, c.bits, c.indices);
        ASSERT_NE(frame, nullptr);
        const int initialWidth = MinimumCodeSize(c.bits) + 1;
        EXPECT_EQ(Compress(shared, *frame), PlainLzw(c.indices, initialWidth));
    }
}

// Every frame and every full table empties the table; thousands of them through one encoder
// must leave no entry of an earlier one findable.
TEST(LzwEncoder, ManyResetsThroughOneEncoderLeaveNoStaleEntries)
{
    CLzwEncoder shared;
    const auto zeros = MostlyZero(24, 20, 3);
    const auto noise = MakeIndices(24, 20, 8, Pattern::Noise, 4);
    auto zeroFrame = MakeFrame(24, 20, 8, zeros);
    auto noiseFrame = MakeFrame(24, 20, 8, noise);
    const auto zeroBytes = PlainLzw(zeros, 9);
    const auto noiseBytes = PlainLzw(noise, 9);
    for (int round = 0; round < 9000; ++round) {
        const bool even = round % 2 == 0;
        if (Compress(shared, even ? *zeroFrame : *noiseFrame) != (even ? zeroBytes : noiseBytes)) {
            ADD_FAILURE() << "frame " << round;
            break;
        }
    }
}
