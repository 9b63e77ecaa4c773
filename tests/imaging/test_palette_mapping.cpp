#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/Raster.h"

namespace {

RGBQuad Grey(uint8_t v)
{
    return RGBQuad{v, v, v, 0};
}

// A 24-bit image of grey pixels given per storage row, row 0 (the bottom row) first.
void MakeGreys(CRaster& image, const std::vector<std::vector<int>>& rows)
{
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows[0].size());
    ASSERT_NE(image.Create(width, height, 24, 0), nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixelColour(x, y, Grey(static_cast<uint8_t>(rows[y][x])));
}

std::vector<std::vector<int>> Indexes(const CRaster& image)
{
    std::vector<std::vector<int>> rows(image.Height(), std::vector<int>(image.Width()));
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            rows[y][x] = image.Row(y)[x];
    return rows;
}

std::vector<uint8_t> BlockBytes(const CRaster& image)
{
    return {image.PixelBlock(), image.PixelBlock() + image.PixelBlockSize()};
}

// The search as plainly as it can be written: every entry, lowest index on ties.
uint8_t PlainScan(const RGBQuad* palette, uint32_t count, RGBQuad c)
{
    int best = 1 << 30;
    uint8_t index = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int d = (c.blue - palette[i].blue) * (c.blue - palette[i].blue) +
                      (c.green - palette[i].green) * (c.green - palette[i].green) +
                      (c.red - palette[i].red) * (c.red - palette[i].red);
        if (d < best) {
            best = d;
            index = static_cast<uint8_t>(i);
        }
    }
    return index;
}

}  // namespace

// --- pixel access --------------------------------------------------------------------------

TEST(PixelAccess, ReadsPackedIndexesMostSignificantFirstAndRowsBottomUp)
{
    struct Case {
        int bits;
        std::vector<uint8_t> row0, row1;
        int x, y;
        unsigned index;
    };
    const Case cases[] = {
        {1, {0x80, 0x80}, {0x01, 0x00}, 0, 0, 1}, {1, {0x80, 0x80}, {0x01, 0x00}, 1, 0, 0},
        {1, {0x80, 0x80}, {0x01, 0x00}, 8, 0, 1}, {1, {0x80, 0x80}, {0x01, 0x00}, 7, 1, 1},
        {4, {0x3C, 0x50}, {0x00, 0x0F}, 0, 0, 3},  {4, {0x3C, 0x50}, {0x00, 0x0F}, 1, 0, 12},
        {4, {0x3C, 0x50}, {0x00, 0x0F}, 2, 0, 5},  {4, {0x3C, 0x50}, {0x00, 0x0F}, 3, 1, 15},
        {8, {7, 200}, {0, 255}, 1, 0, 200},        {8, {7, 200}, {0, 255}, 1, 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.x << "," << c.y);
        CRaster image;
        ASSERT_NE(image.Create(9, 2, c.bits, 0), nullptr);
        for (uint32_t i = 0; i < image.ColoursUsed(); ++i)
            image.Palette()[i] = RGBQuad{static_cast<uint8_t>(i), 1, 2, static_cast<uint8_t>(i ^ 0x55)};
        std::memcpy(image.Row(0), c.row0.data(), c.row0.size());
        std::memcpy(image.Row(1), c.row1.data(), c.row1.size());
        // The palette entry, fourth byte included.
        EXPECT_EQ(image.RawPixelColour(c.x, c.y), image.Palette()[c.index]);
        EXPECT_EQ(image.PixelColour(c.x, c.y), image.Palette()[c.index]);
    }
}

TEST(PixelAccess, TrueColourPixelsAreBlueGreenRedWithAZeroFourthByte)
{
    CRaster image;
    ASSERT_NE(image.Create(2, 2, 24, 0), nullptr);
    image.SetPixelColour(1, 1, RGBQuad{10, 20, 30, 99});
    const uint8_t* pixel = image.Row(1) + 3;
    EXPECT_EQ(pixel[0], 10);
    EXPECT_EQ(pixel[1], 20);
    EXPECT_EQ(pixel[2], 30);
    EXPECT_EQ(image.PixelColour(1, 1), (RGBQuad{10, 20, 30, 0}));
}

