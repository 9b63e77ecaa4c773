#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <tuple>
#include <vector>

#include "imaging/Quantizer.h"
#include "imaging/Raster.h"

// Lets a test make the quantizer's node allocations fail after a given number of them.
// Everything else allocates through the ordinary operator new and is not affected.
namespace {
std::atomic<long> nothrowAllocationsLeft{-1};  // -1: no limit
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    long left = nothrowAllocationsLeft.load();
    if (left == 0)
        return nullptr;
    if (left > 0)
        nothrowAllocationsLeft.store(left - 1);
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

struct Rgb {
    uint8_t red, green, blue;
};

bool operator==(const RGBQuad& q, const Rgb& c)
{
    return q.red == c.red && q.green == c.green && q.blue == c.blue;
}

// A 24-bit image whose pixels are given in storage order: row 0 (the bottom row) first.
void MakeTrueColour(CRaster& image, int width, int height, const std::vector<Rgb>& pixels)
{
    ASSERT_EQ(pixels.size(), size_t(width) * height);
    ASSERT_NE(image.Create(width, height, 24, 0), nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = pixels[size_t(y) * width + x];
            image.SetPixelColour(x, y, RGBQuad{c.blue, c.green, c.red, 0});
        }
}

std::array<RGBQuad, 256> ZeroTable()
{
    return {};
}

std::vector<RGBQuad> Exported(const CQuantizer& quantizer)
{
    std::array<RGBQuad, 256> table = ZeroTable();
    quantizer.ExportPalette(table.data());
    return {table.begin(), table.begin() + std::min(quantizer.LeafCount(), 256u)};
}

// The position of a colour in tree order with 7 colour bits: its branch bits, red weighing
// most at each level, from the top bit down.
uint32_t TreeKey(const RGBQuad& c)
{
    uint32_t key = 0;
    for (int bit = 7; bit >= 1; --bit)
        key = (key << 3) | (((c.red >> bit) & 1) << 2) | (((c.green >> bit) & 1) << 1) | ((c.blue >> bit) & 1);
    return key;
}

std::vector<RGBQuad> InTreeOrder(std::vector<RGBQuad> colours)
{
    std::stable_sort(colours.begin(), colours.end(),
                     [](const RGBQuad& a, const RGBQuad& b) { return TreeKey(a) < TreeKey(b); });
    return colours;
}

// Colours of 128 level-6 nodes, two leaves each: the pair differs only in bit 1 of red, the
// branch bit at level 6. Pair j's two colours are Pair(j, 0) and Pair(j, 1).
Rgb Pair(int j, int member)
{
    return Rgb{static_cast<uint8_t>((j & 7) * 32 + member * 2), static_cast<uint8_t>(((j >> 3) & 7) * 32),
               static_cast<uint8_t>(((j >> 6) & 1) * 32)};
}

RGBQuad Quad(const Rgb& c)
{
    return RGBQuad{c.blue, c.green, c.red, 0};
}

}  // namespace

TEST(Quantizer, NeighbouringColoursShareALeafAndTheMeanRoundsHalfUp)
{
    CRaster image;
    MakeTrueColour(image, 2, 2, {{10, 10, 10}, {11, 11, 11}, {11, 11, 11}, {10, 10, 10}});
    CQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    EXPECT_EQ(quantizer.LeafCount(), 1u);
    std::array<RGBQuad, 256> table = ZeroTable();
    quantizer.ExportPalette(table.data());
    EXPECT_EQ(table[0], (RGBQuad{11, 11, 11, 0}));
    EXPECT_EQ(table[1], RGBQuad{});
}

TEST(Quantizer, EightColourBitsKeepTheLowestBitApart)
{
    CRaster image;
    MakeTrueColour(image, 2, 1, {{10, 10, 10}, {11, 11, 11}});
    CQuantizer quantizer(256, 12);  // more than 8 bits means 8
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    EXPECT_EQ(quantizer.LeafCount(), 2u);
    const std::vector<RGBQuad> palette = Exported(quantizer);
    EXPECT_EQ(palette[0], (RGBQuad{10, 10, 10, 0}));
    EXPECT_EQ(palette[1], (RGBQuad{11, 11, 11, 0}));
}

