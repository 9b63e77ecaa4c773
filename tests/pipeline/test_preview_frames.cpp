#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pipeline/AlphaTestLists.h"
#include "pipeline/MakeAnimation.h"
#include "pipeline/PreviewFrames.h"
#include "pipeline/PreviewTestLists.h"
#include "support/NumberedClip.h"

using qualitytest::Content;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

AnimationSettings SettingsForList()
{
    AnimationSettings settings;
    settings.outputWidth = kWidth;
    settings.outputHeight = kHeight;
    return settings;
}

MakeOptions OptionsForLevel(int level)
{
    MakeOptions options;
    options.quality.level = level;
    return options;
}

// Waits up to ten seconds for frame `index`.
std::shared_ptr<const PreviewFrame> WaitForFrame(const CPreviewFrames& preview, int index)
{
    for (int tries = 0; tries < 2000; ++tries) {
        if (auto frame = preview.Frame(index))
            return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// What a viewer of the made file shows, one frame per entry.
std::vector<qualitytest::ShownFrame> ShownByMadeFile(const TempFolder& folder, const std::vector<ImageEntry>& entries,
                                                     const MakeOptions& options)
{
    const std::string target = (folder / "made.gif").string();
    const MakeResult made = MakeAnimationFile(entries, SettingsForList(), target, {}, options);
    EXPECT_TRUE(made.ok) << made.reason;
    return qualitytest::ComposeWithGiflib(ReadFileBytes(target));
}

// Waits for every frame of the preview and checks that each is the picture and the delay a viewer
// of the made file shows there. Returns the frames for the checks a case adds.
std::vector<std::shared_ptr<const PreviewFrame>> ExpectEachFrameAsShown(const CPreviewFrames& preview,
                                                                      const std::vector<qualitytest::ShownFrame>& viewer)
{
    std::vector<std::shared_ptr<const PreviewFrame>> made;
    EXPECT_EQ(preview.FrameCount(), static_cast<int>(viewer.size()));
    for (int i = 0; i < std::min(preview.FrameCount(), static_cast<int>(viewer.size())); ++i) {
        SCOPED_TRACE(i);
        auto frame = WaitForFrame(preview, i);
        if (!frame) {
            ADD_FAILURE() << "frame " << i << " never came";
            return made;
        }
        const qualitytest::ShownFrame& shown = viewer[static_cast<size_t>(i)];
        EXPECT_TRUE(frame->ok) << frame->failedPath << ": " << frame->reason;
        EXPECT_EQ(frame->delay, shown.delay);
        EXPECT_EQ(frame->shown.width, shown.picture.width);
        EXPECT_EQ(frame->shown.height, shown.picture.height);
        EXPECT_TRUE(frame->shown.pixels == shown.picture.pixels);
        made.push_back(std::move(frame));
    }
    return made;
}

struct RoadCase {
    int level;
    Content content;
    ShapeOptions::Order order = ShapeOptions::Order::Forward;
};

}  // namespace

// Every frame of the preview is the picture the made file shows at that frame, to the pixel, for
// the exact road (own palette per frame) and the quality road (shared palettes, kept pixels,
// lossy strings drawn over the previous frame), with the entry's own delay.
TEST(PreviewFrames, EachFrameIsWhatTheMadeFileShows)
{
    const RoadCase cases[] = {{0, Content::Noise},
                              {0, Content::Shapes},
                              {100, Content::Shapes},
                              {60, Content::Gradient},
                              {30, Content::Noise},
                              {30, Content::Shapes},
                              {0, Content::Shapes, ShapeOptions::Order::Reverse},
                              {70, Content::Shapes, ShapeOptions::Order::PingPong}};
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(std::string("level ") + std::to_string(c.level) + ", " + qualitytest::ContentName(c.content) +
                     ", order " + std::to_string(static_cast<int>(c.order)));
        TempFolder folder;
        const auto entries = previewtest::WriteList(folder, c.content, 7, kWidth, kHeight);
        MakeOptions options = OptionsForLevel(c.level);
        options.shape.order = c.order;
        const auto viewer = ShownByMadeFile(folder, entries, options);
        const FrameSequence sequence = ShapeFrameSequence(entries, SettingsForList(), options.shape);
        ASSERT_EQ(viewer.size(), sequence.frames.size());

        CPreviewFrames preview(entries, SettingsForList(), options);
        preview.Start();
        for (const auto& frame : ExpectEachFrameAsShown(preview, viewer)) {
            const int i = frame->index;
            SCOPED_TRACE(i);
            EXPECT_NE(frame->madeOn, std::this_thread::get_id());
            if (c.order == ShapeOptions::Order::Forward) {
                EXPECT_EQ(frame->delay, entries[static_cast<size_t>(i)].displayTime);
            }
            EXPECT_EQ(frame->shown.width, kWidth);
            EXPECT_EQ(frame->shown.height, kHeight);
            // The original is the source before any palette.
            const int entry = sequence.frames[static_cast<size_t>(i)].entry;
            EXPECT_TRUE(frame->original.pixels == qualitytest::MakePicture(c.content, kWidth, kHeight, entry).pixels);
        }
        EXPECT_TRUE(preview.AllMade());
    }
}

