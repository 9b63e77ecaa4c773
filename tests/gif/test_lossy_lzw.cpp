#include <gtest/gtest.h>

#include "gif/GifTestHelpers.h"
#include "gif/LossyLzw.h"

namespace {

using giftest::DecodeLzw;
using giftest::MakeIndices;
using giftest::Pattern;

// The sub-blocks after the code size byte, joined, and the code size byte itself.
struct Unpacked {
    int minCodeSize = 0;
    giftest::SubBlocks blocks;
};

CLzwImageEncoder encoder;

// Encodes with one encoder for the whole test program, as the quality road keeps one for all
// frames: a table left over from the last image would show.
bool Encode(uint8_t* indices, size_t count, int minCodeSize, const LossyLzwMatch* lossy, std::vector<uint8_t>& out)
{
    return encoder.Encode(indices, count, minCodeSize, lossy, out);
}

Unpacked Unpack(const std::vector<uint8_t>& imageData)
{
    Unpacked u;
    u.minCodeSize = imageData.at(0);
    u.blocks = giftest::ReadSubBlocks(imageData, 1);
    return u;
}

TEST(LossyLzw, ExactStreamsDecodeToTheIndices)
{
    struct Case {
        int width, height, bits;
        Pattern pattern;
    };
    // Noise of 8 bits fills the 4096 codes several times over, so the clear code and the
    // widening at every code size are crossed; 1-bit data uses the smallest code size 2.
    const Case cases[] = {{1, 1, 1, Pattern::Flat},         {64, 64, 1, Pattern::Noise},    {200, 150, 8, Pattern::Noise},
                          {97, 61, 4, Pattern::Stripes},    {300, 20, 8, Pattern::DiagonalGradient},
                          {256, 256, 2, Pattern::HorizontalGradient}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + giftest::PatternName(c.pattern));
        std::vector<uint8_t> indices = MakeIndices(c.width, c.height, c.bits, c.pattern, 3);
        const std::vector<uint8_t> original = indices;
        std::vector<uint8_t> data;
        const int minCodeSize = std::max(2, c.bits);
        ASSERT_TRUE(Encode(indices.data(), indices.size(), minCodeSize, nullptr, data)) << encoder.lastError;
        EXPECT_EQ(indices, original);
        const Unpacked u = Unpack(data);
        EXPECT_EQ(u.minCodeSize, minCodeSize);
        ASSERT_TRUE(u.blocks.terminated);
        EXPECT_EQ(u.blocks.end, data.size());
        for (size_t i = 0; i + 1 < u.blocks.sizes.size(); ++i)
            EXPECT_EQ(u.blocks.sizes[i], 255);
        const giftest::LzwDecoded decoded = DecodeLzw(u.blocks.data, minCodeSize);
        EXPECT_TRUE(decoded.error.empty()) << decoded.error;
        EXPECT_TRUE(decoded.ended);
        EXPECT_EQ(decoded.pixels, original);
    }
}

// 8-bit noise: every string of it is new, so a table fills with it at about one pixel per code.
std::vector<uint8_t> Noise(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> noise(count);
    for (uint8_t& index : noise)
        index = static_cast<uint8_t>(random());
    return noise;
}

