/*
 * Tests the quality road of MakeAnimationFile, the road taken when the quality level is above 0.
 * Each test writes numbered BMP frames into a temporary folder, runs the make with a quality
 * level, a file-size limit and a job count, and reads the result back through giflib.
 * WriteAnimation writes the frames with BmpOf and keeps the pictures for later comparison.
 * SettingsFor and QualityOptions build the two option sets that each make call needs. The tests
 * check exact pictures and delays, identical bytes across job counts, the size-limit search, and
 * failures that leave the target alone, including running out of memory inside an
 * address-space-capped child process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gif/QualityTestHelpers.h"
#include "pipeline/MakeAnimation.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using qualitytest::ComposeWithGiflib;
using qualitytest::Content;
using qualitytest::MakePicture;
using testsupport::FolderNames;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

namespace {

// A 24-bit bottom-up BMP of the picture.
std::vector<uint8_t> BmpOf(const RgbPicture& picture)
{
    // Each row holds 3 bytes per pixel, rounded up to a multiple of 4. Width 40 gives 120, which
    // is already aligned. Width 41 gives 123, and (123 + 3) & ~3 = 124.
    const uint32_t stride = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(picture.height);
    std::vector<uint8_t> bytes;
    // Writes `value` little-endian over `count` bytes. Any byte past the fourth is zero, which
    // lets put(0, 16) write four zero header fields at once.
    auto put = [&bytes](uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(i < 4 ? static_cast<uint8_t>(value >> (8 * i)) : uint8_t{0});
    };
    // Written low byte first, this is the "BM" signature.
    put('B' | 'M' << 8, 2);
    // The file size is the 14-byte file header plus the 40-byte info header (54 bytes), plus the
    // padded pixel rows.
    put(54 + imageSize, 4);
    put(0, 4);
    // The pixels start right after the two headers.
    put(54, 4);
    put(40, 4);
    put(static_cast<uint32_t>(picture.width), 4);
    put(static_cast<uint32_t>(picture.height), 4);
    // One plane and 24 bits per pixel, followed by compression 0, meaning none.
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(imageSize, 4);
    // Horizontal and vertical resolution, colours used and important colours, all zero.
    put(0, 16);
    // A positive height means bottom-up, so the last picture row is written first.
    for (int y = picture.height - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width; ++x) {
            const RgbColour c = picture.At(x, y);
            // BMP stores each pixel in blue, green, red order.
            bytes.push_back(c.b);
            bytes.push_back(c.g);
            bytes.push_back(c.r);
        }
        // Pads the row with zeros up to the stride: one byte for width 41.
        bytes.resize(bytes.size() + (stride - static_cast<uint32_t>(picture.width) * 3), 0);
    }
    return bytes;
}

// entries[i] names the file whose decoded content should equal pictures[i].
struct Animation {
    std::vector<ImageEntry> entries;
    std::vector<RgbPicture> pictures;
};

// Writes frames f0.bmp, f1.bmp and so on. MakePicture gets the frame index, so the frames of one
// animation can differ.
Animation WriteAnimation(const TempFolder& folder, Content content, int count, int width, int height)
{
    Animation a;
    // Appending an empty part leaves a trailing separator, because ImageEntry takes the folder and
    // the file name separately.
    const std::string folderPath = (folder.Path() / "").string();
    for (int i = 0; i < count; ++i) {
        a.pictures.push_back(MakePicture(content, width, height, i));
        std::string name = std::to_string(i);
        // For i = 3 this gives "f3.bmp".
        name.insert(0, 1, 'f').append(".bmp");
        WriteFileBytes(folder / name, BmpOf(a.pictures.back()));
        a.entries.push_back(ImageEntry{folderPath, name});
    }
    return a;
}

// The default 7 is the common time expected for every entry that does not set its own.
AnimationSettings SettingsFor(int width, int height, int displayTime = 7)
{
    AnimationSettings settings;
    settings.outputWidth = width;
    settings.outputHeight = height;
    settings.displayTime = displayTime;
    return settings;
}

// The tests treat maxBytes 0 as no size limit. Only nonzero limits are checked against the file
// size.
MakeOptions QualityOptions(int level, uint64_t maxBytes = 0, int jobs = 1)
{
    MakeOptions options;
    options.jobs = jobs;
    options.quality.level = level;
    options.quality.maxFileBytes = maxBytes;
    return options;
}

// Few colours at level 100 must come back pixel for pixel. Entry 2 keeps its own 25 while the
// others take 7, and three jobs must write exactly the serial bytes.
TEST(QualityRoad, FilesGiveTheFramesDelaysAndPicturesAtEveryJobCount)
{
    TempFolder folder;
    Animation a = WriteAnimation(folder, Content::FewColours, 6, 40, 24);
    a.entries[2].displayTime = 25;  // its own time; the others take the common one
    std::vector<uint8_t> serial;
    // The one-job run comes first, so `serial` is filled before the three-job run is compared with
    // it.
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        const fs::path out = folder / ("out" + std::to_string(jobs) + ".gif");
        const MakeResult result = MakeAnimationFile(a.entries, SettingsFor(40, 24), out.string(), {}, QualityOptions(100, 0, jobs));
        ASSERT_TRUE(result.ok) << result.reason;
        const std::vector<uint8_t> bytes = ReadFileBytes(out);
        const std::vector<qualitytest::ShownFrame> shown = ComposeWithGiflib(bytes);
        ASSERT_EQ(shown.size(), a.pictures.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].delay, i == 2 ? 25 : 7);
            EXPECT_EQ(shown[i].picture.pixels, a.pictures[i].pixels) << "frame " << i;
        }
        if (jobs == 1)
            serial = bytes;
        else
            EXPECT_EQ(bytes, serial);
    }
}

// Photographs take every stage the flat test pictures skip (own palettes, diffusion, the keep and
// LZW tolerances, the size search), so each of them must stay blind to how many threads ran it.
TEST(QualityRoad, PhotographsGiveTheSameBytesAtEveryJobCount)
{
    TempFolder folder;
    const Animation a = WriteAnimation(folder, Content::Photo, 8, 96, 64);
    const AnimationSettings settings = SettingsFor(96, 64);
    auto make = [&](const MakeOptions& options, const std::string& name) {
        const fs::path out = folder / name;
        const MakeResult result = MakeAnimationFile(a.entries, settings, out.string(), {}, options);
        EXPECT_TRUE(result.ok) << result.reason;
        return ReadFileBytes(out);
    };
    // A limit between two levels' files, so the search tries several levels before it writes one.
    const uint64_t limit = (make(QualityOptions(60), "60.gif").size() + make(QualityOptions(80), "80.gif").size()) / 2;
    struct Case {
        int level;
        uint64_t maxBytes;
    };
    // Three unlimited levels, plus level 100 under the limit that forces the search.
    for (const Case c : {Case{100, 0}, Case{90, 0}, Case{50, 0}, Case{100, limit}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", limit " << c.maxBytes);
        const std::vector<uint8_t> serial = make(QualityOptions(c.level, c.maxBytes, 1), "serial.gif");
        ASSERT_EQ(ComposeWithGiflib(serial).size(), a.pictures.size());
        if (c.maxBytes != 0) {
            EXPECT_LE(serial.size(), c.maxBytes);
        }
        // Job counts 2, 3 and 0 must each reproduce the one-job bytes.
        for (int jobs : {2, 3, 0}) {
            SCOPED_TRACE(jobs);
            EXPECT_TRUE(make(QualityOptions(c.level, c.maxBytes, jobs), "parallel.gif") == serial) << "the bytes differ";
        }
    }
}

TEST(QualityRoad, SizeLimitTakesTheBestLevelThatFits)
{
    TempFolder folder;
    const Animation a = WriteAnimation(folder, Content::Gradient, 6, 64, 48);
    const AnimationSettings settings = SettingsFor(64, 48);
    auto sizeAt = [&](int level) {
        const fs::path out = folder / ("level" + std::to_string(level) + ".gif");
        EXPECT_TRUE(MakeAnimationFile(a.entries, settings, out.string(), {}, QualityOptions(level)).ok);
        return ReadFileBytes(out);
    };
    const std::vector<uint8_t> top = sizeAt(100);
    // The search needs the lowest level to be smaller than the top level, or no limit could fall
    // between them.
    const std::vector<uint8_t> bottom = sizeAt(1);
    ASSERT_LT(bottom.size(), top.size());

    // Room for the top level: its very file.
    const fs::path roomy = folder / "roomy.gif";
    // A limit equal to the top file's size must let the top level through unchanged.
    ASSERT_TRUE(MakeAnimationFile(a.entries, settings, roomy.string(), {}, QualityOptions(100, top.size())).ok);
    EXPECT_EQ(ReadFileBytes(roomy), top);

    // A limit just above a level's file below the top: the file fits, and the level above the
    // one taken would not.
    const uint64_t limit = sizeAt(95).size() + 1;
    const fs::path fitted = folder / "fitted.gif";
    const MakeResult result = MakeAnimationFile(a.entries, settings, fitted.string(), {}, QualityOptions(100, limit));
    ASSERT_TRUE(result.ok) << result.reason;
    const std::vector<uint8_t> bytes = ReadFileBytes(fitted);
    EXPECT_LE(bytes.size(), limit);
    EXPECT_GT(bytes.size(), bottom.size());
    // Walks down from 100 and stops at the first level whose unlimited file equals the fitted one.
    // Each sizeAt call rewrites that level's file.
    int found = 0;
    for (int level = 100; level >= 1 && found == 0; --level)
        if (sizeAt(level) == bytes)
            found = level;
    ASSERT_GT(found, 0);
    // The level just above the one taken must exceed the limit, or the search did not take the
    // best fit.
    if (found < 100) {
        EXPECT_GT(sizeAt(found + 1).size(), limit);
    }
    EXPECT_EQ(ComposeWithGiflib(bytes).size(), 6u);
}

// Noisy frames cannot fit in 500 bytes even at level 1. The reason must name that size and the
// limit, the old target must keep its bytes, and no extra file may remain in the folder.
TEST(QualityRoad, ImpossibleSizeLimitWritesNothingAndSaysHowSmall)
{
    TempFolder folder;
    const Animation a = WriteAnimation(folder, Content::Noise, 3, 32, 32);
    const fs::path target = folder / "old.gif";
    WriteFileBytes(target, {'o', 'l', 'd'});
    const std::vector<std::string> before = FolderNames(folder.Path());
    const MakeResult result = MakeAnimationFile(a.entries, SettingsFor(32, 32), target.string(), {}, QualityOptions(90, 500));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_NE(result.reason.find("quality 1 gives"), std::string::npos) << result.reason;
    EXPECT_NE(result.reason.find("500 bytes"), std::string::npos) << result.reason;
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(FolderNames(folder.Path()), before);

    // When the target does not exist beforehand, the failed make must not create it.
    const fs::path fresh = folder / "fresh.gif";
    EXPECT_FALSE(MakeAnimationFile(a.entries, SettingsFor(32, 32), fresh.string(), {}, QualityOptions(90, 500)).ok);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST(QualityRoad, UnreadableFileAndCancelLeaveTheTargetAlone)
{
    TempFolder folder;
    Animation a = WriteAnimation(folder, Content::Shapes, 4, 32, 32);
    const fs::path target = folder / "old.gif";
    WriteFileBytes(target, {'o', 'l', 'd'});
    // A four-byte file with a BMP signature replaces frame 2, so reading it fails.
    WriteFileBytes(folder / "f2.bmp", {'B', 'M', 1, 2});
    // Both the plain make and the size-limited search (a limit of 1 MiB) are run.
    for (uint64_t limit : {uint64_t{0}, uint64_t{1} << 20}) {
        SCOPED_TRACE(limit);
        const MakeResult broken = MakeAnimationFile(a.entries, SettingsFor(32, 32), target.string(), {}, QualityOptions(80, limit, 2));
        EXPECT_FALSE(broken.ok);
        EXPECT_NE(broken.failedPath.find("f2.bmp"), std::string::npos) << broken.failedPath;
        // Drops the broken entry so that the next make fails only by cancelling. The callback
        // returns false once two frames are done.
        a.entries.erase(a.entries.begin() + 2);
        const MakeResult cancelled = MakeAnimationFile(a.entries, SettingsFor(32, 32), target.string(),
                                                       [](int done, int) { return done < 2; }, QualityOptions(80, limit, 2));
        EXPECT_TRUE(cancelled.cancelled);
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
        // The list lost an entry, so all four frames are written again and f2 is broken again for
        // the next round.
        a = WriteAnimation(folder, Content::Shapes, 4, 32, 32);
        WriteFileBytes(folder / "f2.bmp", {'B', 'M', 1, 2});
    }
    // Four BMP frames and old.gif: no output or leftover file was added.
    EXPECT_EQ(FolderNames(folder.Path()).size(), 5u);
}

// The address space this process holds now, in bytes.
size_t AddressSpaceNow()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    // The first field of statm is the total program size, in pages.
    statm >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child process whose address space may grow by `headroom` bytes at most, and
// returns its exit status, or -signal when it was ended by one (an exception that escaped).
int StatusOfCappedChild(size_t headroom, const std::function<int()>& body)
{
    // Flushes stdio first, so that output buffered before the fork is not written by both
    // processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The cap is measured in the child, from its own size at that moment plus `headroom`.
        const rlim_t cap = AddressSpaceNow() + headroom;
        const rlimit limit{cap, cap};
        // Sets both the soft and the hard limit, so the child cannot raise them again.
        setrlimit(RLIMIT_AS, &limit);
        // _exit skips the atexit handlers and static destructors that the child inherited from the
        // test runner.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by signal 6 gives -6.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(QualityRoad, RunningOutOfMemoryFailsTheMakeWithAReason)
{
    if (testsupport::kSanitized)
        GTEST_SKIP() << "the sanitizers reserve more address space than any cap leaves";
    TempFolder folder;
    const Animation a = WriteAnimation(folder, Content::Gradient, 2, 32, 32);
    const fs::path target = folder / "big.gif";
    // The encoder's screen at 8000x6000 takes 288 MB, more than the cap leaves; the size search
    // keeps the frames (144 MB each) before it starts an encoder. Either way the make ends with a
    // reason and writes nothing.
    for (uint64_t limit : {uint64_t{0}, uint64_t{1} << 30}) {
        SCOPED_TRACE("size limit " + std::to_string(limit));
        // The child may grow by 200 MiB (200 << 20).
        const int status = StatusOfCappedChild(size_t{200} << 20, [&] {
            const MakeResult result =
                MakeAnimationFile(a.entries, SettingsFor(8000, 6000), target.string(), {}, QualityOptions(90, limit, 1));
            if (result.ok)
                return 0;
            return result.reason.find("memory") != std::string::npos ? 1 : 2;
        });
        EXPECT_EQ(status, 1) << "0: made anyway, 2: another reason, below 0: ended by a signal";
        // Checked in the parent once the child has ended, for both the plain make and the
        // size-limited one.
        EXPECT_FALSE(fs::exists(target));
    }
}

}  // namespace
