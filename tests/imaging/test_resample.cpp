/*
 * Tests for CRaster::ResampleTo. A shrink of a true-colour image averages the source area each
 * target pixel covers, using fixed-point weights. An enlargement interpolates from the top-left
 * corner and repeats the last pixel past the edge. When only one side shrinks, or an image has a
 * palette, the result is sampled instead, and palette results are mapped back onto the unchanged
 * palette. Helpers build 24-bit images either pixel by pixel through SetPixelColour or by copying
 * whole rows. Results are read back through PixelColour, raw Row bytes or the whole pixel block;
 * the last test compares every byte against PlainShrink, a plain per-pixel version of the box
 * shrink.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/Raster.h"

namespace {

// Equal blue, green and red, with the fourth byte zero, so a grey can be compared whole with
// EXPECT_EQ.
RGBQuad Grey(uint8_t v)
{
    return RGBQuad{v, v, v, 0};
}

// Builds a 24-bit image of the given size and sets each pixel from colourAt. The ASSERT needs this
// function to return void, and a failed Create ends only this helper.
void MakeTrueColour(CRaster& image, int width, int height, const std::function<RGBQuad(int, int)>& colourAt)
{
    ASSERT_NE(image.Create(width, height, 24, 0), nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixelColour(x, y, colourAt(x, y));
}

// A one-colour 24-bit image, filled row by row so that large sides stay quick.
void MakeOneColour(CRaster& image, int width, int height, RGBQuad colour)
{
    ASSERT_NE(image.Create(width, height, 24, 0), nullptr);
    // One row of RowStride bytes, so the bytes past the last pixel are zero. It is copied whole
    // into every row, which is far quicker than setting pixels one at a time on the large sides.
    std::vector<uint8_t> row(image.RowStride(), 0);
    for (int x = 0; x < width; ++x) {
        // Pixels are stored blue, green, red, three bytes each, with no alpha byte.
        row[3 * size_t(x)] = colour.blue;
        row[3 * size_t(x) + 1] = colour.green;
        row[3 * size_t(x) + 2] = colour.red;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(image.Row(y), row.data(), row.size());
}

// A copy of the whole pixel block, padding included, so a refused call can be checked to have
// changed no byte.
std::vector<uint8_t> BlockBytes(const CRaster& image)
{
    return {image.PixelBlock(), image.PixelBlock() + image.PixelBlockSize()};
}

// Checks a shrunk one-colour image: every pixel written and none brighter than the colour;
// away from the last columns and rows, the colour or one less in each channel. The last ones
// may be darker, as they can receive less than the full weight (in the cases here, by less
// than half).
void ExpectOneColourShrink(const CRaster& image, RGBQuad colour, int edge)
{
    // In storage order, to match the bytes read from Row.
    const uint8_t wanted[3] = {colour.blue, colour.green, colour.red};
    // Reporting stops after 10 bad channels, so a large wrong image does not flood the output.
    int outliers = 0;
    for (int y = 0; y < image.Height() && outliers < 10; ++y) {
        const uint8_t* row = image.Row(y);
        for (int x = 0; x < image.Width() && outliers < 10; ++x) {
            // The last `edge` columns and the last `edge` rows count as the edge.
            const bool interior = x < image.Width() - edge && y < image.Height() - edge;
            for (int c = 0; c < 3; ++c) {
                const int value = row[3 * size_t(x) + c];
                // For red 200, an interior pixel must be 199 or 200, and an edge pixel anywhere
                // from 100 to 200.
                const bool good = value <= wanted[c] && (interior ? value >= wanted[c] - 1 : value >= wanted[c] / 2);
                if (!good) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << " is " << value;
                    ++outliers;
                }
            }
        }
    }
}

}  // namespace

TEST(Resample, ShrinkAveragesBlocksAndTruncates)
{
    // Blue holds a different 2 x 2 block pattern in each quarter; green is flat; red varies.
    const uint8_t blue[4][4] = {// [y][x]
                                {10, 11, 0, 0},
                                {11, 11, 0, 3},
                                {255, 255, 1, 2},
                                {255, 255, 3, 4}};
    CRaster image;
    MakeTrueColour(image, 4, 4, [&](int x, int y) {
        return RGBQuad{blue[y][x], 7, static_cast<uint8_t>(x * 10 + y), 0};
    });
    // Each target pixel averages one 2 x 2 block. The integer division truncates, so blue 1+2+3+4
    // = 10 gives 10/4 = 2.
    ASSERT_TRUE(image.ResampleTo(2, 2, 0));
    ASSERT_EQ(image.Width(), 2);
    ASSERT_EQ(image.Height(), 2);
    EXPECT_EQ(image.PixelColour(0, 0), (RGBQuad{10, 7, 5, 0}));  // 43/4 and 22/4 truncate
    EXPECT_EQ(image.PixelColour(1, 0), (RGBQuad{0, 7, 25, 0}));
    EXPECT_EQ(image.PixelColour(0, 1), (RGBQuad{255, 7, 7, 0}));
    EXPECT_EQ(image.PixelColour(1, 1), (RGBQuad{2, 7, 27, 0}));
}

TEST(Resample, ShrinkSplitsPixelsBetweenTargetsByArea)
{
    // 3 x 3 to 2 x 2: each target pixel covers 1.5 x 1.5 source pixels, so it gets weights
    // 1000, 500, 500 and 250 of the four source pixels it touches, over 2250.
    const uint8_t v[3][3] = {// [y][x]
                             {90, 30, 200},
                             {10, 255, 0},
                             {60, 120, 33}};
    CRaster image;
    MakeTrueColour(image, 3, 3, [&](int x, int y) { return Grey(v[y][x]); });
    ASSERT_TRUE(image.ResampleTo(2, 2, 0));
    // The full weight is 1.5 * 1000 * 1.5 = 2250; here 173750 / 2250 = 77.2 truncates to 77.
    EXPECT_EQ(image.PixelColour(0, 0), Grey(77));   // (1000*90 + 500*30 + 500*10 + 250*255) / 2250
    EXPECT_EQ(image.PixelColour(1, 0), Grey(123));  // (500*30 + 1000*200 + 250*255 + 500*0) / 2250
    EXPECT_EQ(image.PixelColour(0, 1), Grey(83));   // (500*10 + 250*255 + 1000*60 + 500*120) / 2250
    EXPECT_EQ(image.PixelColour(1, 1), Grey(69));   // (250*255 + 500*0 + 500*120 + 1000*33) / 2250
}

TEST(Resample, EnlargingInterpolatesWithoutCentringAndRepeatsTheEdge)
{
    CRaster image;
    // The left pixel is black and the right one is a colour, so the midpoint shows the
    // interpolation exactly.
    MakeTrueColour(image, 2, 1, [](int x, int) { return x == 0 ? RGBQuad{0, 0, 0, 0} : RGBQuad{100, 10, 255, 0}; });
    // The scale is 0.5, so target pixels 0 to 3 sample source positions 0, 0.5, 1 and 1.5.
    // Position 1.5 lies past the last source pixel and repeats it.
    ASSERT_TRUE(image.ResampleTo(4, 1, 0));
    EXPECT_EQ(image.PixelColour(0, 0), (RGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(image.PixelColour(1, 0), (RGBQuad{50, 5, 127, 0}));  // 127.5 truncates
    EXPECT_EQ(image.PixelColour(2, 0), (RGBQuad{100, 10, 255, 0}));
    EXPECT_EQ(image.PixelColour(3, 0), (RGBQuad{100, 10, 255, 0}));
}

TEST(Resample, HalvingOnlyTheWidthTakesEverySecondColumn)
{
    auto colourAt = [](int x, int y) {
        // Each channel depends on x and y differently, so a wrong column or row cannot match by
        // chance.
        return RGBQuad{static_cast<uint8_t>(x * 2 + y), static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(y * 5), 0};
    };
    CRaster image;
    MakeTrueColour(image, 100, 50, colourAt);
    // The width halves while the height stays the same; this is sampled, not averaged, so target x
    // must equal source 2x exactly.
    ASSERT_TRUE(image.ResampleTo(50, 50, 0));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(image.PixelColour(x, y), colourAt(2 * x, y)) << x << "," << y;
}

TEST(Resample, EnlargingOneWayAndShrinkingTheOtherSamplesBoth)
{
    CRaster image;
    // Source values 1, 41, 81 and 121: a box average of pairs would give 21 and 101, but sampling
    // gives the values at source columns 0 and 2.
    MakeTrueColour(image, 4, 1, [](int x, int) { return Grey(static_cast<uint8_t>(40 * x + 1)); });
    // The width shrinks while the height grows from one row, so each of the three target rows
    // repeats the single source row.
    ASSERT_TRUE(image.ResampleTo(2, 3, 0));
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(image.PixelColour(0, y), Grey(1));
        EXPECT_EQ(image.PixelColour(1, y), Grey(81));
    }
}

TEST(Resample, PaletteSourcesAreInterpolatedThroughTheirColoursIntoThePalette)
{
    struct Case {
        int bits;
        int width, height, newWidth, newHeight;
        // One palette index per pixel, row by row.
        std::vector<uint8_t> indexes;   // source, storage order
        std::vector<uint8_t> expected;  // target, storage order
    };
    const Case cases[] = {
        // Entries 0, 1 and 2 are grey 0, 100 and 50: the midpoint sample lands on entry 2.
        {8, 2, 1, 4, 1, {0, 1}, {0, 2, 1, 1}},
        // 127 is nearer black than white.
        {1, 2, 1, 4, 1, {0, 1}, {0, 0, 1, 1}},
        // Shrinking a palette image samples; it does not average.
        {8, 4, 4, 2, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 2, 8, 10}},
        {4, 4, 4, 2, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 2, 8, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height);
        CRaster image;
        ASSERT_NE(image.Create(c.width, c.height, c.bits, 0), nullptr);
        // Entries 0 to 2 are grey 0, 100 and 50 (or black and white for 1 bit). For the midpoint
        // 50 to map back, it must land on entry 2.
        RGBQuad* palette = image.Palette();
        if (c.bits == 1) {
            palette[0] = Grey(0);
            palette[1] = Grey(255);
        } else {
            palette[0] = Grey(0);
            palette[1] = Grey(100);
            palette[2] = Grey(50);
            // The remaining entries are all distinct and none is grey, so each expected colour
            // belongs to exactly one index.
            for (uint32_t i = 3; i < image.ColoursUsed(); ++i)
                palette[i] = RGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 17, 0};
        }
        // A snapshot of the palette, to show that ResampleTo keeps the palette byte for byte.
        const std::vector<uint8_t> paletteBytes(reinterpret_cast<uint8_t*>(palette),
                                                reinterpret_cast<uint8_t*>(palette + image.ColoursUsed()));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                image.SetPixelColour(x, y, palette[c.indexes[size_t(y) * c.width + x]]);

        ASSERT_TRUE(image.ResampleTo(c.newWidth, c.newHeight, 0));
        EXPECT_EQ(image.BitsPerPixel(), c.bits);
        EXPECT_EQ(0, std::memcmp(image.Palette(), paletteBytes.data(), paletteBytes.size()));
        for (int y = 0; y < c.newHeight; ++y)
            for (int x = 0; x < c.newWidth; ++x)
                EXPECT_EQ(image.PixelColour(x, y), image.Palette()[c.expected[size_t(y) * c.newWidth + x]])
                    << x << "," << y;
    }
}

TEST(Resample, OneColourShrinkKeepsTheColourOrOneLess)
{
    // Unequal channels, so a swapped channel would show as a failure.
    const RGBQuad colour{50, 100, 200, 0};
    struct Size {
        int width, height, newWidth, newHeight;
    };
    // The sizes include both whole-number and fractional ratios, a shrink by a single pixel per
    // side, and a very thin source.
    const Size sizes[] = {
        {37, 23, 10, 7}, {640, 480, 256, 192}, {1000, 1000, 999, 999}, {3000, 2000, 1001, 999}, {4000, 5, 3001, 4},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " to " << s.newWidth << "x" << s.newHeight);
        CRaster image;
        MakeOneColour(image, s.width, s.height, colour);
        ASSERT_TRUE(image.ResampleTo(s.newWidth, s.newHeight, 0));
        // An edge of 1: only the last column and last row may fall to half the colour.
        ExpectOneColourShrink(image, colour, 1);
    }
}

TEST(Resample, RoundingFollowsTheStatedPrecision)
{
    // Each case comes out differently when the named step is rounded another way.
    struct Case {
        const char* what;
        int width, height, newWidth, newHeight;
        std::vector<uint8_t> source;    // grey values, storage order
        std::vector<uint8_t> expected;  // grey values, storage order
    };
    // A white 3 x 11 image.
    const std::vector<uint8_t> white33(33, 255);
    // Each case is chosen so that one arithmetic step, done in another precision or rounded
    // another way, changes at least one output value.
    const Case cases[] = {
        {"S from single-precision scales, multiplied in double: 2799, where float gives 2800",
         3, 7, 1, 3, std::vector<uint8_t>(21, 255), {255, 255, 255}},
        {"row and column weights from a double-precision difference",
         3, 11, 2, 10, white33,
         {255, 255, 254, 254, 254, 254, 254, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"a vertical sample: A rounded once from 3 + (0 - 3) * dy, dy the single-precision 2/3",
         1, 2, 1, 3, {3, 0}, {3, 0, 0}},
        {"a horizontal sample: the final value formed in double", 2, 1, 3, 1, {3, 0}, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRaster image;
        MakeTrueColour(image, c.width, c.height, [&](int x, int y) { return Grey(c.source[size_t(y) * c.width + x]); });
        ASSERT_TRUE(image.ResampleTo(c.newWidth, c.newHeight, 0));
        std::vector<uint8_t> result;
        for (int y = 0; y < c.newHeight; ++y)
            for (int x = 0; x < c.newWidth; ++x)
                result.push_back(image.PixelColour(x, y).red);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(Resample, FieldsAndOffsetsPassThroughUnscaled)
{
    // One shrink and one enlargement, so both paths are checked to copy the metadata.
    for (auto [newWidth, newHeight] : {std::pair{2, 2}, std::pair{9, 9}}) {
        SCOPED_TRACE(newWidth);
        CRaster image;
        MakeOneColour(image, 4, 4, Grey(9));
        // These fields are set to values other than their defaults, so that any field left unset
        // would show.
        image.formatType = kFormatGif;
        image.transparentIndex = 5;
        image.transparentColour = RGBQuad{1, 2, 3, 4};
        image.frameDelay = 40;
        image.disposalMethod = 2;
        image.offsetX = 7;
        image.offsetY = -3;
        image.frameCount = 3;
        ASSERT_TRUE(image.ResampleTo(newWidth, newHeight, 0));
        EXPECT_EQ(image.formatType, kFormatGif);
        EXPECT_EQ(image.transparentIndex, 5);
        EXPECT_EQ(image.transparentColour, (RGBQuad{1, 2, 3, 4}));
        EXPECT_EQ(image.frameDelay, 40);
        EXPECT_EQ(image.disposalMethod, 2);
        EXPECT_EQ(image.offsetX, 7);
        EXPECT_EQ(image.offsetY, -3);
        EXPECT_EQ(image.frameCount, 3);
        // A 24-bit image uses no palette, so clrUsed stays 0 after the header is rebuilt.
        EXPECT_EQ(image.Header().clrUsed, 0u);
    }
}

TEST(Resample, RefusalsLeaveTheImageAsItWas)
{
    CRaster image;
    MakeTrueColour(image, 10, 10, [](int x, int y) { return Grey(static_cast<uint8_t>(x * 10 + y)); });
    // A marker, to show which refusals leave lastError alone and which ones set it.
    image.lastError = "earlier";
    const std::vector<uint8_t> before = BlockBytes(image);

    // A zero side is refused without touching lastError.
    EXPECT_FALSE(image.ResampleTo(0, 5, 0));
    EXPECT_FALSE(image.ResampleTo(5, 0, 0));
    EXPECT_EQ(image.lastError, "earlier");
    // The same size succeeds, leaves the pixel bytes and lastError unchanged, and returns true.
    EXPECT_TRUE(image.ResampleTo(10, 10, 0));
    EXPECT_EQ(image.lastError, "earlier");
    EXPECT_EQ(BlockBytes(image), before);

    // Any mode other than 0 is refused with a message naming the mode.
    EXPECT_FALSE(image.ResampleTo(5, 5, 1));
    EXPECT_EQ(image.lastError, "ResampleTo: unknown mode 1");
    EXPECT_EQ(BlockBytes(image), before);

    // A 10000 x 10000 24-bit target is larger than kRasterMaxMemory, so it is refused before the
    // pixels are replaced.
    EXPECT_FALSE(image.ResampleTo(10000, 10000, 0));
    EXPECT_EQ(image.lastError, "RASTER_MAX_MEMORY exceeded");
    EXPECT_EQ(BlockBytes(image), before);

    CRaster empty;
    // An image with no pixels is refused and stays without pixels.
    EXPECT_FALSE(empty.ResampleTo(5, 5, 0));
    EXPECT_FALSE(empty.HasPixels());
}

// From about 9000 pixels on a side the running single-precision bounds drift far enough to
// give one split more than there are target columns (rows), or to leave two unreached.
TEST(Resample, LargeSidesWriteEveryTargetPixelAndNothingElse)
{
    const RGBQuad colour{50, 100, 200, 0};
    struct Size {
        int width, height, newWidth, newHeight;
    };
    // The width cases come first; the same three cases follow with the sides swapped to test the
    // rows.
    const Size sizes[] = {
        {12000, 7, 9001, 5}, {9002, 7, 9000, 5}, {9033, 7, 9000, 5},  // one split more, two short
        {7, 12000, 5, 9001}, {7, 9002, 5, 9000}, {7, 9033, 5, 9000},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " to " << s.newWidth << "x" << s.newHeight);
        CRaster image;
        MakeOneColour(image, s.width, s.height, colour);
        ASSERT_TRUE(image.ResampleTo(s.newWidth, s.newHeight, 0));
        // An edge of 3, because drift can leave the last three columns or rows with less than
        // their full weight.
        ExpectOneColourShrink(image, colour, 3);
    }
}

TEST(Resample, LargeSquareShrinkWithDriftInBothDirections)
{
    // 9033 to 9000 leaves two columns and two rows unreached: the last row's fallback then
    // also finishes the two columns that no split reached.
    const RGBQuad colour{50, 100, 200, 0};
    CRaster image;
    MakeOneColour(image, 9033, 9033, colour);
    ASSERT_TRUE(image.ResampleTo(9000, 9000, 0));
    ExpectOneColourShrink(image, colour, 3);
}

TEST(Resample, VeryLongEnlargementReadsInsideTheSource)
{
    // For a target millions of pixels long, y * ys can round up onto the edge of the source.
    struct Size {
        int width, height, newWidth, newHeight;
    };
    const Size sizes[] = {{1, 5, 1, 9718272}, {5, 1, 9718272, 1}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.newWidth << "x" << s.newHeight);
        // The long target side and the source side it is scaled from.
        const int side = s.newHeight > 1 ? s.newHeight : s.newWidth;
        const int sourceSide = s.newHeight > 1 ? s.height : s.width;
        const auto scale = static_cast<float>(static_cast<double>(sourceSide) / side);
        // Checks the premise: the last target index times the float scale, rounded to float,
        // reaches sourceSide, one past the last source pixel.
        ASSERT_GE(static_cast<int>(static_cast<float>(static_cast<double>(side - 1) * scale)), sourceSide);

        CRaster image;
        MakeOneColour(image, s.width, s.height, Grey(77));
        ASSERT_TRUE(image.ResampleTo(s.newWidth, s.newHeight, 0));
        for (int y = 0; y < s.newHeight; ++y)
            for (int x = 0; x < s.newWidth; ++x)
                ASSERT_EQ(image.RawPixelColour(x, y), Grey(77)) << x << "," << y;
    }
}

namespace {

// The box shrink written the plain way, one source pixel at a time with the float comparisons
// in the row loop: the result must match it byte for byte.
void PlainShrink(const CRaster& source, CRaster& target)
{
    const int sw = source.Width(), sh = source.Height(), w = target.Width(), h = target.Height();
    // The ratios are taken in double and then stored as float.
    const auto xs = static_cast<float>(static_cast<double>(sw) / w);
    const auto ys = static_cast<float>(static_cast<double>(sh) / h);
    // Each source pixel carries a weight of 1000, split between the target rows and columns it
    // straddles.
    const int64_t unit = 1000;
    // acc sums the current target row and carry sums the next. Each has one spare column, so a
    // split in the last column can still add to column i+1.
    std::vector<int64_t> a(3 * (size_t(w) + 1), 0), b(a.size(), 0);
    int64_t* acc = a.data();
    int64_t* carry = b.data();
    // The weight of a whole target pixel. For 3 x 3 to 2 x 2 this is 1.5 * 1000 * 1.5 = 2250.
    const auto full = static_cast<int64_t>(double(xs) * double(unit) * double(ys));
    auto average = [&](int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v / full, 0, 255)); };
    int v = 0, reached = w;
    // Source row y lies wholly inside target row v while y < endY. With ys = 1.5, row 0 is whole
    // and row 1 splits 500 to each target row.
    float endY = ys - 1.0f;
    for (int y = 0; y < sh && v < h; ++y) {
        const uint8_t* p = source.Row(y);
        int i = 0, u = 0;
        float endX = xs - 1.0f;
        const bool whole = float(y) < endY;
        // wy is the share of this source row that goes to the next target row.
        const int64_t wy = whole ? 0 : static_cast<int64_t>((double(y) - double(endY)) * double(unit));
        // Only a row that ends target row v writes output.
        uint8_t* out = whole ? nullptr : target.Row(v);
        for (int x = 0; x < sw && i < w; ++x, p += 3) {
            int64_t* s = acc + 3 * size_t(i);
            int64_t* n = carry + 3 * size_t(i);
            // The pixel lies wholly inside target column i: its row share goes to this row, and,
            // if the row is split, the rest goes to carry.
            if (float(x) < endX) {
                for (int c = 0; c < 3; ++c) {
                    s[c] += (unit - wy) * p[c];
                    if (!whole)
                        n[c] += wy * p[c];
                }
                continue;
            }
            // wx is the share that goes to target column i+1.
            const auto wx = static_cast<int64_t>((double(x) - double(endX)) * double(unit));
            for (int c = 0; c < 3; ++c) {
                if (whole) {
                    s[c] += (unit - wx) * p[c];
                    s[3 + c] += wx * p[c];
                } else {
                    // A pixel split both ways is divided into four parts, each divided by unit.
                    // Column i is complete once its part is added, so it is written right away.
                    s[c] += (unit - wy) * (unit - wx) * p[c] / unit;
                    out[3 * size_t(i) + c] = average(s[c]);
                    n[c] += wy * (unit - wx) * p[c] / unit;
                    s[3 + c] += (unit - wy) * wx * p[c] / unit;
                    // This is assigned rather than added: it is the first write to column i+1 of
                    // carry in this row. That overwrites sums left over from before the swap.
                    n[3 + c] = wy * wx * p[c] / unit;
                }
            }
            ++i;
            ++u;
            endX += xs;
        }
        reached = i;
        if (whole)
            continue;
        // The source row ran out before w splits. The column still open is finished from what it
        // holds, and then copied into the unreached columns.
        if (u < w) {
            for (int c = 0; c < 3; ++c)
                out[3 * size_t(i) + c] = average(acc[3 * size_t(i) + c]);
            for (int j = i + 1; j < w; ++j)
                std::memcpy(out + 3 * size_t(j), out + 3 * size_t(i), 3);
        }
        // The next row's sums become current. The old buffer is reused for carry, and its column 0
        // is cleared here because no split assignment reaches it.
        std::swap(acc, carry);
        carry[0] = carry[1] = carry[2] = 0;
        ++v;
        endY += ys;
    }
    // The source rows ran out before h target rows. Row v is finished from acc through the column
    // after the last one reached, and the rest is filled by copying.
    if (v < h) {
        uint8_t* out = target.Row(v);
        const int finished = std::min(reached + 1, w);
        for (size_t k = 0; k < 3 * size_t(finished); ++k)
            out[k] = average(acc[k]);
        for (int j = finished; j < w; ++j)
            std::memcpy(out + 3 * size_t(j), out + 3 * size_t(finished - 1), 3);
        for (int row = v + 1; row < h; ++row)
            std::memcpy(target.Row(row), out, 3 * size_t(w));
    }
}

}  // namespace

// Whole-number and fractional ratios (splits on pixel edges and inside pixels), thin targets,
// and sides where the last split misses the source.
TEST(Resample, ShrinkMatchesThePlainPerPixelShrink)
{
    struct Case {
        int sw, sh, w, h;
    };
    const Case cases[] = {{1280, 720, 640, 480}, {320, 240, 97, 61}, {1280, 720, 256, 192}, {100, 90, 3, 89},
                          {640, 480, 333, 257}, {50, 50, 1, 1},      {301, 7, 300, 2},      {999, 333, 111, 37},
                          {1000, 30, 7, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h);
        // The seed depends on the case, so each case gets its own pixels and the same ones on
        // every run.
        unsigned seed = static_cast<unsigned>(c.sw * 31 + c.h);
        CRaster image;
        MakeTrueColour(image, c.sw, c.sh, [&](int x, int y) {
            seed = seed * 1664525u + 1013904223u;
            // Smooth areas and noise, so both small and large per-pixel values are summed.
            const auto noise = static_cast<uint8_t>(seed >> 24);
            // A checkerboard of 16 x 16 tiles alternates noise with smooth gradients.
            return (x / 16 + y / 16) % 2 ? RGBQuad{noise, uint8_t(noise ^ 0x5A), uint8_t(x), 0}
                                          : RGBQuad{uint8_t(x + y), 255, uint8_t(y), 0};
        });
        CRaster expected;
        ASSERT_NE(expected.Create(c.w, c.h, 24, 0), nullptr);
        // The reference comes first because ResampleTo replaces the source image in place.
        PlainShrink(image, expected);
        ASSERT_TRUE(image.ResampleTo(c.w, c.h, 0));
        for (int y = 0; y < c.h; ++y)
            ASSERT_EQ(std::memcmp(image.Row(y), expected.Row(y), 3 * size_t(c.w)), 0) << "row " << y;
    }
}