TEST(Quantizer, OneColourFrameGivesOneEntryAndLeavesTheRestOfTheTable)
{
    CRaster image;
    MakeTrueColour(image, 3, 3, std::vector<Rgb>(9, Rgb{200, 100, 51}));
    CQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    EXPECT_EQ(quantizer.LeafCount(), 1u);

    std::array<RGBQuad, 256> table;
    table.fill(RGBQuad{1, 2, 3, 4});
    quantizer.ExportPalette(table.data());
    EXPECT_EQ(table[0], (RGBQuad{51, 100, 200, 0}));  // fourth byte 0 for 24-bit input
    for (size_t i = 1; i < table.size(); ++i)
        ASSERT_EQ(table[i], (RGBQuad{1, 2, 3, 4})) << i;
}

TEST(Quantizer, PaletteComesOutInTreeOrderNotInFeedingOrder)
{
    CRaster image;
    MakeTrueColour(image, 2, 1, {{255, 255, 255}, {0, 0, 0}});
    CQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    const std::vector<RGBQuad> palette = Exported(quantizer);
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(palette[0], (RGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(palette[1], (RGBQuad{255, 255, 255, 0}));

    // Red weighs most, then green, then blue.
    CRaster three;
    MakeTrueColour(three, 3, 1, {{128, 0, 0}, {0, 0, 128}, {0, 128, 0}});
    CQuantizer second(256, 7);
    ASSERT_TRUE(second.FeedImage(three.PixelBlock()));
    const std::vector<RGBQuad> order = Exported(second);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_TRUE(order[0] == (Rgb{0, 0, 128}));
    EXPECT_TRUE(order[1] == (Rgb{0, 128, 0}));
    EXPECT_TRUE(order[2] == (Rgb{128, 0, 0}));
}

TEST(Quantizer, AtMost256LeafCodesAreNeverReducedAndEachEntryIsItsGroupMean)
{
    // 256 leaf codes, each reached by two colours one step apart in red and blue.
    std::vector<Rgb> pixels;
    std::vector<RGBQuad> expected;
    for (int k = 0; k < 256; ++k) {
        const auto red = static_cast<uint8_t>((k & 15) * 16);
        const auto green = static_cast<uint8_t>(((k >> 4) & 15) * 16);
        const auto blue = static_cast<uint8_t>((k * 7 % 128) * 2);
        pixels.push_back({red, green, blue});
        pixels.push_back({static_cast<uint8_t>(red + 1), green, static_cast<uint8_t>(blue + 1)});
        expected.push_back(RGBQuad{static_cast<uint8_t>(blue + 1), green, static_cast<uint8_t>(red + 1), 0});
    }
    CRaster image;
    MakeTrueColour(image, 32, 16, pixels);
    CQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    EXPECT_EQ(quantizer.LeafCount(), 256u);
    EXPECT_EQ(Exported(quantizer), InTreeOrder(expected));
}

TEST(Quantizer, The257thLeafUnderANewParentReducesTwoNodes)
{
    // 128 pairs fill 256 leaves; white then needs a new level-6 parent, which heads the level-6
    // list with one child: reducing it leaves 257 leaves, so the next node of that list (the
    // parent of the last pair, the newest before it) is reduced as well.
    std::vector<Rgb> pixels;
    for (int j = 0; j < 128; ++j) {
        pixels.push_back(Pair(j, 0));
        pixels.push_back(Pair(j, 1));
    }
    pixels.push_back({255, 255, 255});
    CRaster image;
    MakeTrueColour(image, 257, 1, pixels);
    CQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    EXPECT_EQ(quantizer.LeafCount(), 256u);

    std::vector<RGBQuad> expected;
    for (int j = 0; j < 127; ++j) {
        expected.push_back(Quad(Pair(j, 0)));
        expected.push_back(Quad(Pair(j, 1)));
    }
    expected.push_back(Quad(Rgb{225, 224, 32}));  // pair 127 merged: mean of red 224 and 226
    expected.push_back(Quad(Rgb{255, 255, 255}));
    EXPECT_EQ(Exported(quantizer), InTreeOrder(expected));
}

TEST(Quantizer, BottomRowIsFedFirst)
{
    // Storage row 0 holds pairs 0..63, row 1 pairs 64..127; white, in both rows, is the 129th
    // leaf. Fed bottom row first, the 257th leaf is the second colour of pair 127 and its parent
    // is the newest level-6 node; fed top row first it would be pair 63's.
    std::vector<Rgb> pixels;
    for (int row = 0; row < 2; ++row) {
        for (int j = row * 64; j < row * 64 + 64; ++j) {
            pixels.push_back(Pair(j, 0));
            pixels.push_back(Pair(j, 1));
        }
        pixels.push_back({255, 255, 255});
    }
    CRaster image;
    MakeTrueColour(image, 129, 2, pixels);
    CQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    const std::vector<RGBQuad> palette = Exported(quantizer);
    auto has = [&](const Rgb& c) { return std::find(palette.begin(), palette.end(), Quad(c)) != palette.end(); };
    EXPECT_TRUE(has({225, 224, 32}));
    EXPECT_FALSE(has(Pair(127, 0)));
    EXPECT_TRUE(has(Pair(63, 0)));
    EXPECT_TRUE(has(Pair(63, 1)));
}

TEST(Quantizer, RefusesBlocksOfOtherDepthsWithNothingAdded)
{
    for (uint16_t bits : {uint16_t{16}, uint16_t{32}, uint16_t{2}, uint16_t{0}}) {
        SCOPED_TRACE(bits);
        // A 2 x 2 block made by hand: header, no palette, rows of 8 bytes.
        std::vector<uint8_t> block(sizeof(RasterHeader) + 16, 0x5A);
        RasterHeader header{};
        header.size = 40;
        header.width = 2;
        header.height = 2;
        header.planes = 1;
        header.bitCount = bits;
        header.sizeImage = 16;
        std::memcpy(block.data(), &header, sizeof header);

        CQuantizer quantizer(256, 7);
        EXPECT_FALSE(quantizer.FeedImage(block.data()));
        EXPECT_EQ(quantizer.LeafCount(), 0u);
        std::array<RGBQuad, 256> table = ZeroTable();
        quantizer.ExportPalette(table.data());
        EXPECT_EQ(table, ZeroTable());
    }
    CQuantizer quantizer(256, 7);
    EXPECT_FALSE(quantizer.FeedImage(nullptr));
    EXPECT_EQ(quantizer.LeafCount(), 0u);
}

TEST(Quantizer, PaletteImagesAreReadThroughTheirPackedIndexes)
{
    // Two rows of three pixels, written as bytes. A wrong bit or nibble order, or a wrong row
    // stride, reads index 0 somewhere, whose colour must not appear.
    const RGBQuad marker{0, 0, 0, 0};
    const RGBQuad colours[7] = {marker,          {0, 0, 255, 9}, {0, 255, 0, 9}, {255, 0, 0, 9},
                                {255, 255, 0, 9}, {0, 255, 255, 9}, {255, 0, 255, 9}};
    struct Case {
        int bits;
        std::vector<uint8_t> row0, row1;
        std::vector<int> indexes;  // the indexes the rows hold
    };
    const Case cases[] = {
        {1, {0xE0}, {0xE0}, {1}},
        {4, {0x12, 0x30}, {0x45, 0x60}, {1, 2, 3, 4, 5, 6}},
        {8, {1, 2, 3}, {4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        CRaster image;
        ASSERT_NE(image.Create(3, 2, c.bits, 0), nullptr);
        ASSERT_EQ(image.RowStride(), 4u);
        std::memcpy(image.Palette(), colours, std::min<size_t>(image.ColoursUsed(), 7) * sizeof(RGBQuad));
        std::memcpy(image.Row(0), c.row0.data(), c.row0.size());
        std::memcpy(image.Row(1), c.row1.data(), c.row1.size());

        CQuantizer quantizer(256, 7);
        ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
        std::vector<RGBQuad> expected;
        for (int index : c.indexes)
            expected.push_back(colours[index]);  // the fourth byte comes through as well
        EXPECT_EQ(Exported(quantizer), InTreeOrder(expected));
    }
}

TEST(Quantizer, ZeroSizedHeaderAddsNothing)
{
    CRaster image;
    MakeTrueColour(image, 1, 1, {{1, 2, 3}});
    std::vector<uint8_t> block(image.PixelBlock(), image.PixelBlock() + image.PixelBlockSize());
    RasterHeader header;
    std::memcpy(&header, block.data(), sizeof header);
    header.height = 0;
    std::memcpy(block.data(), &header, sizeof header);
    CQuantizer quantizer(256, 7);
    EXPECT_TRUE(quantizer.FeedImage(block.data()));
    EXPECT_EQ(quantizer.LeafCount(), 0u);
}

TEST(Quantizer, SmallLimitsStillHold16LeavesButExportAtMostTheLimit)
{
    std::vector<Rgb> pixels;
    for (int k = 0; k < 10; ++k)
        pixels.push_back({static_cast<uint8_t>(k * 20), 0, 0});
    CRaster image;
    MakeTrueColour(image, 10, 1, pixels);
    CQuantizer quantizer(4, 7);
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    EXPECT_EQ(quantizer.LeafCount(), 10u);
    std::array<RGBQuad, 256> table = ZeroTable();
    quantizer.ExportPalette(table.data());
    EXPECT_TRUE(table[3] == (Rgb{60, 0, 0}));
    EXPECT_EQ(table[4], RGBQuad{});
}

TEST(Quantizer, FailedNodeAllocationStopsTheFeedAndKeepsWhatWasFed)
{
    CRaster image;
    MakeTrueColour(image, 3, 1, {{10, 10, 10}, {200, 10, 10}, {10, 200, 10}});

    CQuantizer quantizer(256, 7);
    // The first colour needs the root and seven nodes below it; the second one seven more.
    nothrowAllocationsLeft = 8 + 3;
    const bool fed = quantizer.FeedImage(image.PixelBlock());
    nothrowAllocationsLeft = -1;
    EXPECT_FALSE(fed);
    EXPECT_EQ(quantizer.LeafCount(), 1u);
    std::vector<RGBQuad> palette = Exported(quantizer);
    ASSERT_EQ(palette.size(), 1u);
    EXPECT_TRUE(palette[0] == (Rgb{10, 10, 10}));

    // The tree holds no half-built branch: feeding again adds every colour cleanly.
    ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));
    EXPECT_EQ(quantizer.LeafCount(), 3u);
}

namespace {

// The octree written out plainly, node by node, as the yardstick for the fast feed: the same
// tree rules (leaves at the colour-bit level, the deepest level's newest node merged first,
// the root last) without any shortcut.
class PlainOctree {
public:
    PlainOctree(unsigned limit, unsigned bits) : limit(std::max(limit, 16u)), bits(bits) {}

    void Add(uint8_t red, uint8_t green, uint8_t blue)
    {
        std::unique_ptr<Node>* at = &root;
        for (unsigned level = 0;; ++level) {
            if (*at == nullptr) {
                *at = std::make_unique<Node>();
                if (level == bits) {
                    (*at)->leaf = true;
                    ++leaves;
                } else {
                    reducible[level].push_back(at->get());
                }
            }
            Node* node = at->get();
            if (node->leaf) {
                node->count += 1;
                node->red += red;
                node->green += green;
                node->blue += blue;
                break;
            }
            const int shift = 7 - int(level);
            at = &node->children[(((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) | ((blue >> shift) & 1)];
        }
        while (leaves > limit && Reduce()) {
        }
    }

    std::vector<RGBQuad> Palette() const
    {
        std::vector<RGBQuad> out;
        Collect(root.get(), out);
        return out;
    }

private:
    struct Node {
        bool leaf = false;
        uint64_t count = 0, red = 0, green = 0, blue = 0;
        std::unique_ptr<Node> children[8];
    };

    bool Reduce()
    {
        int level = int(bits) - 1;
        while (level > 0 && reducible[level].empty())
            --level;
        if (level < 0 || reducible[level].empty())
            return false;
        Node* node = reducible[level].back();
        reducible[level].pop_back();
        unsigned merged = 0;
        for (auto& child : node->children) {
            if (child == nullptr)
                continue;
            node->count += child->count;
            node->red += child->red;
            node->green += child->green;
            node->blue += child->blue;
            child.reset();
            ++merged;
        }
        node->leaf = true;
        leaves = leaves + 1 - merged;
        return true;
    }

    static uint8_t Mean(uint64_t sum, uint64_t count)
    {
        return uint8_t(std::min(double(sum) / double(count) + 0.5, 255.0));
    }

    void Collect(const Node* node, std::vector<RGBQuad>& out) const
    {
        if (node == nullptr || out.size() >= limit)
            return;
        if (node->leaf) {
            out.push_back(RGBQuad{Mean(node->blue, node->count), Mean(node->green, node->count),
                                  Mean(node->red, node->count), 0});
            return;
        }
        for (const auto& child : node->children)
            Collect(child.get(), out);
    }

    std::unique_ptr<Node> root;
    std::vector<Node*> reducible[8];
    unsigned leaves = 0;
    unsigned limit;
    unsigned bits;
};

}  // namespace

// Photograph-like frames (smooth ramps with noise, so that neighbours share leaves in runs and
// the tree merges all the time), pure noise and flat runs; widths whose rows end on every byte
// of a four-byte word, because the fast feed reads pixels four bytes at a time.
TEST(Quantizer, FeedMatchesThePlainOctreeOnTrueColourFrames)
{
    std::mt19937 random(11);
    struct Case {
        int width, height;
        unsigned limit, bits;
        int noise;  // 0: flat stripes, 256: pure noise
    };
    for (const Case& c : {Case{1, 50, 256, 7, 256}, Case{2, 33, 256, 7, 40}, Case{3, 40, 256, 7, 8},
                          Case{5, 31, 64, 7, 256}, Case{101, 67, 256, 7, 12}, Case{257, 40, 256, 8, 6},
                          Case{96, 64, 16, 5, 30}, Case{64, 64, 256, 7, 0}, Case{320, 240, 256, 7, 16},
                          // Noise into 16 leaves merges near the root all the time; leaves at
                          // level 2 and 3 end walks before or at the node a walk starts from.
                          Case{80, 60, 16, 7, 256}, Case{80, 60, 16, 2, 256}, Case{80, 60, 16, 3, 256}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " limit " << c.limit << " bits " << c.bits
                                        << " noise " << c.noise);
        std::vector<Rgb> pixels(size_t(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                auto channel = [&](int base) {
                    const int jitter = c.noise == 0 ? 0 : int(random() % unsigned(c.noise)) - c.noise / 2;
                    return uint8_t(std::clamp(base + jitter, 0, 255));
                };
                pixels[size_t(y) * c.width + x] =
                    c.noise == 256 ? Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())}
                                   : Rgb{channel(x * 255 / c.width), channel(y * 255 / c.height), channel((x + y) % 7 * 30)};
            }
        CRaster image;
        MakeTrueColour(image, c.width, c.height, pixels);

        PlainOctree plain(c.limit, c.bits);
        for (const Rgb& p : pixels)
            plain.Add(p.red, p.green, p.blue);
        CQuantizer quantizer(c.limit, c.bits);
        ASSERT_TRUE(quantizer.FeedImage(image.PixelBlock()));

        const std::vector<RGBQuad> expected = plain.Palette();
        std::array<RGBQuad, 256> table = ZeroTable();
        quantizer.ExportPalette(table.data());
        ASSERT_EQ(std::min<size_t>(quantizer.LeafCount(), c.limit), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE(table[i] == expected[i]) << "entry " << i;
    }
}