// Pictures with alpha: the preview flattens them as the make does, blended over the background
// and with see-through pixels kept, on both roads; a pixel that turns see-through shows nothing,
// as it does once the make has disposed of the frame before.
TEST(PreviewFrames, TransparencyAndTheBlendShowAsInTheMadeFile)
{
    TempFolder folder;
    const auto entries = alphatest::WriteAlphaList(folder, 5, kWidth, kHeight);
    for (const bool transparent : {false, true})
        for (const int level : {0, 80}) {
            SCOPED_TRACE(std::string(transparent ? "transparent" : "blended") + ", level " + std::to_string(level));
            MakeOptions options = OptionsForLevel(level);
            options.transparent = transparent;
            options.blendBackground = true;
            options.background = 0x3366CC;
            const auto viewer = ShownByMadeFile(folder, entries, options);
            ASSERT_EQ(viewer.size(), entries.size());
            CPreviewFrames preview(entries, SettingsForList(), options);
            preview.Start();
            ExpectEachFrameAsShown(preview, viewer);
        }
}

// One entry's picture as made: the first frame of that entry in the shaped order, what the made
// file shows there (on the quality road drawn over the frames before it); no frame after it is
// made, and an entry the step leaves out is answered with -1 and no frame.
TEST(PreviewFrames, OneEntryAsMadeIsItsFirstFrameInTheFile)
{
    struct Case {
        int level;
        ShapeOptions::Order order;
        int step;
        int entry;
        int wantedFrame;  // -1: the entry gives no frame
    };
    const Case cases[] = {{0, ShapeOptions::Order::Forward, 1, 3, 3},
                          {50, ShapeOptions::Order::Forward, 1, 3, 3},
                          {50, ShapeOptions::Order::Reverse, 1, 4, 1},
                          {0, ShapeOptions::Order::Forward, 2, 4, 2},
                          {0, ShapeOptions::Order::Forward, 2, 3, -1}};
    TempFolder folder;
    const auto entries = previewtest::WriteList(folder, Content::Shapes, 6, kWidth, kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("level ") + std::to_string(c.level) + ", order " + std::to_string(static_cast<int>(c.order)) +
                     ", step " + std::to_string(c.step) + ", entry " + std::to_string(c.entry));
        MakeOptions options = OptionsForLevel(c.level);
        options.shape.order = c.order;
        options.shape.step = c.step;
        std::atomic<int> answered{-2};
        CPreviewFrames preview(entries, SettingsForList(), options);
        preview.MakeOnlyFirstFrameOf(c.entry);
        preview.onFrameReady = [&](int index) {
            if (index < 0 || index == preview.WantedFrame())
                answered = index;
        };
        preview.Start();
        for (int tries = 0; tries < 2000 && answered.load() == -2; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(answered.load(), c.wantedFrame);
        EXPECT_EQ(preview.WantedFrame(), c.wantedFrame);
        if (c.wantedFrame < 0)
            continue;
        const auto viewer = ShownByMadeFile(folder, entries, options);
        const auto frame = preview.Frame(c.wantedFrame);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->ok) << frame->reason;
        EXPECT_TRUE(frame->shown.pixels == viewer[static_cast<size_t>(c.wantedFrame)].picture.pixels);
        for (int i = c.wantedFrame + 1; i < preview.FrameCount(); ++i)
            EXPECT_FALSE(preview.Frame(i)) << i;
        preview.RequestStop();
        for (int tries = 0; tries < 2000 && !preview.Finished(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(preview.Finished());
    }
}

// With room for two frames only, frames are kept just ahead of the playhead and the animation
// still plays whole, twice round; the quality road starts again from the first frame to draw
// the second play.
TEST(PreviewFrames, ASmallMemoryBudgetKeepsAWindowAheadOfThePlayhead)
{
    for (int level : {0, 40}) {
        SCOPED_TRACE(level);
        TempFolder folder;
        const auto entries = previewtest::WriteList(folder, Content::Shapes, 6, kWidth, kHeight);
        const MakeOptions options = OptionsForLevel(level);
        const auto viewer = ShownByMadeFile(folder, entries, options);
        ASSERT_EQ(viewer.size(), entries.size());

        CPreviewFrames preview(entries, SettingsForList(), options, kWidth * kHeight * 6 * 2);
        preview.Start();
        for (int step = 0; step < 2 * preview.FrameCount(); ++step) {
            const int index = step % preview.FrameCount();
            SCOPED_TRACE(step);
            preview.SetPlayhead(index);
            const auto frame = WaitForFrame(preview, index);
            ASSERT_TRUE(frame);
            EXPECT_TRUE(frame->shown.pixels == viewer[static_cast<size_t>(index)].picture.pixels);
            int kept = 0;
            for (int i = 0; i < preview.FrameCount(); ++i)
                kept += preview.Frame(i) ? 1 : 0;
            EXPECT_LE(kept, 2);
        }
    }
}

// With room for two frames, a playhead moved back to a frame that was dropped gets that frame made
// again, although the pass that made it has gone on and waits for the playhead to come near.
TEST(PreviewFrames, APlayheadMovedBackToADroppedFrameGetsItAgain)
{
    TempFolder folder;
    const auto entries = previewtest::WriteList(folder, Content::Shapes, 6, kWidth, kHeight);
    for (int level : {0, 40}) {
        SCOPED_TRACE(level);
        const MakeOptions options = OptionsForLevel(level);
        const auto viewer = ShownByMadeFile(folder, entries, options);
        ASSERT_EQ(viewer.size(), entries.size());

        CPreviewFrames preview(entries, SettingsForList(), options, kWidth * kHeight * 6 * 2);
        preview.Start();
        ASSERT_TRUE(WaitForFrame(preview, 1));
        // Frame 0 falls out of the window; the pass makes frame 2 and waits with frame 3.
        preview.SetPlayhead(1);
        ASSERT_TRUE(WaitForFrame(preview, 2));
        preview.SetPlayhead(0);
        const auto frame = WaitForFrame(preview, 0);
        ASSERT_TRUE(frame) << "frame 0 was not made again";
        EXPECT_TRUE(frame->shown.pixels == viewer[0].picture.pixels);
    }
}

// A file that cannot be read gives a frame that says which and why; the frames around it come.
TEST(PreviewFrames, AnUnreadableEntryNamesItsFileAndTheOthersStillCome)
{
    TempFolder folder;
    auto entries = previewtest::WriteList(folder, Content::Shapes, 3, kWidth, kHeight);
    entries[1].fileName = "missing.bmp";
    for (int level : {0, 80}) {
        SCOPED_TRACE(level);
        CPreviewFrames preview(entries, SettingsForList(), OptionsForLevel(level));
        preview.Start();
        const auto bad = WaitForFrame(preview, 1);
        ASSERT_TRUE(bad);
        EXPECT_FALSE(bad->ok);
        EXPECT_EQ(bad->failedPath, entries[1].FullPath());
        EXPECT_FALSE(bad->reason.empty());
        for (int i : {0, 2}) {
            const auto good = WaitForFrame(preview, i);
            ASSERT_TRUE(good);
            EXPECT_TRUE(good->ok) << good->reason;
        }
    }
}

// Stopping while frames are being made returns promptly and makes nothing more.
TEST(PreviewFrames, StopEndsTheWorkers)
{
    TempFolder folder;
    const auto entries = previewtest::WriteList(folder, Content::Noise, 40, kWidth, kHeight);
    std::atomic<int> ready{0};
    {
        CPreviewFrames preview(entries, SettingsForList(), OptionsForLevel(50), kWidth * kHeight * 6 * 3);
        preview.onFrameReady = [&](int) { ++ready; };
        preview.Start();
        WaitForFrame(preview, 0);
        preview.Stop();
        const int atStop = ready.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ready.load(), atStop);
        // Three frames fit the budget and the playhead stayed at 0: no more were kept.
        EXPECT_LE(atStop, 3);
    }
}

