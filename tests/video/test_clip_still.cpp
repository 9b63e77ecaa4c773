#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/NumberedClip.h"
#include "support/TestSupport.h"
#include "video/ClipStill.h"

namespace fs = std::filesystem;

// The still of a time is the frame on screen then: the last frame that started at or before it,
// also between two frames and inside the last one.
TEST(ClipStill, ShowsTheFrameOnScreenAtTheTime)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    testsupport::TempFolder tmp;
    const fs::path clip = tmp.Path() / "numbered.mp4";
    testsupport::ClipShape shape;
    shape.frames = 20;
    shape.rate = "10";
    testsupport::MakeNumberedClip(clip, shape);
    ClipProbe probe;
    ClipFailure failure;
    ASSERT_TRUE(ProbeClip(clip.string(), probe, failure)) << failure.reason;

    const struct {
        ClipMicroseconds at;
        int frame;
    } cases[] = {{0, 0},       {50000, 0},   {100000, 1},  {150000, 1},  {700000, 7},
                 {741667, 7},  {990000, 9},  {1000000, 10}, {1950000, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.at) + " us");
        ClipStill still;
        ASSERT_TRUE(ReadClipStill(clip.string(), probe, c.at, 32, 24, still, failure)) << failure.reason;
        ASSERT_EQ(still.width, 32);
        ASSERT_EQ(still.height, 24);
        const size_t middle = (static_cast<size_t>(12) * 32 + 16) * 3;
        const RgbColour colour{still.rgb[middle], still.rgb[middle + 1], still.rgb[middle + 2]};
        EXPECT_EQ(testsupport::FrameOfColour(colour), c.frame);
    }
}
