#include <gtest/gtest.h>

#include <random>

#include <tbb/task_arena.h>

#include "imaging/GreyActivity.h"
#include "imaging/PaletteKMeans.h"
#include "imaging/Quantizer.h"
#include "imaging/RegionRemap.h"
#include "imaging/RowBands.h"
#include "imaging/Raster.h"

namespace {

RgbPicture PictureFrom(int width, int height, const std::vector<RgbColour>& pixels)
{
    RgbPicture p;
    p.width = width;
    p.height = height;
    p.pixels = pixels;
    return p;
}

// A photograph-like picture: smooth colour fields with fine noise.
RgbPicture SmoothNoisyPicture(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<RgbColour> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int n = static_cast<int>(random() % 9) - 4;
            pixels.push_back(RgbColour{static_cast<uint8_t>(std::clamp(x * 2 + n, 0, 255)),
                                       static_cast<uint8_t>(std::clamp(128 + static_cast<int>(100 * std::sin(y * 0.05 + x * 0.01)) + n, 0, 255)),
                                       static_cast<uint8_t>(std::clamp((x * y) / 64 + n, 0, 255))});
        }
    return PictureFrom(width, height, pixels);
}

TEST(PaletteKMeans, FewColoursAreKeptExactlyInOrderOfAppearance)
{
    const std::vector<RgbColour> pixels = {{9, 9, 9}, {1, 2, 3}, {9, 9, 9}, {250, 0, 7}, {1, 2, 3}, {0, 0, 0}};
    const RgbPicture picture = PictureFrom(3, 2, pixels);
    const std::vector<RgbColour> expected = {{9, 9, 9}, {1, 2, 3}, {250, 0, 7}, {0, 0, 0}};
    EXPECT_EQ(BuildPalette(picture, 256), expected);
    EXPECT_EQ(BuildPalette(picture, 4), expected);
    std::vector<RgbColour> distinct;
    EXPECT_TRUE(CollectDistinctColours(picture, 4, distinct));
    EXPECT_FALSE(CollectDistinctColours(picture, 3, distinct));
    EXPECT_TRUE(distinct.empty());
}

TEST(PaletteKMeans, TwoClustersGetTheirWeightedMeans)
{
    // Three pixels of (10, 20, 30), one of (14, 20, 30), four of (200, 100, 50), one of (204, 100, 50),
    // the clusters alternating so that every pixel lies in texture and counts once: two colours
    // must be the clusters' means, (11, 20, 30) and (201, 100, 50) rounded.
    const RgbColour a{10, 20, 30}, a2{14, 20, 30}, f{200, 100, 50}, f2{204, 100, 50};
    const std::vector<RgbColour> pixels = {f, a, f, a, f, a, f, a2, f2};
    std::vector<RgbColour> palette = BuildPalette(PictureFrom(9, 1, pixels), 2);
    ASSERT_EQ(palette.size(), 2u);
    std::sort(palette.begin(), palette.end(), [](RgbColour a, RgbColour b) { return a.r < b.r; });
    EXPECT_EQ(palette[0], (RgbColour{11, 20, 30}));
    EXPECT_EQ(palette[1], (RgbColour{201, 100, 50}));
}

TEST(PaletteKMeans, PixelsOfSmoothAreasWeighMoreInTheirEntry)
{
    // Four pixels of A in a smooth run, then B and F alternating: every B sits between two F,
    // far brighter, so B lies in texture while A (its largest step, to B, is under two grey
    // levels) lies in a smooth area. A and B share an entry; A counts eight times, so the entry
    // is (4*8*10 + 4*14) / 36 = 10.4 in red, where plain pixel counts would give (40 + 56) / 8 = 12.
    const RgbColour a{10, 20, 30}, b{14, 20, 30}, f{200, 100, 50};
    const std::vector<RgbColour> pixels = {a, a, a, a, b, f, b, f, b, f, b, f};
    std::vector<RgbColour> palette = BuildPalette(PictureFrom(12, 1, pixels), 2);
    ASSERT_EQ(palette.size(), 2u);
    std::sort(palette.begin(), palette.end(), [](RgbColour x, RgbColour y) { return x.r < y.r; });
    EXPECT_EQ(palette[0], (RgbColour{10, 20, 30}));
    EXPECT_EQ(palette[1], f);
}

TEST(GreyActivity, LumaWeightedDistanceCountsBrightnessTwiceAndSmallHueChangesAQuarter)
{
    const RgbColour grey{100, 100, 100};
    struct Case {
        RgbColour other;
        int perceived;
        int weighted;
    } cases[] = {
        {{103, 103, 103}, 81, 162},   // brightness only: all of it along the grey axis
        {{104, 97, 100}, 84, 21},     // +12 -12 along the grey axis: hue only
        {{109, 100, 100}, 243, 202},  // red alone: grey step 27, so 81 of it brightness, 162 the rest
        {{160, 55, 100}, 18900, 18468},  // hue only, far past the discounted reach of 576: 144 + 18324
        {{100, 100, 100}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>{c.other.r, c.other.g, c.other.b}));
        EXPECT_EQ(PerceivedDistance(grey, c.other), c.perceived);
        EXPECT_EQ(LumaWeightedDistance(grey, c.other), c.weighted);
        EXPECT_EQ(LumaWeightedDistance(c.other, grey), c.weighted);
    }
}