TEST(PixelAccess, WritingAPackedPixelStoresTheNearestIndexAndKeepsItsNeighbours)
{
    for (int bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        CRaster image;
        ASSERT_NE(image.Create(9, 1, bits, 0), nullptr);
        image.Palette()[0] = Grey(0);
        image.Palette()[1] = Grey(255);
        std::memset(image.Row(0), 0xFF, image.RowStride());
        image.SetPixelColour(4, 0, Grey(30));  // nearest: entry 0
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(image.RawPixelColour(x, 0), x == 4 ? Grey(0) : image.RawPixelColour(0, 0)) << x;
        image.SetPixelColour(4, 0, Grey(220));
        EXPECT_EQ(image.RawPixelColour(4, 0), Grey(255));
    }
}

TEST(PixelAccess, OutsideTheImageWritesAreDroppedAndReadsAreHarmless)
{
    CRaster image;
    ASSERT_NE(image.Create(3, 2, 24, 0), nullptr);
    const std::vector<uint8_t> before = BlockBytes(image);
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {3, 2}}) {
        image.SetPixelColour(x, y, Grey(200));
        EXPECT_EQ(image.PixelColour(x, y), RGBQuad{});
    }
    EXPECT_EQ(BlockBytes(image), before);

    CRaster empty;
    empty.SetPixelColour(0, 0, Grey(1));
    EXPECT_EQ(empty.PixelColour(0, 0), RGBQuad{});
}

// --- nearest palette entry -----------------------------------------------------------------

TEST(NearestPaletteIndex, ScanRules)
{
    CRaster image;
    ASSERT_NE(image.Create(1, 1, 8, 0), nullptr);
    RGBQuad* palette = image.Palette();
    palette[0] = Grey(50);
    palette[1] = RGBQuad{10, 10, 10, 7};
    palette[2] = Grey(10);  // same colour as entry 1 apart from the fourth byte
    palette[3] = Grey(30);
    palette[4] = Grey(70);
    for (int i = 5; i < 256; ++i)
        palette[i] = Grey(250);

    EXPECT_EQ(image.NearestPaletteIndex(Grey(10)), 1);  // exact: lowest index, fourth byte ignored
    EXPECT_EQ(image.NearestPaletteIndex(Grey(40)), 0);  // tie between 30 and 50: the lower index
    EXPECT_EQ(image.NearestPaletteIndex(Grey(60)), 0);  // tie between 50 and 70
    EXPECT_EQ(image.NearestPaletteIndex(Grey(240)), 5);
    EXPECT_EQ(image.NearestPaletteIndex(RGBQuad{255, 0, 255, 0}), 5);

    image.SetImportantColours(4);  // only entries 0..3 are searched now
    EXPECT_EQ(image.NearestPaletteIndex(Grey(240)), 0);
    EXPECT_EQ(image.NearestPaletteIndex(Grey(65)), 0);

    CRaster empty;
    EXPECT_EQ(empty.NearestPaletteIndex(Grey(1)), 0);
    CRaster trueColour;
    ASSERT_NE(trueColour.Create(1, 1, 24, 0), nullptr);
    EXPECT_EQ(trueColour.NearestPaletteIndex(Grey(1)), 0);
}

TEST(NearestPaletteIndex, RepeatedColourIsServedFromTheCacheUntilThePaletteIsSet)
{
    CRaster image;
    ASSERT_NE(image.Create(1, 1, 8, 0), nullptr);
    std::array<RGBQuad, 256> table{};
    table[0] = Grey(255);
    table[1] = Grey(100);
    image.SetPaletteEntries(table.data(), 256);
    ASSERT_EQ(image.NearestPaletteIndex(Grey(90)), 1);

    // Changed behind the cache's back: the repeated colour still gets the cached answer,
    // which shows that no second scan ran.
    image.Palette()[2] = Grey(90);
    EXPECT_EQ(image.NearestPaletteIndex(Grey(90)), 1);
    EXPECT_EQ(image.NearestPaletteIndex(RGBQuad{90, 90, 90, 1}), 2);  // all four bytes are the key

    table[3] = Grey(91);
    image.SetPaletteEntries(table.data(), 256);  // entry 2 is back to zero
    EXPECT_EQ(image.NearestPaletteIndex(RGBQuad{90, 90, 90, 1}), 3);
}

TEST(NearestPaletteIndex, ChangingTheImportantCountInvalidatesTheCache)
{
    CRaster image;
    ASSERT_NE(image.Create(1, 1, 8, 0), nullptr);
    std::array<RGBQuad, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = Grey(static_cast<uint8_t>(i));
    image.SetPaletteEntries(table.data(), 256);
    ASSERT_EQ(image.NearestPaletteIndex(Grey(200)), 200);
    image.SetImportantColours(16);
    EXPECT_EQ(image.NearestPaletteIndex(Grey(200)), 15);
    image.SetImportantColours(0);
    EXPECT_EQ(image.NearestPaletteIndex(Grey(200)), 200);
}

