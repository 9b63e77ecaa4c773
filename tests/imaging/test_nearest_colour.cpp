#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "imaging/NearestColour.h"
#include "imaging/PaletteMapping.h"
#include "imaging/Raster.h"

namespace {

// The plain scan, written out here as the yardstick.
uint8_t Scan(const std::vector<RGBQuad>& palette, uint32_t count, RGBQuad c)
{
    int best = 200000;
    uint8_t index = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int db = c.blue - palette[i].blue, dg = c.green - palette[i].green, dr = c.red - palette[i].red;
        const int d = db * db + dg * dg + dr * dr;
        if (d == 0)
            return uint8_t(i);
        if (d < best) {
            best = d;
            index = uint8_t(i);
        }
    }
    return index;
}

// The answers of both searches where the processor has both, else of the four-wide one only.
bool BothAnswer(CNearestColourSearch& search, RGBQuad c, uint8_t expected)
{
    if (search.Nearest(c.blue, c.green, c.red) != expected)
        return false;
#if BRELVON_USE_X86_SIMD
    return !CNearestColourSearch::WideAvailable() ||
           search.NearestWide(_mm_setr_epi16(c.blue, c.green, c.red, 0, 0, 0, 0, 0)) == expected;
#else
    return true;
#endif
}

enum class PaletteKind { Random, Clustered, OctreeLike, Duplicates, Grey, Tiny };

std::vector<RGBQuad> MakePalette(PaletteKind kind, std::mt19937& random)
{
    std::vector<RGBQuad> palette(256);
    auto any = [&] { return uint8_t(random() & 0xFF); };
    switch (kind) {
    case PaletteKind::Random:
        for (auto& e : palette)
            e = {any(), any(), any(), 0};
        break;
    case PaletteKind::Clustered:
        for (auto& e : palette)
            e = {uint8_t(100 + random() % 9), uint8_t(120 + random() % 9), uint8_t(random() % 256), 0};
        break;
    case PaletteKind::OctreeLike:  // 150 colours, then unused black entries
        for (int i = 0; i < 150; ++i)
            palette[i] = {any(), any(), any(), 0};
        break;
    case PaletteKind::Duplicates:  // repeated colours and colours at equal distances
        for (int i = 0; i < 256; ++i) {
            const uint8_t v = uint8_t((i / 4) * 8);
            palette[i] = {v, uint8_t(i % 2 ? 255 - v : v), uint8_t(i % 4 < 2 ? 16 : 18), uint8_t(i)};
        }
        break;
    case PaletteKind::Grey:
        for (int i = 0; i < 256; ++i)
            palette[i] = {uint8_t(i & 0xFE), uint8_t(i & 0xFE), uint8_t(i & 0xFE), 0};
        break;
    case PaletteKind::Tiny:
        palette[0] = {0, 0, 0, 0};
        palette[1] = {255, 255, 255, 0};
        break;
    }
    return palette;
}

}  // namespace

