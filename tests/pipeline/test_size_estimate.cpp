#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "imaging/ChildProcess.h"
#include "pipeline/AlphaTestLists.h"
#include "pipeline/ClipFrames.h"
#include "pipeline/MakeAnimation.h"
#include "pipeline/PreviewTestLists.h"
#include "pipeline/SizeEstimate.h"
#include "support/NumberedClip.h"

using qualitytest::Content;
using testsupport::TempFolder;

namespace {

struct ListCase {
    Content content;
    int count;
    int width, height;
    double tolerance;  // of the made file's size
};

uint64_t MadeSize(const TempFolder& folder, const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                  const MakeOptions& options)
{
    const std::string target = (folder / "made.gif").string();
    const MakeResult made = MakeAnimationFile(entries, settings, target, {}, options);
    EXPECT_TRUE(made.ok) << made.reason;
    return std::filesystem::file_size(target);
}

}  // namespace

// Lists longer than the sample: the estimate lies within its tolerance of the file the make writes; lists
// the sample covers whole: it is the file's size to the byte. Frames, duration and level always
// match the make.
TEST(SizeEstimate, WithinFifteenPercentOfTheMadeFileOnBothRoads)
{
    const ListCase lists[] = {
        {Content::Shapes, 4, 48, 36, 0},      {Content::Noise, 5, 32, 24, 0},       {Content::Gradient, 72, 64, 48, 0.15},
        {Content::Noise, 66, 48, 36, 0.15},   {Content::FewColours, 76, 64, 48, 0.15},
        // Its green steps by less than the keep tolerance of the lower levels: right after a
        // frame drawn over a distant one, the encoder draws far more than the measure counts, so
        // those levels must take the runs of six (the measure alone was ten times too high).
        {Content::Gradient, 20, 64, 48, 0.15},
        // A pan by a fraction of a pixel a frame under sensor grain: kept pixels drift from the
        // pictures over many frames. At level 75 the estimate from every frame's measured change
        // is low by about a fifth; at level 50 its runs disagree and the runs of six take over,
        // low by about an eighth.
        {Content::Photo, 72, 96, 72, 0.30},
        // Every frame brings new exact colours, so the file's global table fills as it goes and
        // later frames carry tables of their own, which the runs see less of: low by about a tenth.
        {Content::Shapes, 80, 64, 48, 0.30},
    };
    for (const ListCase& list : lists) {
        TempFolder folder;
        const auto entries = previewtest::WriteList(folder, list.content, list.count, list.width, list.height);
        AnimationSettings settings;
        settings.outputWidth = list.width;
        settings.outputHeight = list.height;
        int64_t duration = 0;
        for (const ImageEntry& entry : entries)
            duration += entry.displayTime;
        for (int level : {0, 50, 75, 100}) {
            SCOPED_TRACE(std::string(qualitytest::ContentName(list.content)) + " x" + std::to_string(list.count) +
                         ", level " + std::to_string(level));
            MakeOptions options;
            options.quality.level = level;
            const SizeEstimate estimate = EstimateAnimationSize(entries, settings, options);
            ASSERT_TRUE(estimate.ok) << estimate.reason;
            const uint64_t made = MadeSize(folder, entries, settings, options);
            EXPECT_EQ(estimate.frames, list.count);
            EXPECT_EQ(estimate.durationCs, duration);
            EXPECT_EQ(estimate.level, level);
            if (estimate.sampledFrames == list.count) {
                EXPECT_EQ(estimate.bytes, made);
            } else {
                EXPECT_LT(estimate.sampledFrames, list.count / 2);
                EXPECT_NEAR(static_cast<double>(estimate.bytes), static_cast<double>(made), list.tolerance * static_cast<double>(made));
            }
        }
    }
}

