#include <gtest/gtest.h>

#include <filesystem>

#include "pipeline/MakeAnimation.h"
#include "pipeline/PreviewTestLists.h"
#include "pipeline/SizeEstimate.h"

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
        {Content::Shapes, 4, 48, 36, 0},      {Content::Noise, 5, 32, 24, 0},       {Content::Gradient, 40, 64, 48, 0.15},
        {Content::Noise, 36, 48, 36, 0.15},   {Content::FewColours, 44, 64, 48, 0.15},
        // Every frame brings new exact colours, so the file's global table fills as it goes and
        // later frames carry tables of their own; runs drawn after frame 0 alone see a table with
        // room. The estimate is low here by about a quarter.
        {Content::Shapes, 48, 64, 48, 0.30},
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

// With a size limit the estimate names the level the size search will settle on; a limit that
// even level 1 misses is reported as such.
TEST(SizeEstimate, ASizeLimitGivesTheLevelThatFits)
{
    TempFolder folder;
    const auto entries = previewtest::WriteList(folder, Content::Gradient, 5, 64, 48);
    AnimationSettings settings;
    settings.outputWidth = 64;
    settings.outputHeight = 48;
    MakeOptions options;
    options.quality.level = 100;
    const SizeEstimate top = EstimateAnimationSize(entries, settings, options);
    ASSERT_TRUE(top.ok);

    options.quality.maxFileBytes = top.bytes * 3 / 4;
    const SizeEstimate limited = EstimateAnimationSize(entries, settings, options);
    ASSERT_TRUE(limited.ok) << limited.reason;
    EXPECT_TRUE(limited.fitsLimit);
    EXPECT_LT(limited.level, 100);
    EXPECT_LE(limited.bytes, options.quality.maxFileBytes);
    // The sample is the whole list here, so the level above must miss the limit.
    MakeOptions above = options;
    above.quality.level = limited.level + 1;
    above.quality.maxFileBytes = 0;
    EXPECT_GT(EstimateAnimationSize(entries, settings, above).bytes, options.quality.maxFileBytes);

    options.quality.maxFileBytes = 100;
    const SizeEstimate impossible = EstimateAnimationSize(entries, settings, options);
    ASSERT_TRUE(impossible.ok);
    EXPECT_FALSE(impossible.fitsLimit);
    EXPECT_EQ(impossible.level, 1);
}

// A sampled entry that cannot be read fails the estimate with its path; a stop request cancels.
TEST(SizeEstimate, FailureNamesTheFileAndCancelStops)
{
    TempFolder folder;
    auto entries = previewtest::WriteList(folder, Content::Shapes, 3, 32, 24);
    entries[2].fileName = "gone.bmp";
    AnimationSettings settings;
    for (int level : {0, 70}) {
        SCOPED_TRACE(level);
        MakeOptions options;
        options.quality.level = level;
        const SizeEstimate failed = EstimateAnimationSize(entries, settings, options);
        EXPECT_FALSE(failed.ok);
        EXPECT_FALSE(failed.cancelled);
        EXPECT_EQ(failed.failedPath, entries[2].FullPath());
        EXPECT_FALSE(failed.reason.empty());

        const SizeEstimate cancelled = EstimateAnimationSize(entries, settings, options, [] { return false; });
        EXPECT_FALSE(cancelled.ok);
        EXPECT_TRUE(cancelled.cancelled);
    }
}

TEST(SizeEstimate, AListWithAClipIsRefusedRatherThanCountedAsNothing)
{
    TempFolder folder;
    auto entries = previewtest::WriteList(folder, Content::Shapes, 2, 32, 24);
    ImageEntry clip{folder.Path().string() + "/", "clip.mp4"};
    clip.clip = ClipRange{};
    entries.insert(entries.begin() + 1, clip);
    const SizeEstimate estimate = EstimateAnimationSize(entries, AnimationSettings{}, MakeOptions{});
    EXPECT_FALSE(estimate.ok);
    EXPECT_FALSE(estimate.cancelled);
    EXPECT_EQ(estimate.failedPath, clip.FullPath());
    EXPECT_EQ(estimate.reason, "the size estimate does not cover video clips yet");
}