TEST(NearestPaletteIndex, CachedSearchAgreesWithAPlainScanOnRandomImagesAndPalettes)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Few channel values make duplicate entries, ties and exact hits common.
        std::uniform_int_distribution<int> level(0, round % 2 == 0 ? 7 : 255);
        auto randomColour = [&] {
            return RGBQuad{static_cast<uint8_t>(level(random) * (round % 2 == 0 ? 36 : 1)),
                           static_cast<uint8_t>(level(random) * (round % 2 == 0 ? 36 : 1)),
                           static_cast<uint8_t>(level(random) * (round % 2 == 0 ? 36 : 1)), 0};
        };
        std::array<RGBQuad, 256> table{};
        const unsigned count = 1 + random() % 256;
        for (unsigned i = 0; i < count; ++i)
            table[i] = randomColour();

        CRaster image;
        ASSERT_NE(image.Create(23, 17, 24, 0), nullptr);
        std::vector<RGBQuad> pixels;
        RGBQuad colour = randomColour();
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                if (random() % 3 == 0)  // runs of one colour exercise the cache
                    colour = randomColour();
                image.SetPixelColour(x, y, colour);
                pixels.push_back(colour);
            }
        ASSERT_TRUE(image.DecreaseBpp(8, false, table.data(), count));
        ASSERT_EQ(image.ColoursImportant(), count);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(image.Row(y)[x], PlainScan(table.data(), count, pixels[size_t(y) * 23 + x]))
                    << x << "," << y;

        // Direct searches between palette and count changes.
        for (int step = 0; step < 200; ++step) {
            if (random() % 25 == 0) {
                table[random() % 256] = randomColour();
                image.SetPaletteEntries(table.data(), 256);
            }
            if (random() % 25 == 0)
                image.SetImportantColours(random() % 258);
            const RGBQuad c = random() % 2 ? colour : randomColour();
            colour = c;
            const uint32_t searched = image.ColoursImportant() != 0 ? image.ColoursImportant() : 256;
            ASSERT_EQ(image.NearestPaletteIndex(c), PlainScan(image.Palette(), searched, c)) << step;
        }
    }
}

// --- palette entries and the important count -----------------------------------------------

TEST(PaletteSettings, ImportantCountFollowsTheDepth)
{
    struct Case {
        int bits;
        unsigned asked;
        uint32_t stored;
    };
    const Case cases[] = {
        {1, 0, 0},   {1, 1, 1},     {1, 5, 2},     {4, 5, 5},     {4, 20, 16},  {8, 200, 200},
        {8, 256, 256}, {8, 257, 0}, {4, 257, 0}, {24, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.asked);
        CRaster image;
        ASSERT_NE(image.Create(2, 2, c.bits, 0), nullptr);
        image.SetImportantColours(c.asked);
        EXPECT_EQ(image.ColoursImportant(), c.stored);
        EXPECT_EQ(image.Header().clrImportant, c.stored);
    }
}

TEST(PaletteSettings, PaletteEntriesCopyAtMostTheColoursUsed)
{
    std::array<RGBQuad, 256> table;
    for (int i = 0; i < 256; ++i)
        table[i] = RGBQuad{static_cast<uint8_t>(i), 1, 2, 3};

    CRaster four;
    ASSERT_NE(four.Create(1, 1, 4, 0), nullptr);
    four.SetPaletteEntries(table.data(), 3);
    EXPECT_EQ(four.Palette()[2], table[2]);
    EXPECT_EQ(four.Palette()[3], RGBQuad{});
    four.SetPaletteEntries(table.data(), 256);
    EXPECT_EQ(four.Palette()[15], table[15]);
    const std::vector<uint8_t> before = BlockBytes(four);
    four.SetPaletteEntries(nullptr, 16);
    EXPECT_EQ(BlockBytes(four), before);

    CRaster trueColour;
    ASSERT_NE(trueColour.Create(1, 1, 24, 0), nullptr);
    const std::vector<uint8_t> block = BlockBytes(trueColour);
    trueColour.SetPaletteEntries(table.data(), 256);
    EXPECT_EQ(BlockBytes(trueColour), block);
}

// --- reduction -----------------------------------------------------------------------------