TEST(PaletteKMeans, LowerErrorThanTheOctreeAtEqualColourCount)
{
    const RgbPicture picture = SmoothNoisyPicture(160, 120, 7);
    CRaster raster;
    ASSERT_NE(raster.Create(picture.width, picture.height, 24, kFormatBmp), nullptr);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            uint8_t* p = raster.RowFromTop(y) + 3 * x;
            const RgbColour c = picture.At(x, y);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    for (unsigned colours : {16u, 64u, 256u}) {
        SCOPED_TRACE(colours);
        CQuantizer octree(colours, 7);
        ASSERT_TRUE(octree.FeedImage(raster.PixelBlock()));
        std::vector<RGBQuad> table(colours);
        octree.ExportPalette(table.data());
        std::vector<RgbColour> octreePalette;
        for (unsigned i = 0; i < std::min(colours, octree.LeafCount()); ++i)
            octreePalette.push_back(RgbColour{table[i].red, table[i].green, table[i].blue});
        const std::vector<RgbColour> ours = BuildPalette(picture, static_cast<int>(colours));
        EXPECT_LE(ours.size(), colours);
        EXPECT_LT(MeanPaletteError(picture, ours, 1), 0.8 * MeanPaletteError(picture, octreePalette, 1));
    }
}

TEST(PaletteLookup, FindsTheNearestEntryAndSkipsTheExcludedOne)
{
    std::mt19937 random(11);
    std::vector<RgbColour> palette;
    for (int i = 0; i < 200; ++i)
        palette.push_back(RgbColour{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
    CPaletteLookup lookup(palette.data(), static_cast<int>(palette.size()), 5);
    for (int i = 0; i < 3000; ++i) {
        const RgbColour c = i < 200 ? palette[static_cast<size_t>(i)]
                                    : RgbColour{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        int best = 1 << 30;
        for (size_t j = 0; j < palette.size(); ++j)
            if (j != 5)
                best = std::min(best, PerceivedDistance(c, palette[j]));
        const uint8_t found = lookup.Nearest(c);
        ASSERT_NE(found, 5);
        ASSERT_EQ(PerceivedDistance(c, palette[found]), best) << i;
    }
}

TEST(RegionRemap, KeptPixelsNeitherTakeNorGiveError)
{
    // A mid grey between black and white: full diffusion alternates the two. Column 2 is kept;
    // it gets the kept index, and the pixel after it starts afresh as the first one did.
    const std::vector<RgbColour> palette = {{0, 0, 0}, {255, 255, 255}};
    RgbPicture picture = PictureFrom(5, 1, std::vector<RgbColour>(5, RgbColour{128, 128, 128}));
    const uint8_t draw[5] = {1, 1, 0, 1, 1};
    RemapRequest request;
    request.target = &picture;
    request.width = 5;
    request.height = 1;
    request.draw = draw;
    request.keptIndex = 7;
    request.ditherStrength = 1.0f;
    uint8_t indices[5] = {};
    RemapRegion(request, palette.data(), 2, indices);
    EXPECT_EQ(indices[2], 7);
    EXPECT_NE(indices[0], indices[1]);
    EXPECT_EQ(indices[3], indices[0]);
    EXPECT_NE(indices[3], indices[4]);

    // Without diffusion each pixel takes its nearest entry.
    request.ditherStrength = 0;
    RemapRegion(request, palette.data(), 2, indices);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], 7);
}

}  // namespace

TEST(RegionRemap, DiffusionStartsAfreshAtEachBandOfScreenRowsSerialOrParallel)
{
    // Black and white for a slope of greys: every pixel's choice hangs on the error it is given.
    const std::vector<RgbColour> palette = {{0, 0, 0}, {255, 255, 255}};
    std::vector<RgbColour> greys;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 48; ++x)
            greys.push_back(RgbColour{static_cast<uint8_t>(70 + x * 2 + y / 2), static_cast<uint8_t>(70 + x * 2 + y / 2),
                                      static_cast<uint8_t>(70 + x * 2 + y / 2)});
    const RgbPicture picture = PictureFrom(48, 140, greys);
    const int top = kRowBandHeight - 7, height = 3 * kRowBandHeight + 11;
    const std::vector<uint8_t> draw(static_cast<size_t>(48 * height), 1);
    auto remap = [&](int firstRow, int rows, bool parallel) {
        RemapRequest request;
        request.target = &picture;
        request.top = firstRow;
        request.width = 48;
        request.height = rows;
        request.draw = draw.data();
        request.ditherStrength = 1.0f;
        request.parallel = parallel;
        std::vector<uint8_t> indices(static_cast<size_t>(48 * rows));
        RemapRegion(request, palette.data(), 2, indices.data());
        return indices;
    };
    const std::vector<uint8_t> whole = remap(top, height, false);
    std::vector<uint8_t> parallel;
    tbb::task_arena(3).execute([&] { parallel = remap(top, height, true); });
    EXPECT_TRUE(parallel == whole);
    // The rows from the second band edge on, remapped alone, come out as they did in the whole
    // region: nothing was carried into them from the rows above the edge.
    const int edge = 2 * kRowBandHeight;
    const std::vector<uint8_t> below = remap(edge, top + height - edge, false);
    EXPECT_TRUE(std::equal(below.begin(), below.end(), whole.begin() + 48 * (edge - top)));
    // And the rows above an edge do carry error: remapped as one band's worth they differ from a
    // remap that starts in the middle of the band.
    const std::vector<uint8_t> fromMiddle = remap(top + 3, kRowBandHeight, false);
    EXPECT_FALSE(std::equal(fromMiddle.begin(), fromMiddle.begin() + 48 * 4, whole.begin() + 48 * 3));
}