// A clip plays as the make reads it: its frames among the pictures, each what the made file shows,
// on both roads and backwards too. The frames are known once the worker has probed the clip.
TEST(PreviewFrames, AClipPlaysItsFramesAsTheMadeFileShowsThem)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder folder;
    testsupport::MakeNumberedClip(folder / "numbered.mp4", {20, kWidth, kHeight, "30", {}, {}});
    auto entries = previewtest::WriteList(folder, Content::Shapes, 2, kWidth, kHeight);
    ImageEntry clip{folder.Path().string() + "/", "numbered.mp4"};
    clip.clip = ClipRange{};
    std::string reason;
    ASSERT_TRUE(ParseRateText("10", clip.clip->rate, reason)) << reason;
    entries.insert(entries.begin() + 1, clip);
    const RoadCase cases[] = {{0, Content::Shapes}, {70, Content::Shapes}, {40, Content::Shapes, ShapeOptions::Order::Reverse}};
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(std::string("level ") + std::to_string(c.level) + ", order " + std::to_string(static_cast<int>(c.order)));
        MakeOptions options = OptionsForLevel(c.level);
        options.shape.order = c.order;
        const auto viewer = ShownByMadeFile(folder, entries, options);
        // 0.67 s of the clip at 10 a second between the two pictures.
        ASSERT_EQ(viewer.size(), 2u + 7u);
        CPreviewFrames preview(entries, SettingsForList(), options);
        preview.Start();
        ASSERT_TRUE(WaitForFrame(preview, 0));
        ExpectEachFrameAsShown(preview, viewer);
    }
}