TEST(DecreaseBpp, ErrorDiffusionCases)
{
    // Greys only, so every channel carries the same error. Each case is small enough to follow
    // by hand; the comment says what it turns on.
    struct Case {
        const char* what;
        std::vector<RGBQuad> palette;
        std::vector<std::vector<int>> rows;      // storage rows, bottom first
        std::vector<std::vector<int>> expected;  // indexes
    };
    const std::vector<RGBQuad> near{Grey(100), Grey(109)};  // 104 -> 0, 105 -> 1
    const std::vector<RGBQuad> blackWhite{Grey(0), Grey(255)};
    const std::vector<RGBQuad> zeroHundred{Grey(0), Grey(100)};  // 50 -> 0, 51 -> 1
    const Case cases[] = {
        {"an error of 2 gives 7*2/16 = 0 to the right", near, {{102, 104}}, {{0, 0}}},
        {"an error of 4 gives 1 to the right", near, {{104, 104}}, {{0, 1}}},
        {"an error of -3 gives -1 to the right", near, {{97, 105}}, {{0, 0}}},
        {"-21/16 truncates to -1, not -2", near, {{97, 106}}, {{0, 1}}},
        {"a channel pushed below 0 is clamped, and the clamped pixel has no error",
         blackWhite, {{200, 10, 130}}, {{1, 0, 1}}},
        {"a channel pushed above 255 is clamped", blackWhite, {{55, 250, 125}}, {{0, 1, 0}}},
        {"a pixel in the palette takes the lowest such index and spreads nothing",
         {Grey(109), Grey(100), Grey(100)}, {{100, 105}}, {{1, 0}}},
        {"the last column passes nothing to the right, and 2/16 goes up-left",
         zeroHundred, {{100, 68}, {55, 100}}, {{1, 1}, {1, 1}}},
        {"weights 7, 2, 4, 1 to right, up-left, up, up-right", zeroHundred,
         {{75, 58, 66}, {98, 29, 34}, {88, 6, 6}}, {{1, 0, 1}, {1, 0, 1}, {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRaster image;
        MakeGreys(image, c.rows);
        const unsigned count = static_cast<unsigned>(c.palette.size());
        std::array<RGBQuad, 256> table{};
        std::copy(c.palette.begin(), c.palette.end(), table.begin());
        ASSERT_TRUE(image.DecreaseBpp(8, true, table.data(), count));
        EXPECT_EQ(Indexes(image), c.expected);
    }
}

TEST(DecreaseBpp, WithoutDiffusionEveryPixelTakesItsNearestEntry)
{
    CRaster image;
    MakeGreys(image, {{97, 106}});
    std::array<RGBQuad, 256> table{};
    table[0] = Grey(100);
    table[1] = Grey(109);
    ASSERT_TRUE(image.DecreaseBpp(8, false, table.data(), 2));
    EXPECT_EQ(Indexes(image), (std::vector<std::vector<int>>{{0, 1}}));
}

TEST(DecreaseBpp, ZeroEntriesAfterTheOctreeColoursTakePartInTheSearch)
{
    struct Case {
        std::vector<RGBQuad> colours;
        unsigned count;
        int expected;
    };
    const Case cases[] = {
        {{{0, 0, 200, 0}, {0, 200, 0, 0}, {200, 0, 0, 0}}, 256, 3},  // the first zero entry
        {{Grey(5), {0, 200, 0, 0}}, 256, 0},                        // an octree colour is closer
        {{{0, 0, 255, 0}, {0, 255, 0, 0}}, 2, 0},                    // count 2 hides the zeros
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::array<RGBQuad, 256> table{};
        std::copy(c.colours.begin(), c.colours.end(), table.begin());
        CRaster image;
        MakeGreys(image, {{3}});
        ASSERT_TRUE(image.DecreaseBpp(8, true, table.data(), c.count));
        EXPECT_EQ(image.Row(0)[0], c.expected);
        EXPECT_EQ(image.ColoursUsed(), 256u);
        EXPECT_EQ(image.ColoursImportant(), c.count);
        EXPECT_EQ(0, std::memcmp(image.Palette(), table.data(), sizeof table));
    }
}

TEST(DecreaseBpp, ResultCarriesTheFieldsButNoTransparency)
{
    CRaster image(kFormatGif);
    MakeGreys(image, {{1, 2, 3}, {4, 5, 6}});
    image.formatType = kFormatGif;
    image.frameDelay = 40;
    image.disposalMethod = 2;
    image.offsetX = 7;
    image.offsetY = -3;
    image.frameIndex = 2;
    image.frameCount = 5;
    image.transparentIndex = 5;
    image.transparentColour = RGBQuad{1, 2, 3, 4};
    std::array<RGBQuad, 256> table{};
    table[0] = Grey(1);

    ASSERT_TRUE(image.DecreaseBpp(8, true, table.data(), 256));
    EXPECT_EQ(image.BitsPerPixel(), 8);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(image.RowStride(), 4u);
    EXPECT_EQ(image.formatType, kFormatGif);
    EXPECT_EQ(image.frameDelay, 40);
    EXPECT_EQ(image.disposalMethod, 2);
    EXPECT_EQ(image.offsetX, 7);
    EXPECT_EQ(image.offsetY, -3);
    EXPECT_EQ(image.frameIndex, 2);
    EXPECT_EQ(image.frameCount, 5);
    EXPECT_EQ(image.transparentIndex, -1);
    EXPECT_EQ(image.transparentColour, (RGBQuad{1, 2, 3, 4}));
}

TEST(DecreaseBpp, SmallerTargetDepthsPackTheIndexes)
{
    for (int bits : {1, 4}) {
        SCOPED_TRACE(bits);
        CRaster image;
        MakeGreys(image, {{0, 255, 255, 0, 0, 0, 0, 0, 255}});
        std::array<RGBQuad, 256> table{};
        table[0] = Grey(0);
        table[1] = Grey(255);
        ASSERT_TRUE(image.DecreaseBpp(static_cast<unsigned>(bits), false, table.data(), 2));
        EXPECT_EQ(image.BitsPerPixel(), bits);
        EXPECT_EQ(image.ColoursImportant(), 2u);
        if (bits == 1) {
            EXPECT_EQ(image.Row(0)[0], 0x60);
            EXPECT_EQ(image.Row(0)[1], 0x80);
        } else {
            EXPECT_EQ(image.Row(0)[0], 0x01);
            EXPECT_EQ(image.Row(0)[1], 0x10);
            EXPECT_EQ(image.Row(0)[4], 0x10);
        }
    }
}

TEST(DecreaseBpp, RefusesWithoutPixelsAndAboveTheSourceDepth)
{
    std::array<RGBQuad, 256> table{};
    CRaster empty;
    empty.lastError = "earlier";
    EXPECT_FALSE(empty.DecreaseBpp(8, true, table.data(), 256));
    EXPECT_EQ(empty.lastError, "earlier");
    EXPECT_FALSE(empty.HasPixels());

    for (int bits : {1, 4}) {
        SCOPED_TRACE(bits);
        CRaster image;
        ASSERT_NE(image.Create(5, 3, bits, 0), nullptr);
        std::memset(image.Row(0), 0xA5, image.RowStride() * 3);
        const std::vector<uint8_t> before = BlockBytes(image);
        EXPECT_FALSE(image.DecreaseBpp(8, true, table.data(), 256));
        EXPECT_EQ(image.lastError, "DecreaseBpp: target BPP greater than source BPP");
        EXPECT_EQ(BlockBytes(image), before);
    }
}

TEST(DecreaseBpp, EightToEightIsMappedAgainUnlessTheImportantCountSaysOtherwise)
{
    struct Case {
        uint32_t important;
        unsigned count;
        bool remapped;
    };
    const Case cases[] = {
        {0, 256, true}, {256, 256, true}, {100, 256, false}, {1, 256, false},
        {0, 0, false},  {100, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.important << " important, count " << c.count);
        CRaster image;
        ASSERT_NE(image.Create(2, 1, 8, 0), nullptr);
        image.Palette()[0] = Grey(10);
        image.Palette()[1] = Grey(200);
        image.Row(0)[0] = 0;
        image.Row(0)[1] = 1;
        image.SetImportantColours(c.important);
        const std::vector<uint8_t> before = BlockBytes(image);

        std::array<RGBQuad, 256> table{};
        table[0] = Grey(201);
        table[1] = Grey(11);
        EXPECT_TRUE(image.DecreaseBpp(8, true, table.data(), c.count));
        if (c.remapped) {
            EXPECT_EQ(image.Row(0)[0], 1);
            EXPECT_EQ(image.Row(0)[1], 0);
            EXPECT_EQ(image.Palette()[0], Grey(201));
        } else {
            EXPECT_EQ(BlockBytes(image), before);
        }
    }
}