TEST(NearestColourSearch, AnswersWhatTheScanAnswers)
{
    std::mt19937 random(7);
    for (PaletteKind kind : {PaletteKind::Random, PaletteKind::Clustered, PaletteKind::OctreeLike,
                             PaletteKind::Duplicates, PaletteKind::Grey, PaletteKind::Tiny}) {
        for (uint32_t count : {256u, 200u, 17u, 2u, 1u}) {
            SCOPED_TRACE(testing::Message() << "palette kind " << int(kind) << ", count " << count);
            const std::vector<RGBQuad> palette = MakePalette(kind, random);
            CNearestColourSearch search(palette.data(), count);
            int mismatches = 0;
            for (int n = 0; n < 60000; ++n) {
                RGBQuad c{uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
                if (n % 3 == 0) {  // near a palette entry, where ties and zero distances happen
                    const RGBQuad& e = palette[random() % count];
                    c = {uint8_t(std::clamp(e.blue + int(random() % 5) - 2, 0, 255)),
                         uint8_t(std::clamp(e.green + int(random() % 5) - 2, 0, 255)),
                         uint8_t(std::clamp(e.red + int(random() % 5) - 2, 0, 255)), 0};
                }
                if (!BothAnswer(search, c, Scan(palette, count, c)))
                    ++mismatches;
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

// 256 entries packed into a small cube: for most of the colour space every entry is a candidate,
// so the lists of all cells would far outgrow the store. Cells past its limit share their
// parent's list, and the answers stay the scan's.
TEST(NearestColourSearch, AFullStoreKeepsTheAnswersExact)
{
    std::vector<RGBQuad> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back(RGBQuad{uint8_t(120 + i % 7), uint8_t(124 + i / 7 % 7), uint8_t(118 + i / 49), 0});
    CNearestColourSearch search(palette.data(), 256);
    std::mt19937 random(5);
    int mismatches = 0;
    for (int cell = 0; cell < 32768; ++cell) {
        const RGBQuad c{uint8_t((cell & 31) * 8 + random() % 8), uint8_t((cell >> 5 & 31) * 8 + random() % 8),
                        uint8_t((cell >> 10) * 8 + random() % 8), 0};
        if (!BothAnswer(search, c, Scan(palette, 256, c)))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LE(search.StoredCandidates(), CNearestColourSearch::kStoreLimit);
}

namespace {

void ExpectDiffusedFramesMatchThePixelByPixelPass(bool wide)
{
    AllowWideNearestSearch(wide);
    std::mt19937 random(11);
    for (PaletteKind kind : {PaletteKind::Random, PaletteKind::OctreeLike, PaletteKind::Duplicates, PaletteKind::Tiny}) {
        for (bool diffusion : {true, false}) {
            // Rows are mapped four at a time with diffusion, each two pixels behind the one
            // below: heights that leave one to three rows over, and widths below the lags.
            for (auto [important, width, height] :
                 {std::tuple{256u, 37 + int(random() % 20), 23 + int(random() % 20)},
                  std::tuple{40u, 37 + int(random() % 20), 23 + int(random() % 20)}, std::tuple{256u, 1, 1},
                  std::tuple{256u, 1, 4}, std::tuple{256u, 2, 3}, std::tuple{40u, 3, 2}, std::tuple{256u, 4, 5},
                  std::tuple{256u, 7, 9}, std::tuple{40u, 6, 11}}) {
                SCOPED_TRACE(testing::Message() << "wide " << wide << " kind " << int(kind) << " diffusion " << diffusion
                                                << " important " << important << " size " << width << "x" << height);
                const std::vector<RGBQuad> palette = MakePalette(kind, random);
                CRaster source;
                ASSERT_NE(source.Create(width, height, 24, 0), nullptr);
                // Flat areas, gradients and noise, with extremes that clamp.
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        uint8_t* p = source.Row(y) + 3 * x;
                        if (x < width / 3) {
                            p[0] = 250, p[1] = 3, p[2] = 128;
                        } else if (y < height / 2) {
                            p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 11), p[2] = uint8_t((x + y) * 3);
                        } else {
                            p[0] = uint8_t(random()), p[1] = uint8_t(random()), p[2] = uint8_t(random());
                        }
                    }
                }
                CRaster copy;
                ASSERT_NE(copy.Create(width, height, 24, 0), nullptr);
                std::copy(source.Rows(), source.Rows() + source.RowStride() * height, copy.Rows());

                CRaster expected;
                ASSERT_NE(expected.Create(width, height, 8, 0), nullptr);
                expected.SetImportantColours(important);
                expected.SetPaletteEntries(palette.data(), 256);
                MapPixelsByScan(copy, expected, diffusion);

                ASSERT_TRUE(source.DecreaseBpp(8, diffusion, palette.data(), important));
                EXPECT_TRUE(std::equal(expected.Rows(), expected.Rows() + expected.RowStride() * height, source.Rows()));
                EXPECT_EQ(source.lastValid, expected.lastValid);
                EXPECT_EQ(source.lastColour, expected.lastColour);
                EXPECT_EQ(source.lastIndex, expected.lastIndex);
            }
        }
    }
    AllowWideNearestSearch(true);
}

}  // namespace

// Both searches, where the processor has AVX2 for the wide one.
TEST(NearestColourSearch, DiffusedFramesMatchThePixelByPixelPass)
{
    ExpectDiffusedFramesMatchThePixelByPixelPass(true);
    ExpectDiffusedFramesMatchThePixelByPixelPass(false);
}
