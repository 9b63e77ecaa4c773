/*
 * Checks MakeAnimationFile, the whole make from a list of ImageEntry to a GIF file on disk,
 * against what can be seen from outside: its bytes, its progress calls and the files left in the
 * folder. The first test builds the expected bytes by hand with BuildFrame and one
 * CRasterGIF::Encode call, and every job count must match them exactly, which ties the make to
 * those writer settings. The other tests read header bytes back, decode the result again, or check
 * that a failed, cancelled or size-limited run leaves an existing target and its folder unchanged.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/FrameBuilder.h"
#include "pipeline/MakeAnimation.h"
#include "imaging/ByteStream.h"
#include "gif/RasterGIF.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::DecoderFixture;
using testsupport::FolderNames;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

// An entry names a folder and a file separately; the folder comes from DecoderFixture with an
// empty name, and the file name is passed on as given.
ImageEntry Fixture(const std::string& name)
{
    return ImageEntry{DecoderFixture("").string(), name};
}

// Seven pictures in five formats and several pixel layouts, so parallel jobs get unlike work; the
// progress check below counts on there being seven.
std::vector<ImageEntry> MixedEntries()
{
    return {Fixture("png_rgb_8bit.png"), Fixture("jpeg_baseline_420.jpg"), Fixture("bmp_4bit_pal16.bmp"),
            Fixture("tiff_palette_8bit.tif"), Fixture("gif_interlaced.gif"), Fixture("png_grey_4bit.png"),
            Fixture("bmp_24bit_topdown.bmp")};
}

// The animation as the plain road makes it: every frame built first, then one Encode call.
std::vector<uint8_t> ReferenceBytes(const std::vector<ImageEntry>& entries, const AnimationSettings& settings)
{
    // Each frame is held by its own unique_ptr, so the raw pointers gathered for Encode stay valid
    // while later frames are pushed into the vector.
    std::vector<std::unique_ptr<CRaster>> frames;
    std::vector<CRaster*> pointers;
    for (const ImageEntry& entry : entries) {
        frames.push_back(std::make_unique<CRaster>());
        std::string error;
        EXPECT_TRUE(BuildFrame(entry, settings, *frames.back(), error)) << error;
        pointers.push_back(frames.back().get());
    }
    // The made file must equal these bytes, so disposal method 2 and the two flags passed to
    // Encode here are what MakeAnimationFile has to produce as well.
    CRasterGIF writer;
    writer.disposalMethod = 2;
    CMemoryStream stream;
    EXPECT_TRUE(writer.Encode(&stream, pointers.data(), static_cast<int>(pointers.size()), true, false));
    return stream.Contents();
}


}  // namespace

TEST(MakeAnimation, EveryJobCountWritesTheBytesOfThePlainRoad)
{
    TempFolder folder;
    AnimationSettings settings;
    settings.outputWidth = 48;
    settings.outputHeight = 20;
    settings.displayTime = 250;
    const auto entries = MixedEntries();
    const std::vector<uint8_t> reference = ReferenceBytes(entries, settings);
    // The same size floor the one-entry test uses, so an empty or too-short reference cannot pass.
    ASSERT_GT(reference.size(), 821u);
    // Eight jobs is more than the seven entries; every count, serial or parallel, must give the
    // same bytes and report progress once per entry in rising order.
    for (int jobs : {1, 2, 3, 8}) {
        SCOPED_TRACE(jobs);
        const fs::path target = folder / ("jobs" + std::to_string(jobs) + ".gif");
        std::vector<int> reported;
        MakeOptions options;
        options.jobs = jobs;
        const MakeResult result = MakeAnimationFile(
            entries, settings, target.string(),
            [&](int done, int total) {
                EXPECT_EQ(total, 7);
                reported.push_back(done);
                return true;
            },
            options);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(ReadFileBytes(target), reference);
        EXPECT_EQ(reported, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    }
}

TEST(MakeAnimation, OneEntryGivesOneFrameWithoutLocalTable)
{
    TempFolder folder;
    const fs::path target = folder / "one.gif";
    ASSERT_TRUE(MakeAnimationFile({Fixture("png_rgb_8bit.png")}, AnimationSettings{}, target.string()).ok);
    const std::vector<uint8_t> bytes = ReadFileBytes(target);
    // Screen 13 + global table 768 + loop block 19, then the control block with delay 100.
    ASSERT_GT(bytes.size(), 821u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13),
              (std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0x00, 0x01, 0xC0, 0x00, 0xE7, 0, 0}));
    // The three blocks before it have fixed sizes, so the first graphic control block starts at
    // byte 800; it is eight bytes long, so the image descriptor begins at control + 8.
    const size_t control = 13 + 768 + 19;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + control, bytes.begin() + control + 8),
              (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x08, 0x64, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(bytes[control + 8], 0x2C);
    EXPECT_EQ(bytes[control + 8 + 9], 0x00) << "the first frame's palette is the global table";
    EXPECT_EQ(bytes[control + 8 + 10], 8) << "LZW minimum code size";
    EXPECT_EQ(bytes.back(), 0x3B);
}

TEST(MakeAnimation, SameFileTwiceGivesEqualFrames)
{
    TempFolder folder;
    const fs::path target = folder / "twice.gif";
    AnimationSettings settings;
    settings.outputWidth = 30;
    settings.outputHeight = 30;
    ASSERT_TRUE(MakeAnimationFile({Fixture("jpeg_baseline_444.jpg"), Fixture("jpeg_baseline_444.jpg")}, settings,
                                  target.string())
                    .ok);
    CRaster first;
    // Set so that decodedFrames holds both frames of the file and not only the first.
    first.decodeAllFrames = true;
    ASSERT_TRUE(first.LoadFile(target.string(), kFormatGif));
    ASSERT_EQ(first.decodedFrames.size(), 2u);
    // Compared as decoded RGB, so the two frames may differ in their stored bytes and still pass.
    EXPECT_EQ(testsupport::PictureOf(*first.decodedFrames[0]).rgb, testsupport::PictureOf(*first.decodedFrames[1]).rgb);
}

TEST(MakeAnimation, OversizedOutputKeepsTheDecodedSize)
{
    TempFolder folder;
    const fs::path target = folder / "big.gif";
    AnimationSettings settings;
    settings.outputWidth = 10000;
    settings.outputHeight = 10000;
    const MakeResult result = MakeAnimationFile({Fixture("png_rgb_8bit.png")}, settings, target.string());
    ASSERT_TRUE(result.ok) << result.reason;
    const std::vector<uint8_t> bytes = ReadFileBytes(target);
    // Bytes 6 to 9 hold the logical screen width and height, low byte first; the asked 10000 by
    // 10000 must not appear, and 37 by 23 is expected instead.
    EXPECT_EQ(bytes[6] | (bytes[7] << 8), 37);
    EXPECT_EQ(bytes[8] | (bytes[9] << 8), 23);
}

TEST(MakeAnimation, FailuresAndCancelLeaveTheOldFileAndNoPartialFile)
{
    TempFolder folder;
    const fs::path target = folder / "old.gif";
    testsupport::WriteFileBytes(target, {'o', 'l', 'd'});
    testsupport::WriteFileBytes(folder / "damaged.png", std::vector<uint8_t>(50, 7));
    auto entries = MixedEntries();
    // A 50-byte file of one repeated value goes in at position 3 and a file that does not exist
    // goes at the end, so the list has two bad entries and the damaged one comes first.
    entries.insert(entries.begin() + 3, ImageEntry{folder.Path().string() + "/", "damaged.png"});
    entries.push_back(ImageEntry{folder.Path().string() + "/", "missing.bmp"});

    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        MakeOptions options;
        options.jobs = jobs;
        const MakeResult failed = MakeAnimationFile(entries, AnimationSettings{}, target.string(), {}, options);
        EXPECT_FALSE(failed.ok);
        EXPECT_FALSE(failed.cancelled);
        // With two jobs as well, the failure reported is the one earliest in the list.
        EXPECT_EQ(failed.failedPath, folder.Path().string() + "/damaged.png") << "the first bad entry in list order";
        EXPECT_EQ(failed.failedAction, FileAction::Use);
        EXPECT_FALSE(failed.reason.empty());
        EXPECT_EQ(failed.reason.find("damaged.png"), std::string::npos) << "the reason does not repeat the path";

        // The callback returns false once two entries are done, which cancels the run; it uses the
        // list without bad entries, so the cancel and not a failure ends it.
        const MakeResult cancelled = MakeAnimationFile(
            MixedEntries(), AnimationSettings{}, target.string(), [](int done, int) { return done < 2; }, options);
        EXPECT_FALSE(cancelled.ok);
        EXPECT_TRUE(cancelled.cancelled);
        // Neither the failure nor the cancel may change the old target, and the folder may hold no
        // leftover file: only the two the test put there.
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"damaged.png", "old.gif"}));
    }

    const MakeResult missing =
        MakeAnimationFile({ImageEntry{folder.Path().string() + "/", "missing.bmp"}}, AnimationSettings{}, target.string());
    EXPECT_EQ(missing.failedPath, folder.Path().string() + "/missing.bmp");
    // A missing file gives the system's own text for it as the reason.
    EXPECT_EQ(missing.reason, "No such file or directory");
    const MakeResult empty = MakeAnimationFile({}, AnimationSettings{}, target.string());
    // An empty list fails before any file is involved, so no path is named.
    EXPECT_EQ(empty.failedPath, "");
    EXPECT_EQ(empty.reason, "Please add image files to list");
}

TEST(MakeAnimation, FullDiskLeavesTheOldFileAndSaysWhy)
{
    TempFolder folder;
    const fs::path target = folder / "old.gif";
    testsupport::WriteFileBytes(target, {'o', 'l', 'd'});
    // A file size limit makes every write past it fail as a full disk would; it is set in a child
    // process so that nothing else in this test program is limited. The child runs the serial
    // road only: worker threads do not survive a fork. The parallel road shares the write path.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the file size limit returns an error instead of
        // ending the process, so the make can see it and report it.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{6000, 6000};
        setrlimit(RLIMIT_FSIZE, &limit);
        AnimationSettings settings;
        settings.outputWidth = 200;
        settings.outputHeight = 200;
        int failures = 0;
        MakeOptions options;
        options.jobs = 1;
        const MakeResult result = MakeAnimationFile(MixedEntries(), settings, target.string(), {}, options);
        // Each unmet expectation adds one to the exit status, so 0 means the run failed, named the
        // target and blamed the write; _exit ends the child without running atexit handlers or
        // flushing stdio buffers inherited from the parent.
        failures += result.ok ? 1 : 0;
        failures += result.failedPath != target.string() ? 1 : 0;
        failures += result.failedAction != FileAction::Write ? 1 : 0;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal fails here instead of having its status read as a count.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run must fail at writing the target";
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"old.gif"});
}
