#include <gtest/gtest.h>

#include <vector>

#include "gif/QualityEncoder.h"
#include "pipeline/FrameChangeMeasure.h"

namespace {

ChangeGrid FlatGrid(int width, int height, RgbColour colour, bool exactColours = false)
{
    RgbPicture picture{width, height, std::vector<RgbColour>(static_cast<size_t>(width) * static_cast<size_t>(height), colour)};
    return MakeChangeGrid(picture, 1, exactColours);
}

std::vector<double> CostsOf(const std::vector<ChangeGrid>& frames, const QualityLevelParams& params)
{
    std::vector<const ChangeGrid*> pointers;
    for (const ChangeGrid& frame : frames)
        pointers.push_back(&frame);
    return DrawCosts(pointers, params);
}

}  // namespace

// A cell stays until it leaves the keep tolerance of the colour it was last drawn for, not of its
// predecessor's: a slow drift is drawn again every few frames, as the encoder does.
TEST(FrameChangeMeasure, ASlowDriftIsDrawnAgainOnceItLeavesTheToleranceOfWhatWasDrawn)
{
    const QualityLevelParams params = ParamsForLevel(50);  // keeps 7.5 levels in every channel
    std::vector<ChangeGrid> frames;
    for (int i = 0; i < 7; ++i) {
        const uint8_t level = static_cast<uint8_t>(100 + 3 * i);
        frames.push_back(FlatGrid(8, 4, RgbColour{level, level, level}));
    }
    const std::vector<double> costs = CostsOf(frames, params);
    const double whole = 32 * ContentBitsPerCell(frames[0], params);
    // Drawn for 100: 103 and 106 stay, 109 is drawn; then 112 and 115 stay, 118 is drawn.
    const std::vector<double> expected{0, 0, 0, whole, 0, 0, whole};
    EXPECT_EQ(costs, expected);
}

// Frames of at most 256 colours are mapped exactly and kept by the tighter exact tolerance.
TEST(FrameChangeMeasure, FewColourFramesUseTheExactTolerance)
{
    const QualityLevelParams params = ParamsForLevel(80);  // keeps 3 levels; exact colours 1.5
    const struct {
        bool exactColours;
        int step;
        bool drawn;
    } cases[] = {{false, 2, false}, {false, 4, true}, {true, 1, false}, {true, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + (c.exactColours ? " exact" : ""));
        const uint8_t next = static_cast<uint8_t>(90 + c.step);
        const std::vector<ChangeGrid> frames{FlatGrid(4, 4, RgbColour{90, 90, 90}, c.exactColours),
                                             FlatGrid(4, 4, RgbColour{next, next, next}, c.exactColours)};
        EXPECT_EQ(CostsOf(frames, params)[1] > 0, c.drawn);
    }
}

// A flat frame takes the least bits a cell; texture takes more, and a lower level, whose LZW lets
// larger steps pass, counts the same texture as fewer bits.
TEST(FrameChangeMeasure, ContentBitsFollowTextureAndLevel)
{
    RgbPicture grain{64, 8, {}};
    uint32_t seed = 12345;
    for (int i = 0; i < 64 * 8; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint8_t v = static_cast<uint8_t>(96 + (seed >> 16) % 64);
        grain.pixels.push_back(RgbColour{v, v, v});
    }
    const ChangeGrid textured = MakeChangeGrid(grain, 1, false);
    const ChangeGrid flat = FlatGrid(64, 8, RgbColour{10, 20, 30});
    EXPECT_DOUBLE_EQ(ContentBitsPerCell(flat, ParamsForLevel(100)), 0.5);
    EXPECT_GT(ContentBitsPerCell(textured, ParamsForLevel(100)), 3.0);
    EXPECT_LT(ContentBitsPerCell(textured, ParamsForLevel(30)), ContentBitsPerCell(textured, ParamsForLevel(100)));
}

TEST(FrameChangeMeasure, GridTakesEveryStepthPixel)
{
    RgbPicture picture{5, 3, {}};
    for (int i = 0; i < 15; ++i)
        picture.pixels.push_back(RgbColour{static_cast<uint8_t>(i), 0, 0});
    const ChangeGrid grid = MakeChangeGrid(picture, 2, false);
    ASSERT_EQ(grid.width, 3);
    ASSERT_EQ(grid.height, 2);
    std::vector<int> reds;
    for (const RgbColour& c : grid.cells)
        reds.push_back(c.r);
    EXPECT_EQ(reds, (std::vector<int>{0, 2, 4, 10, 12, 14}));
    EXPECT_EQ(ChangeGridStep(64, 48), 1);
    EXPECT_EQ(ChangeGridStep(480, 270), 2);
    EXPECT_EQ(ChangeGridStep(1920, 1080), 8);
}

// Runs go where the cost is; each ends on the frame where the running cost passes its mark.
TEST(FrameChangeMeasure, RunsStartWhereTheCostIs)
{
    const struct {
        const char* name;
        std::vector<double> costs;
        int runs;
        std::vector<int> starts;
    } cases[] = {
        {"even cost", {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, {1, 5, 9}},
        // A burst at frames 8-10 of an otherwise quiet animation takes every run.
        {"a burst", {0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 10, 10, 10, 0.1, 0.1, 0.1}, 3, {7, 9, 11}},
        // Runs that would overlap move on; one that would pass the end is dropped.
        {"all at the end", {0, 0, 0, 0, 0, 0, 0, 5}, 3, {6}},
        {"nothing changes", {0, 0, 0, 0, 0}, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunStartsByCost(c.costs, c.runs, 2), c.starts);
    }
}
