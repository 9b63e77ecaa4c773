/*
 * Checks that ProbeClip answers an unchanged file from memory but runs the probing program again
 * when the file is rewritten or the probe fails, and reports a missing program even for a clip it
 * probed before. Each test makes a small clip in a temporary folder and skips when ffmpeg is not
 * installed. CountingProgram and PathOverride put a counting ffprobe in the way for one scope, so
 * Runs() tells how many probes really ran.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/CountingProgram.h"
#include "support/NumberedClip.h"
#include "support/TestSupport.h"
#include "video/ClipReader.h"

namespace fs = std::filesystem;
using testsupport::ClipShape;
using testsupport::CountingProgram;
using testsupport::PathOverride;
using testsupport::MakeNumberedClip;
using testsupport::TempFolder;

namespace {

// Only the size varies between clips, so a rewritten clip can be told from the first by its width
// and height.
ClipShape Shape(int width, int height)
{
    ClipShape shape;
    shape.frames = 6;
    shape.width = width;
    shape.height = height;
    return shape;
}

}  // namespace

// An unchanged file is answered from memory; a rewritten one is probed again.
TEST(ClipProbeMemory, AnswersAnUnchangedFileAgainAndProbesARewrittenOneAfresh)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder tmp;
    const fs::path clip = tmp.Path() / "clip.mp4";
    MakeNumberedClip(clip, Shape(32, 24));
    const CountingProgram counting(tmp.Path() / "counting", "ffprobe");
    // The override lives only inside the lambda, so each probe sees the counting program. An empty
    // string means success; otherwise the failure reason shows in the assertion.
    const auto probeWithCounting = [&](ClipProbe& probe) {
        const PathOverride onlyCounting(counting.bin);
        ClipFailure failure;
        return ProbeClip(clip.string(), probe, failure) ? std::string() : "not probed: " + failure.reason;
    };

    ClipProbe first;
    ASSERT_EQ(probeWithCounting(first), "");
    EXPECT_EQ(first.width, 32);
    ClipProbe again;
    ASSERT_EQ(probeWithCounting(again), "");
    // One run for two probes means the second answer came from memory, and it must still carry the
    // same size and duration.
    EXPECT_EQ(counting.Runs(), 1);
    EXPECT_EQ(again.width, 32);
    EXPECT_EQ(again.height, 24);
    EXPECT_EQ(again.duration, first.duration);

    // The same path is rewritten at a new size. A second run and the new 48x16 size show the stale
    // answer was not reused.
    MakeNumberedClip(clip, Shape(48, 16));
    ClipProbe rewritten;
    ASSERT_EQ(probeWithCounting(rewritten), "");
    EXPECT_EQ(counting.Runs(), 2);
    EXPECT_EQ(rewritten.width, 48);
    EXPECT_EQ(rewritten.height, 16);
}

// A clip answered before is not readable once ffprobe has gone from PATH: the memory must not hide
// a missing program, whose message tells the user what to install.
TEST(ClipProbeMemory, AMissingProgramIsReportedForAClipProbedBefore)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder tmp;
    const fs::path clip = tmp.Path() / "clip.mp4";
    MakeNumberedClip(clip, Shape(32, 24));
    ClipProbe probe;
    ClipFailure failure;
    ASSERT_TRUE(ProbeClip(clip.string(), probe, failure)) << failure.reason;
    fs::create_directory(tmp.Path() / "no-programs");
    // The override points at an empty folder, so no probing program can be found even though the
    // clip was answered before.
    const PathOverride noPrograms((tmp.Path() / "no-programs").string());
    EXPECT_FALSE(ProbeClip(clip.string(), probe, failure));
    EXPECT_TRUE(failure.programMissing) << failure.reason;
}

// A file that cannot be probed is asked again each time: it may have been repaired since.
TEST(ClipProbeMemory, KeepsNoFailure)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder tmp;
    const fs::path clip = tmp.Path() / "broken.mp4";
    // Sixty-four bytes of one repeated value are not a clip, so the program runs and fails.
    // programMissing stays false because the program was found.
    testsupport::WriteFileBytes(clip, std::vector<uint8_t>(64, 0x42));
    const CountingProgram counting(tmp.Path() / "counting", "ffprobe");
    const PathOverride onlyCounting(counting.bin);
    ClipProbe probe;
    ClipFailure failure;
    ASSERT_FALSE(ProbeClip(clip.string(), probe, failure));
    EXPECT_FALSE(failure.programMissing);
    EXPECT_FALSE(ProbeClip(clip.string(), probe, failure));
    EXPECT_EQ(counting.Runs(), 2) << "a failure was answered from memory";
}