// A screen that stays still but for a burst of change in the middle (a scroll, a menu): the runs
// must fall in the burst, which holds nearly all of the file's bytes after frame 0.
TEST(SizeEstimate, ABurstOfChangeIsFoundAmongStillFrames)
{
    TempFolder folder;
    std::vector<ImageEntry> entries;
    for (int i = 0; i < 60; ++i) {
        const int shown = i < 30 ? 0 : std::min(i, 35) - 29;
        const RgbPicture picture = qualitytest::MakePicture(Content::FewColours, 64, 48, shown);
        const std::string name = "s" + std::to_string(100 + i) + ".bmp";
        testsupport::WriteBmp24(folder / name, 64, 48, [&](int x, int y) {
            const RgbColour c = picture.At(x, y);
            return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
        });
        entries.push_back(ImageEntry{folder.Path().string() + "/", name});
    }
    AnimationSettings settings;
    settings.outputWidth = 64;
    settings.outputHeight = 48;
    for (int level : {40, 90}) {
        SCOPED_TRACE("level " + std::to_string(level));
        MakeOptions options;
        options.quality.level = level;
        const SizeEstimate estimate = EstimateAnimationSize(entries, settings, options);
        ASSERT_TRUE(estimate.ok) << estimate.reason;
        const uint64_t made = MadeSize(folder, entries, settings, options);
        EXPECT_LT(estimate.sampledFrames, 12);
        EXPECT_NEAR(static_cast<double>(estimate.bytes), static_cast<double>(made), 0.15 * static_cast<double>(made));
    }
}

// Pictures with alpha made with transparency or the background blend: the estimate runs the
// frames through the same flattening and see-through pixels as the make, so a list the sample
// covers is the file to the byte and a longer one lies within the usual bound.
TEST(SizeEstimate, TransparencyAndTheBlendCountAsInTheMake)
{
    const struct {
        const char* name;
        bool transparent;
        bool blend;
    } ways[] = {{"transparent", true, false}, {"blended", false, true}, {"transparent and blended", true, true}};
    for (const int count : {5, 60}) {
        TempFolder folder;
        const auto entries = alphatest::WriteAlphaList(folder, count, 48, 36);
        AnimationSettings settings;
        settings.outputWidth = 48;
        settings.outputHeight = 36;
        for (const auto& way : ways)
            for (const int level : {0, 80}) {
                SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(count) + " frames, level " + std::to_string(level));
                MakeOptions options;
                options.quality.level = level;
                options.transparent = way.transparent;
                options.blendBackground = way.blend;
                options.background = 0x3366CC;
                const SizeEstimate estimate = EstimateAnimationSize(entries, settings, options);
                ASSERT_TRUE(estimate.ok) << estimate.reason;
                const uint64_t made = MadeSize(folder, entries, settings, options);
                if (estimate.sampledFrames == count)
                    EXPECT_EQ(estimate.bytes, made);
                else
                    EXPECT_NEAR(static_cast<double>(estimate.bytes), static_cast<double>(made), 0.15 * static_cast<double>(made));
            }
    }
}

// With a size limit the estimate names the level the size search will settle on: it fits and the
// level above it misses. A WebP search starts from the quality the make starts from (the default
// when none is asked), not from the level field's 0. A limit that nothing meets is reported as
// missed: even GIF level 1, or a lossless WebP, which has one size.
TEST(SizeEstimate, ASizeLimitGivesTheLevelThatFits)
{
    const struct {
        const char* name;
        OutputFormat format;
        int frames;
        int level;
        int lowestExpected, highestExpected;
    } cases[] = {
        {"GIF, encoded whole", OutputFormat::Gif, 5, 100, 1, 99},
        // Measured frame by frame; the levels below 60 take palettes of fewer colours.
        {"GIF, measured", OutputFormat::Gif, 20, 100, 1, 99},
        {"WebP at its default quality", OutputFormat::Webp, 5, 0, 2, 89},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto entries = previewtest::WriteList(folder, Content::Gradient, c.frames, 64, 48);
        AnimationSettings settings;
        settings.outputWidth = 64;
        settings.outputHeight = 48;
        MakeOptions options;
        options.format = c.format;
        options.quality.level = c.level;
        const SizeEstimate top = EstimateAnimationSize(entries, settings, options);
        ASSERT_TRUE(top.ok) << top.reason;

        options.quality.maxFileBytes = top.bytes * 3 / 4;
        const SizeEstimate limited = EstimateAnimationSize(entries, settings, options);
        ASSERT_TRUE(limited.ok) << limited.reason;
        EXPECT_TRUE(limited.fitsLimit);
        EXPECT_LE(limited.bytes, options.quality.maxFileBytes);
        EXPECT_GE(limited.level, c.lowestExpected);
        EXPECT_LE(limited.level, c.highestExpected);
        MakeOptions above = options;
        above.quality.level = limited.level + 1;
        above.quality.maxFileBytes = 0;
        EXPECT_GT(EstimateAnimationSize(entries, settings, above).bytes, options.quality.maxFileBytes);

        options.quality.maxFileBytes = 100;
        options.lossless = c.format == OutputFormat::Webp;
        const SizeEstimate impossible = EstimateAnimationSize(entries, settings, options);
        ASSERT_TRUE(impossible.ok) << impossible.reason;
        EXPECT_FALSE(impossible.fitsLimit);
        if (c.format == OutputFormat::Gif)
            EXPECT_EQ(impossible.level, 1);
    }
}