TEST(LossyLzw, FullTableIsKeptWhileItPaysAndClearedWhenItDoesNot)
{
    // At code size 8 the table is full after the 3838th data code (258 .. 4095); the encoder then
    // judges every stretch of 256 codes against the bits per pixel of the filling, so the first
    // possible clear is the 4095th code read.
    constexpr size_t kFirstJudgedClear = 1 + 3838 + 256;
    std::vector<uint8_t> paysOff;  // short noise over and over: the full table's strings grow longer
    const std::vector<uint8_t> phrase = Noise(2000, 4);
    for (int i = 0; i < 30; ++i)
        paysOff.insert(paysOff.end(), phrase.begin(), phrase.end());
    std::vector<uint8_t> stopsPaying;  // a ramp fills the table cheaply, then noise follows
    for (int i = 0; i < 8000; ++i)
        stopsPaying.push_back(static_cast<uint8_t>(i % 256));
    const std::vector<uint8_t> noise = Noise(30000, 8);
    stopsPaying.insert(stopsPaying.end(), noise.begin(), noise.end());

    struct Case {
        const char* name;
        std::vector<uint8_t> indices;
        bool clears;
    };
    for (const Case& c : {Case{"repeating noise", paysOff, false}, Case{"ramp then noise", stopsPaying, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> indices = c.indices;
        std::vector<uint8_t> data;
        ASSERT_TRUE(Encode(indices.data(), indices.size(), 8, nullptr, data));
        const giftest::LzwDecoded decoded = DecodeLzw(Unpack(data).blocks.data, 8);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        ASSERT_EQ(decoded.pixels, c.indices);
        std::vector<size_t> clears;
        for (size_t i = 0; i < decoded.codes.size(); ++i)
            if (decoded.codes[i].code == 256)
                clears.push_back(i);
        ASSERT_GT(decoded.codes.size(), kFirstJudgedClear + 256);
        ASSERT_FALSE(clears.empty());
        EXPECT_EQ(clears[0], 0u);
        if (c.clears) {
            ASSERT_GE(clears.size(), 2u);
            EXPECT_EQ(clears[1], kFirstJudgedClear);
            EXPECT_EQ(decoded.codes[kFirstJudgedClear].width, 12);
        } else {
            EXPECT_EQ(clears.size(), 1u);
        }
    }
}

TEST(LossyLzw, TinyInputGivesTheKnownBytes)
{
    // Indices 0 0 0 1 at code size 2: clear 4, 0, 6 (= 0 0), 1 in 3 bits; reading the 1 makes
    // the decoder add entry 7, so the end code 5 comes in 4 bits. Packed least significant bit
    // first: 4 | 0 << 3 | 6 << 6 | 1 << 9 | 5 << 12 = 0x5384.
    std::vector<uint8_t> indices = {0, 0, 0, 1};
    std::vector<uint8_t> data;
    ASSERT_TRUE(Encode(indices.data(), indices.size(), 2, nullptr, data));
    const std::vector<uint8_t> expected = {0x02, 0x02, 0x84, 0x53, 0x00};
    EXPECT_EQ(data, expected);
}

TEST(LossyLzw, EndCodeTakesTheWidthOfTheDecodersLastEntry)
{
    // Clear 4, then 2 0 1 in 3 bits; from the fourth code on the decoder's table passes 8 entries,
    // so 1 2 3 0 3 3 1 3 come in 4 bits. Reading the last 3 makes the decoder add entry 15, which
    // takes it to 16 entries: the end code 5 comes in 5 bits, 49 bits in all, so seven bytes.
    std::vector<uint8_t> indices = {2, 0, 1, 1, 2, 3, 0, 3, 3, 1, 3};
    std::vector<uint8_t> data;
    ASSERT_TRUE(Encode(indices.data(), indices.size(), 2, nullptr, data));
    const std::vector<uint8_t> expected = {0x02, 0x07, 0x14, 0x12, 0x32, 0x30, 0x13, 0x53, 0x00, 0x00};
    EXPECT_EQ(data, expected);
}

TEST(LossyLzw, LossyStringsStayWithinToleranceAndShrinkTheData)
{
    // A grey ramp with noise of a few levels: exact strings stay short, near colours join them.
    std::vector<RgbColour> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[static_cast<size_t>(i)] = RgbColour{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    const int width = 160, height = 120;
    std::vector<uint8_t> indices(width * height);
    std::vector<RgbColour> wanted(indices.size());
    std::mt19937 random(5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int level = std::clamp(x + static_cast<int>(random() % 7) - 3, 0, 255);
            indices[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(level);
            wanted[static_cast<size_t>(y * width + x)] = palette[static_cast<size_t>(level)];
        }
    std::vector<uint8_t> exactData;
    std::vector<uint8_t> exactIndices = indices;
    ASSERT_TRUE(Encode(exactIndices.data(), exactIndices.size(), 8, nullptr, exactData));

    for (int tolerance : {9 * 4, 9 * 25}) {
        SCOPED_TRACE(tolerance);
        LossyLzwMatch match;
        match.palette = palette.data();
        match.paletteSize = 256;
        match.wanted = wanted.data();
        match.tolerance = tolerance;
        std::vector<uint8_t> lossyIndices = indices;
        std::vector<uint8_t> lossyData;
        ASSERT_TRUE(Encode(lossyIndices.data(), lossyIndices.size(), 8, &match, lossyData));
        EXPECT_LT(lossyData.size(), exactData.size() * 9 / 10);
        const Unpacked u = Unpack(lossyData);
        const giftest::LzwDecoded decoded = DecodeLzw(u.blocks.data, 8);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        EXPECT_EQ(decoded.pixels, lossyIndices);
        for (size_t i = 0; i < indices.size(); ++i)
            ASSERT_LE(PerceivedDistance(palette[lossyIndices[i]], wanted[i]), tolerance) << "pixel " << i;
    }
}

TEST(LossyLzw, TakesTheLongestStringWithinToleranceOverAnExactShortOne)
{
    // A and B lie too far apart to stand for each other, C and D far from both. The first part
    // teaches the table the strings A A and A B C exactly; then A A C is asked for, the middle
    // pixel wanting a colour halfway between A and B. Going on from A with the exact A ends the
    // string at C, while B reaches A B C: the longer string wins, and the pixel shows B.
    enum : uint8_t { A, B, C, D };
    const std::vector<RgbColour> palette = {{100, 100, 100}, {104, 100, 100}, {0, 0, 0}, {255, 255, 255}};
    const std::vector<uint8_t> teach = {A, B, C, D, A, B, C, D, A, A, A, A, D, C, C, C};
    std::vector<uint8_t> indices = teach;
    indices.insert(indices.end(), {A, A, C, D});
    std::vector<RgbColour> wanted;
    for (uint8_t index : indices)
        wanted.push_back(palette[index]);
    wanted[teach.size() + 1] = RgbColour{102, 100, 100};
    LossyLzwMatch match;
    match.palette = palette.data();
    match.paletteSize = 4;
    match.wanted = wanted.data();
    match.tolerance = 12;
    const std::vector<uint8_t> asked = indices;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Encode(indices.data(), indices.size(), 2, &match, data));
    std::vector<uint8_t> expected = asked;
    expected[teach.size() + 1] = B;
    EXPECT_EQ(indices, expected);
    EXPECT_EQ(DecodeLzw(Unpack(data).blocks.data, 2).pixels, indices);

    // Without the tolerance the asked indices stay, and so they do when the pixel's own
    // tolerance, which stands in for the common one, falls short of B.
    for (int own : {-1, 11}) {
        SCOPED_TRACE(own);
        indices = asked;
        std::vector<int> tolerances(indices.size(), 12);
        tolerances[teach.size() + 1] = own;
        match.tolerance = own < 0 ? 0 : 12;
        match.tolerances = own < 0 ? nullptr : tolerances.data();
        ASSERT_TRUE(Encode(indices.data(), indices.size(), 2, &match, data));
        EXPECT_EQ(indices, asked);
    }
}

TEST(LossyLzw, ToleranceFollowsTheActivityOfEachPixel)
{
    // Greys in one row: flat, then steps of 1, 6 and 12 levels. Each pixel's scale comes from its
    // largest step to a neighbour: 2 + k/2 quarters (whole quarters) for k levels, at most 8.
    auto grey = [](int g) { return RgbColour{static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g)}; };
    const std::vector<RgbColour> wanted = {grey(100), grey(100), grey(100), grey(101), grey(107), grey(119), grey(119)};
    std::vector<int> tolerances;
    ActivityScaledTolerances(wanted, 7, 1, 400, tolerances);
    EXPECT_EQ(tolerances, (std::vector<int>{200, 200, 200, 500, 800, 800, 200}));
    // Columns see rows too: a flat row over a row 12 levels darker scales every pixel of both.
    std::vector<RgbColour> twoRows(4, grey(50));
    twoRows.insert(twoRows.end(), 4, grey(62));
    ActivityScaledTolerances(twoRows, 4, 2, 400, tolerances);
    EXPECT_EQ(tolerances, std::vector<int>(8, 800));
}

TEST(LossyLzw, LumaWeightedToleranceLetsHueDriftButNotBrightness)
{
    // A run of grey W is broken once by H, a change of hue at W's brightness, and once by L, a
    // brightness step of about the same PerceivedDistance (84 and 81). Weighing luma, H lies 21
    // from W and L 162: with a tolerance of 40 only H joins the run. Measured plainly, neither does.
    enum : uint8_t { W, H, L, X };
    const std::vector<RgbColour> palette = {{100, 100, 100}, {104, 97, 100}, {103, 103, 103}, {0, 0, 0}};
    std::vector<uint8_t> asked(8, W);
    asked.push_back(H);
    asked.insert(asked.end(), 8, W);
    asked.push_back(L);
    asked.insert(asked.end(), 8, W);
    std::vector<RgbColour> wanted;
    for (uint8_t index : asked)
        wanted.push_back(palette[index]);
    LossyLzwMatch match;
    match.palette = palette.data();
    match.paletteSize = 4;
    match.wanted = wanted.data();
    match.tolerance = 40;
    for (bool weighsLuma : {false, true}) {
        SCOPED_TRACE(weighsLuma);
        match.weighsLuma = weighsLuma;
        std::vector<uint8_t> indices = asked;
        std::vector<uint8_t> data;
        ASSERT_TRUE(Encode(indices.data(), indices.size(), 2, &match, data));
        std::vector<uint8_t> expected = asked;
        if (weighsLuma)
            expected[8] = W;
        EXPECT_EQ(indices, expected);
        EXPECT_EQ(DecodeLzw(Unpack(data).blocks.data, 2).pixels, indices);
    }
}

TEST(LossyLzw, TransparentIndexStandsOnlyWhereTheScreenShowsTheWantedColour)
{
    // Index 3 is transparent. Beneath pixels 1..3 the screen shows the wanted colour; beneath
    // pixel 5 it shows something else, so the transparent string must not run over it.
    const std::vector<RgbColour> palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 0}};
    std::vector<uint8_t> indices = {3, 3, 3, 1, 3, 1, 3, 3, 3, 1, 3, 1};
    std::vector<RgbColour> wanted(indices.size(), RgbColour{255, 0, 0});
    std::vector<RgbColour> shown(indices.size(), RgbColour{255, 0, 0});
    shown[5] = RgbColour{0, 0, 0};
    shown[11] = RgbColour{0, 0, 0};
    LossyLzwMatch match;
    match.palette = palette.data();
    match.paletteSize = 4;
    match.wanted = wanted.data();
    match.shown = shown.data();
    match.transparentIndex = 3;
    match.tolerance = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Encode(indices.data(), indices.size(), 2, &match, data));
    EXPECT_EQ(indices[5], 1);
    EXPECT_EQ(indices[11], 1);
    EXPECT_EQ(DecodeLzw(Unpack(data).blocks.data, 2).pixels, indices);
}

TEST(LossyLzw, RefusesIndicesAndCodeSizesThatDoNotFit)
{
    std::vector<uint8_t> indices = {0, 1, 4};
    std::vector<uint8_t> data = {0xAA};
    EXPECT_FALSE(Encode(indices.data(), indices.size(), 2, nullptr, data));
    EXPECT_NE(encoder.lastError.find("index 4"), std::string::npos) << encoder.lastError;
    EXPECT_FALSE(Encode(indices.data(), indices.size(), 9, nullptr, data));
    EXPECT_FALSE(Encode(indices.data(), indices.size(), 1, nullptr, data));
    EXPECT_EQ(data, std::vector<uint8_t>{0xAA});
    EXPECT_EQ(MinimumCodeSizeFor(0), 2);
    EXPECT_EQ(MinimumCodeSizeFor(4), 3);
    EXPECT_EQ(MinimumCodeSizeFor(255), 8);
}

}  // namespace
