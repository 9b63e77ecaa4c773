#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "pipeline/ClipFrames.h"
#include "pipeline/FrameSequence.h"
#include "pipeline/MakeAnimation.h"
#include "support/CountingProgram.h"
#include "support/NumberedClip.h"
#include "support/TestSupport.h"

using testsupport::CountingProgram;
using testsupport::FrameOfColour;
using testsupport::PathOverride;
using testsupport::TempFolder;

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kClipFrames = 12;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;

// The clip number a taken frame shows, from its middle pixel (kept blue first, as a BMP).
int NumberShown(const CRaster& frame)
{
    const uint8_t* pixel = frame.RowFromTop(frame.Height() / 2) + 3 * (frame.Width() / 2);
    return FrameOfColour(RgbColour{pixel[2], pixel[1], pixel[0]});
}

// A numbered clip of `frames` frames at 30 per second written into `folder`, as the list's one entry.
std::vector<ImageEntry> NumberedClipList(const TempFolder& folder, const std::string& name, int frames)
{
    testsupport::MakeNumberedClip(folder / name, {frames, kWidth, kHeight, "30", {}, {}});
    ImageEntry clip{folder.Path().string() + "/", name};
    clip.clip = ClipRange{};
    std::string reason;
    EXPECT_TRUE(ParseRateText("30", clip.clip->rate, reason)) << reason;
    return {clip};
}

AnimationSettings OutputSize()
{
    AnimationSettings settings;
    settings.outputWidth = kWidth;
    settings.outputHeight = kHeight;
    return settings;
}

}  // namespace

// Backwards, a clip is decoded once for each stretch the room for held frames allows, not once a
// frame, and every frame still comes out as the sequence asks for it.
TEST(ClipFrameSource, BackwardStretchesAreDecodedOnceEachWithinTheirRoom)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder folder;
    const std::vector<ImageEntry> entries = NumberedClipList(folder, "numbered.mp4", kClipFrames);
    const AnimationSettings settings = OutputSize();

    struct Case {
        ShapeOptions::Order order;
        std::size_t room;
        int decodes;
    };
    const Case cases[] = {
        {ShapeOptions::Order::Reverse, kBackwardClipBytes, 1},
        // 11..7, 6..2, then 1 and 0.
        {ShapeOptions::Order::Reverse, 5 * kFrameBytes, 3},
        // Two frames at least: six stretches.
        {ShapeOptions::Order::Reverse, 1, 6},
        // Forwards as it plays, then the way back in one stretch.
        {ShapeOptions::Order::PingPong, kBackwardClipBytes, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.order)) + ", room " + std::to_string(c.room));
        MakeOptions options;
        options.shape.order = c.order;
        PreparedClips clips;
        MakeResult failure;
        ASSERT_TRUE(PrepareClips(entries, settings, options, clips, failure)) << failure.reason;
        const FrameSequence sequence = ShapeFrameSequence(entries, settings, options.shape, &clips);
        ASSERT_GE(sequence.frames.size(), static_cast<size_t>(kClipFrames));

        const CountingProgram counting(folder / ("counting" + std::to_string(&c - cases)), "ffmpeg");
        const PathOverride countingFirst(counting.bin + ":" + std::getenv("PATH"));
        CClipFrameSource source(entries, sequence, {}, c.room);
        for (size_t i = 0; i < sequence.frames.size(); ++i) {
            SCOPED_TRACE(i);
            AcquiredFrame acquired;
            source.Acquire(static_cast<int>(i), acquired);
            ASSERT_TRUE(acquired.fromClip);
            ASSERT_EQ(acquired.error, "");
            EXPECT_EQ(NumberShown(acquired.picture), sequence.frames[i].frameOfEntry);
        }
        EXPECT_EQ(counting.Runs(), c.decodes);
    }
}

// A stretch longer than ffmpeg's expressions can name frame by frame is still read in one decode,
// whole or every other frame.
TEST(ClipFrameSource, ALongBackwardStretchIsReadInOneDecode)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder folder;
    constexpr int kLongClipFrames = 240;
    const std::vector<ImageEntry> entries = NumberedClipList(folder, "long.mp4", kLongClipFrames);
    const AnimationSettings settings = OutputSize();
    for (const int step : {1, 2}) {
        SCOPED_TRACE(step);
        MakeOptions options;
        options.shape.order = ShapeOptions::Order::Reverse;
        options.shape.step = step;
        PreparedClips clips;
        MakeResult failure;
        ASSERT_TRUE(PrepareClips(entries, settings, options, clips, failure)) << failure.reason;
        const FrameSequence sequence = ShapeFrameSequence(entries, settings, options.shape, &clips);
        ASSERT_EQ(sequence.frames.size(), static_cast<size_t>(kLongClipFrames / step));

        const CountingProgram counting(folder / ("counting" + std::to_string(step)), "ffmpeg");
        const PathOverride countingFirst(counting.bin + ":" + std::getenv("PATH"));
        CClipFrameSource source(entries, sequence, {});
        for (size_t i = 0; i < sequence.frames.size(); ++i) {
            SCOPED_TRACE(i);
            AcquiredFrame acquired;
            source.Acquire(static_cast<int>(i), acquired);
            ASSERT_EQ(acquired.error, "");
            ASSERT_EQ(NumberShown(acquired.picture), sequence.frames[i].frameOfEntry);
        }
        EXPECT_EQ(counting.Runs(), 1);
    }
}

// The frames picked from a decode, as the runs ffmpeg is asked for: at most the number allowed,
// joining the runs closest together.
TEST(ClipFrameSource, PickedFramesBecomeFewRuns)
{
    using Runs = std::vector<std::pair<int, int>>;
    struct Case {
        std::vector<int> frames;
        size_t mostRuns;
        Runs runs;
    };
    const Case cases[] = {
        {{3}, 4, {{3, 3}}},
        {{0, 1, 2, 5, 6, 9}, 4, {{0, 2}, {5, 6}, {9, 9}}},
        {{0, 1, 2, 5, 6, 10}, 2, {{0, 6}, {10, 10}}},
        {{0, 10, 12, 30, 31}, 2, {{0, 12}, {30, 31}}},
        {{0, 2, 4, 6}, 1, {{0, 6}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameRuns(c.frames, c.mostRuns), c.runs);
}