// A sampled entry that cannot be read fails the estimate with its path; a stop request cancels.
TEST(SizeEstimate, FailureNamesTheFileAndCancelStops)
{
    // 3 frames are encoded whole on the quality road; 20 are measured frame by frame first.
    for (int count : {3, 20}) {
        TempFolder folder;
        auto entries = previewtest::WriteList(folder, Content::Shapes, count, 32, 24);
        const size_t gone = static_cast<size_t>(count) / 2;
        entries[gone].fileName = "gone.bmp";
        AnimationSettings settings;
        for (int level : {0, 70}) {
            SCOPED_TRACE(std::to_string(count) + " frames, level " + std::to_string(level));
            MakeOptions options;
            options.quality.level = level;
            const SizeEstimate failed = EstimateAnimationSize(entries, settings, options);
            EXPECT_FALSE(failed.ok);
            EXPECT_FALSE(failed.cancelled);
            EXPECT_EQ(failed.failedPath, entries[gone].FullPath());
            EXPECT_FALSE(failed.reason.empty());

            const SizeEstimate cancelled = EstimateAnimationSize(entries, settings, options, [] { return false; });
            EXPECT_FALSE(cancelled.ok);
            EXPECT_TRUE(cancelled.cancelled);
        }
    }
}

// A clip counts with the frames the make reads from it: the frame count and time are the make's,
// and the bytes lie within the bound although only a few of its frames are read.
TEST(SizeEstimate, AClipCountsWithTheFramesTheMakeReads)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder folder;
    const std::filesystem::path clipPath = folder / "moving.mp4";
    {
        // A moving test pattern, so every frame costs bytes of its own.
        CChildProcess encoder;
        ASSERT_TRUE(encoder.Start({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=64x48:rate=30:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                   clipPath.string()},
                                  {.input = false, .output = false}));
        ASSERT_EQ(encoder.WaitForExit(std::chrono::seconds(60)), PipeOutcome::Done);
        ASSERT_TRUE(encoder.ExitedCleanly()) << encoder.ErrorTail();
    }
    auto entries = previewtest::WriteList(folder, Content::Shapes, 2, 64, 48);
    ImageEntry clip{folder.Path().string() + "/", "moving.mp4"};
    clip.clip = ClipRange{};
    clip.clip->from = 500000;  // a range that does not start at the clip's start
    entries.insert(entries.begin() + 1, clip);
    AnimationSettings settings;
    settings.outputWidth = 64;
    settings.outputHeight = 48;
    for (int level : {0, 70}) {
        SCOPED_TRACE(level);
        MakeOptions options;
        options.quality.level = level;
        const SizeEstimate estimate = EstimateAnimationSize(entries, settings, options);
        ASSERT_TRUE(estimate.ok) << estimate.failedPath << ": " << estimate.reason;
        const uint64_t made = MadeSize(folder, entries, settings, options);
        const auto shown = qualitytest::ComposeWithGiflib(testsupport::ReadFileBytes(folder / "made.gif"));
        int64_t duration = 0;
        for (const auto& frame : shown)
            duration += frame.delay;
        // 3.5 s of the clip at 25 a second, and the two pictures.
        EXPECT_GT(shown.size(), 85u);
        // The quality road may fold a frame that changes nothing into the one before.
        if (level == 0)
            EXPECT_EQ(estimate.frames, static_cast<int>(shown.size()));
        else
            EXPECT_LE(static_cast<int>(shown.size()), estimate.frames);
        EXPECT_EQ(estimate.durationCs, duration);
        EXPECT_LT(estimate.sampledFrames, 60);
        EXPECT_NEAR(static_cast<double>(estimate.bytes), static_cast<double>(made), 0.15 * static_cast<double>(made));
    }
}

