#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/NumberedClip.h"
#include "support/TestSupport.h"
#include "video/ClipReader.h"

namespace fs = std::filesystem;
using testsupport::ClipShape;
using testsupport::MakeNumberedClip;
using testsupport::TempFolder;

namespace {

// Puts PATH back however the test ends, so a failed assertion cannot hide ffprobe from the rest.
ClipShape Shape(int width, int height)
{
    ClipShape shape;
    shape.frames = 6;
    shape.width = width;
    shape.height = height;
    return shape;
}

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

}  // namespace

// With ffprobe taken off PATH after the first probe, a second probe can only succeed from what was
// kept, and a rewritten file can only be answered by running ffprobe again.
TEST(ClipProbeMemory, AnswersAnUnchangedFileAgainAndProbesARewrittenOneAfresh)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder tmp;
    const fs::path clip = tmp.Path() / "clip.mp4";
    MakeNumberedClip(clip, Shape(32, 24));
    const fs::path emptyFolder = tmp.Path() / "no-programs";
    fs::create_directory(emptyFolder);

    ClipProbe first;
    ClipFailure failure;
    ASSERT_TRUE(ProbeClip(clip.string(), first, failure)) << failure.reason;
    EXPECT_EQ(first.width, 32);
    {
        const PathOverride noPrograms(emptyFolder.string());
        ClipProbe again;
        ASSERT_TRUE(ProbeClip(clip.string(), again, failure)) << failure.reason;
        EXPECT_EQ(again.width, 32);
        EXPECT_EQ(again.height, 24);
        EXPECT_EQ(again.duration, first.duration);
    }

    MakeNumberedClip(clip, Shape(48, 16));
    {
        const PathOverride noPrograms(emptyFolder.string());
        ClipProbe stale;
        EXPECT_FALSE(ProbeClip(clip.string(), stale, failure));
        EXPECT_TRUE(failure.programMissing);
    }
    ClipProbe rewritten;
    ASSERT_TRUE(ProbeClip(clip.string(), rewritten, failure)) << failure.reason;
    EXPECT_EQ(rewritten.width, 48);
    EXPECT_EQ(rewritten.height, 16);
}

// A file that cannot be probed is asked again each time: it may have been repaired since.
TEST(ClipProbeMemory, KeepsNoFailure)
{
    if (!testsupport::HaveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is not installed";
    TempFolder tmp;
    const fs::path clip = tmp.Path() / "broken.mp4";
    testsupport::WriteFileBytes(clip, std::vector<uint8_t>(64, 0x42));
    ClipProbe probe;
    ClipFailure failure;
    ASSERT_FALSE(ProbeClip(clip.string(), probe, failure));
    EXPECT_FALSE(failure.programMissing);
    const PathOverride noPrograms((tmp.Path() / "none").string());
    EXPECT_FALSE(ProbeClip(clip.string(), probe, failure));
    EXPECT_TRUE(failure.programMissing) << "a failure was answered from memory: " << failure.reason;
}
