#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/NumberedClip.h"
#include "support/TestSupport.h"
#include "video/ClipReader.h"

namespace fs = std::filesystem;
using testsupport::ClipShape;
using testsupport::MakeNumberedClip;
using testsupport::TempFolder;

namespace {

ClipShape Shape(int width, int height)
{
    ClipShape shape;
    shape.frames = 6;
    shape.width = width;
    shape.height = height;
    return shape;
}

// Puts PATH back however the test ends, so a failed assertion cannot hide ffprobe from the rest.
class PathOverride {
public:
    explicit PathOverride(const std::string& path) : saved(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathOverride() { ::setenv("PATH", saved.c_str(), 1); }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

private:
    std::string saved;
};

// An ffprobe in its own folder that notes each run in a log and then runs the real one: how many
// lines the log has is how many times ffprobe was started.
class CountingProbe {
public:
    explicit CountingProbe(const fs::path& folder) : log(folder / "runs.log")
    {
        const std::string real = FindProgramOnPath("ffprobe");
        fs::create_directories(folder / "bin");
        const fs::path script = folder / "bin" / "ffprobe";
        const std::string text = "#!/bin/sh\necho run >> '" + log.string() + "'\nexec '" + real + "' \"$@\"\n";
        testsupport::WriteFileBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
        fs::permissions(script, fs::perms::owner_all);
        bin = (folder / "bin").string();
    }

    int Runs() const
    {
        std::ifstream in(log);
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    }

    std::string bin;

private:
    fs::path log;
};

}  // namespace

// An unchanged file is answered from memory; a rewritten one is probed again.
TEST(ClipProbeMemory, AnswersAnUnchangedFileAgainAndProbesARewrittenOneAfresh)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder tmp;
    const fs::path clip = tmp.Path() / "clip.mp4";
    MakeNumberedClip(clip, Shape(32, 24));
    const CountingProbe counting(tmp.Path() / "counting");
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
    EXPECT_EQ(counting.Runs(), 1);
    EXPECT_EQ(again.width, 32);
    EXPECT_EQ(again.height, 24);
    EXPECT_EQ(again.duration, first.duration);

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
    testsupport::WriteFileBytes(clip, std::vector<uint8_t>(64, 0x42));
    const CountingProbe counting(tmp.Path() / "counting");
    const PathOverride onlyCounting(counting.bin);
    ClipProbe probe;
    ClipFailure failure;
    ASSERT_FALSE(ProbeClip(clip.string(), probe, failure));
    EXPECT_FALSE(failure.programMissing);
    EXPECT_FALSE(ProbeClip(clip.string(), probe, failure));
    EXPECT_EQ(counting.Runs(), 2) << "a failure was answered from memory";
}