// Where the order goes back through a clip, the frames asked for next are read in one go, at most
// as many as the room holds; forwards, and across another entry, the clip is read as it plays.
TEST(PreviewFrames, BackwardStretchesOfAClipAreReadInOneGo)
{
    FrameSequence sequence;
    // Entry 1 is a clip of four frames between pictures 0 and 2, played there and back.
    const std::pair<int, int> frames[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 2}, {1, 1}, {2, 0}, {1, 3}, {1, 0}};
    for (const auto& [entry, frameOfEntry] : frames)
        sequence.frames.push_back(SequenceFrame{entry, frameOfEntry, 10});
    struct Case {
        int index;
        int room;
        std::vector<int> block;
    };
    const Case cases[] = {{1, 8, {0}},      {3, 8, {2}},    {4, 8, {3, 2, 1}}, {4, 2, {3, 2}},
                          {5, 8, {2, 1}},  {7, 8, {0}},    {8, 8, {3, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(BackwardClipBlock(sequence, c.index, c.room), c.block);
    }
}

// A clip that cannot be read gives one frame that names it and says why.
TEST(PreviewFrames, AnUnreadableClipIsNamed)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder folder;
    testsupport::WriteFileBytes(folder / "garbage.mp4", std::vector<uint8_t>(5000, 0x5a));
    auto entries = previewtest::WriteList(folder, Content::Shapes, 2, kWidth, kHeight);
    ImageEntry clip{folder.Path().string() + "/", "garbage.mp4"};
    clip.clip = ClipRange{};
    entries.push_back(clip);
    CPreviewFrames preview(entries, SettingsForList(), OptionsForLevel(0));
    preview.Start();
    const auto frame = WaitForFrame(preview, 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(preview.FrameCount(), 1);
    EXPECT_FALSE(frame->ok);
    EXPECT_EQ(frame->failedPath, clip.FullPath());
    EXPECT_FALSE(frame->reason.empty());
}