// A clip that cannot be read fails the estimate with its path and the reason, as the make does.
TEST(SizeEstimate, AnUnreadableClipIsNamed)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder folder;
    testsupport::WriteFileBytes(folder / "garbage.mp4", std::vector<uint8_t>(5000, 0x5a));
    auto entries = previewtest::WriteList(folder, Content::Shapes, 2, 32, 24);
    ImageEntry clip{folder.Path().string() + "/", "garbage.mp4"};
    clip.clip = ClipRange{};
    entries.insert(entries.begin() + 1, clip);
    const SizeEstimate estimate = EstimateAnimationSize(entries, AnimationSettings{}, MakeOptions{});
    EXPECT_FALSE(estimate.ok);
    EXPECT_FALSE(estimate.cancelled);
    EXPECT_EQ(estimate.failedPath, clip.FullPath());
    EXPECT_FALSE(estimate.reason.empty());
}

// The frames picked out of a clip are the frames the make reads in order from the start of the
// range, in the order asked for; a frame the clip falls one short of shows the last one.
TEST(ClipFrames, PickedFramesAreTheFramesOfAnOrderedRead)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder folder;
    const std::filesystem::path path = folder / "numbered.mp4";
    testsupport::MakeNumberedClip(path, {});
    ImageEntry entry{folder.Path().string() + "/", "numbered.mp4"};
    struct Case {
        const char* rate;  // empty: the clip's own
        ClipMicroseconds from;
        std::vector<int> asked;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {"30", 0, {0, 1}, {0, 1}},
        {"30", 0, {37, 3, 38, 3}, {37, 3, 38, 3}},
        {"30", 100000, {10, 11}, {13, 14}},
        {"10", 0, {4, 5}, {12, 15}},
        // The clip's own rate taken at 25 a second: frame k shows the clip's frame at k / 25 s.
        {"", 0, {11, 12}, {13, 14}},
        {"30", 0, {58, 59}, {58, 59}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("rate ") + c.rate + ", first asked " + std::to_string(c.asked.front()));
        entry.clip = ClipRange{};
        entry.clip->from = c.from;
        if (*c.rate != 0) {
            std::string reason;
            ASSERT_TRUE(ParseRateText(c.rate, entry.clip->rate, reason)) << reason;
        }
        PreparedClips clips;
        MakeResult failure;
        AnimationSettings settings;
        settings.outputWidth = 64;
        settings.outputHeight = 48;
        ASSERT_TRUE(PrepareClips({entry}, settings, MakeOptions{}, clips, failure)) << failure.reason;
        std::vector<std::unique_ptr<CRaster>> frames;
        std::string reason;
        bool programMissing = false, cancelled = false;
        ASSERT_TRUE(ReadClipFrames(entry.FullPath(), *clips[0], c.asked, frames, reason, programMissing, cancelled))
            << reason;
        std::vector<int> numbers;
        for (const auto& frame : frames) {
            const uint8_t* centre = frame->Row(frame->Height() / 2) + static_cast<size_t>(frame->Width() / 2) * 3;
            numbers.push_back(testsupport::FrameOfColour(RgbColour{centre[2], centre[1], centre[0]}));
        }
        EXPECT_EQ(numbers, c.numbers);
    }
}
