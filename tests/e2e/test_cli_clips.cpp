/*
 * End-to-end tests that run the brelvon-cli binary as a child process on small numbered clips,
 * then judge the written GIF by what a viewer would see. RunCli sets TMPDIR, and PATH when given,
 * only around starting the child, so the child inherits them and the test process gets its own
 * values back before it waits. Seen composes the output with giflib and maps the middle pixel of
 * each frame to a clip frame number, so tests compare frame numbers and delays in hundredths of a
 * second. The ClipCli fixture makes a fresh numbered clip in its own temporary folder for each
 * test. The last test calls MakeAnimationFile directly with scripts in place of ffprobe and ffmpeg
 * to check cancelling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gif/QualityTestHelpers.h"
#include "imaging/ChildProcess.h"
#include "pipeline/MakeAnimation.h"
#include "support/CountingProgram.h"
#include "support/NumberedClip.h"
#include "support/TestSupport.h"
#include "video/ClipStill.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ClipShape;
using testsupport::FrameOfColour;
using testsupport::MakeNumberedClip;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

namespace {

// Built from the BRELVON_BINARY_DIR compile definition, so the tests run the binary from the same
// build tree.
const fs::path kCli = fs::path(BRELVON_BINARY_DIR) / "cli" / "brelvon-cli";

// status stays -1 when the child could not be started, which no real exit code produced by a
// successful run matches.
struct CliRun {
    int status = -1;
    std::string standardError;
};

// Runs brelvon-cli (no shell) with TMPDIR inside `tmp` and, when given, another PATH.
CliRun RunCli(const std::vector<std::string>& arguments, const fs::path& tmp, const char* path = nullptr)
{
    // An unset PATH is saved as an empty string, so it is restored as an empty PATH rather than
    // being unset.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* tmpBefore = std::getenv("TMPDIR");
    const std::optional<std::string> savedTmp = tmpBefore ? std::optional<std::string>(tmpBefore) : std::nullopt;
    // Set before Start so the child inherits the temporary folder, letting tests look there for
    // leftovers.
    setenv("TMPDIR", tmp.c_str(), 1);
    if (path != nullptr)
        setenv("PATH", path, 1);
    std::vector<std::string> command = {kCli.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    CChildProcess cli;
    cli.SetIdleTimeout(120s);
    CliRun run;
    const bool started = cli.Start(command, {.input = false, .output = false});
    // Restored right after Start and before the wait, whether or not Start succeeded, so the test
    // process and later cases see the original environment.
    setenv("PATH", savedPath.c_str(), 1);
    if (savedTmp)
        setenv("TMPDIR", savedTmp->c_str(), 1);
    else
        unsetenv("TMPDIR");
    if (!started)
        return run;
    // The wait and the idle timeout are both 120 s; a child that outlives them fails this
    // expectation instead of hanging the test.
    EXPECT_EQ(cli.WaitForExit(120s), PipeOutcome::Done);
    run.status = cli.ExitCode();
    // Only the tail of standard error is kept; tests print it when the exit status is not the
    // expected one.
    run.standardError = cli.ErrorTail();
    return run;
}

// The frames a viewer sees, as the numbers of the clip frames they show (-1 for anything else,
// the colour otherwise), with their delays.
struct SeenFrames {
    int width = 0;
    int height = 0;
    std::vector<int> numbers;
    std::vector<int> delays;
    std::vector<RgbColour> colours;  // the top left pixel
};

// Width and height are overwritten by each frame, so they end up as the last composed frame's
// size.
SeenFrames Seen(const fs::path& gif)
{
    SeenFrames seen;
    for (const qualitytest::ShownFrame& frame : qualitytest::ComposeWithGiflib(ReadFileBytes(gif))) {
        seen.width = frame.picture.width;
        seen.height = frame.picture.height;
        // The middle pixel decides the frame number; for a 32 by 24 output that is the pixel at
        // (16, 12).
        seen.numbers.push_back(FrameOfColour(frame.picture.At(frame.picture.width / 2, frame.picture.height / 2)));
        seen.delays.push_back(frame.delay);
        seen.colours.push_back(frame.picture.At(0, 0));
    }
    return seen;
}

// Half-open: Range(6, 60, 3) gives 6, 9, …, 57, eighteen values, and first >= end gives an empty
// vector.
std::vector<int> Range(int first, int end, int step = 1)
{
    std::vector<int> numbers;
    for (int k = first; k < end; k += step)
        numbers.push_back(k);
    return numbers;
}

int Sum(const std::vector<int>& values)
{
    int total = 0;
    for (int value : values)
        total += value;
    return total;
}

class ClipCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        clip = tmp / "numbered.mp4";
        // The default shape gives the 30 frames a second, 2 s clip that the comments in the tests
        // below rely on.
        MakeNumberedClip(clip, {});
    }
    TempFolder tmp;
    fs::path clip;
};

TEST_F(ClipCli, TrimKeepsTheFirstAndLastFrameOfTheRangeInOrder)
{
    const fs::path out = tmp / "out.gif";
    const CliRun run = RunCli({"--from", "0.5", "--to", "00:01.5", "--fps", "30", clip.string(), "-W", "32", "-H", "24",
                               "-o", out.string()},
                              tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    const SeenFrames seen = Seen(out);
    // 0.5 s × 30 = frame 15 and 1.5 s × 30 = 45, so the range holds frames 15 to 44, thirty of
    // them.
    EXPECT_EQ(seen.numbers, Range(15, 45));
    // One second of frames adds up to 100 hundredths; 100 / 30 ≈ 3.33, so the delays must mix 3s
    // and 4s.
    EXPECT_EQ(Sum(seen.delays), 100);
    for (int delay : seen.delays)
        EXPECT_TRUE(delay == 3 || delay == 4) << delay;
}

// A range starts with the frame on screen at --from, forwards and backwards, whether a frame
// starts there or earlier; the import dialog's still of that time shows the same frame.
TEST_F(ClipCli, ARangeStartsWithTheFrameOnScreenAtItsStart)
{
    // Frame k of the clip starts at k / 30 s; the clip ends at 2 s.
    struct Case {
        const char* from;
        std::vector<int> numbers;  // at --fps 10 for 0.2 s
    };
    // At 10 frames a second, 0.2 s gives two frames three clip frames apart; 1.99 gives only one
    // because the range is cut at 2 s. For 0.999, 0.999 × 30 = 29.97 still lies in frame 29.
    const Case cases[] = {
        {"1", {30, 33}},       // on a frame
        {"1.01", {30, 33}},    // a third of a frame after it
        {"0.999", {29, 32}},   // just before the next
        {"0.02", {0, 3}},      // inside the first frame
        {"1.99", {59}},        // inside the last frame
    };
    ClipProbe probe;
    ClipFailure failure;
    ASSERT_TRUE(ProbeClip(clip.string(), probe, failure)) << failure.reason;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // Reversing must give the same frames last to first, not a range measured back from
        // --from.
        for (const bool reverse : {false, true}) {
            const fs::path out = tmp / "out.gif";
            std::vector<std::string> arguments = {"--from", c.from, "--duration", "0.2", "--fps", "10", clip.string(),
                                                  "-W", "32", "-H", "24", "-o", out.string()};
            if (reverse)
                arguments.insert(arguments.begin(), "--reverse");
            const CliRun run = RunCli(arguments, tmp.Path());
            ASSERT_EQ(run.status, 0) << run.standardError;
            std::vector<int> expected = c.numbers;
            if (reverse)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Seen(out).numbers, expected) << (reverse ? "reversed" : "forwards");
        }
        // The same time text is parsed and read as a single still at 32 by 24, to check that the
        // still and the CLI agree on which frame is on screen.
        ClipMicroseconds at = 0;
        std::string reason;
        ASSERT_TRUE(ParseTimeText(c.from, at, reason)) << reason;
        ClipStill still;
        ASSERT_TRUE(ReadClipStill(clip.string(), probe, at, 32, 24, still, failure)) << failure.reason;
        // Byte offset of the middle pixel in packed RGB rows; for 32 by 24 it is (12 × 32 + 16) ×
        // 3 = 1200.
        const size_t middle = (static_cast<size_t>(still.height / 2) * still.width + still.width / 2) * 3;
        EXPECT_EQ(FrameOfColour(RgbColour{still.rgb[middle], still.rgb[middle + 1], still.rgb[middle + 2]}),
                  c.numbers.front());
    }
}

TEST_F(ClipCli, RateAndLengthGiveFramesWhoseTimesAddUpToTheRange)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<int> numbers;
        std::vector<int> firstDelays;
        int total;
    };
    // At 15 a second each frame lasts 6.67 hundredths, so the delays go 7, 7, 6 to keep every
    // three frames at 20; thirty frames give 200. At 25 a second, fifty frames of 4 also give 200.
    const Case cases[] = {
        // Every other frame at 15 a second: 7, 7, 6, ...
        {{"--fps", "15"}, Range(0, 60, 2), {7, 7, 6, 7, 7, 6}, 200},
        // The clip's own 30 a second is taken down to 25: four hundredths each.
        {{}, {}, {4, 4, 4, 4, 4, 4}, 200},
        // A length instead of an end.
        {{"--from", "1", "--duration", "0.4", "--fps", "10"}, {30, 33, 36, 39}, {10, 10, 10, 10}, 40},
        // An end past the clip is cut at the clip's end.
        {{"--from", "1.8", "--to", "9", "--fps", "30"}, Range(54, 60), {4, 3, 3, 4, 3, 3}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[0] + " " + c.options[1]);
        const fs::path out = tmp / "out.gif";
        std::vector<std::string> arguments = c.options;
        for (const std::string& argument : {clip.string(), std::string("-W"), std::string("16"), std::string("-H"),
                                            std::string("12"), std::string("-o"), out.string()})
            arguments.push_back(argument);
        const CliRun run = RunCli(arguments, tmp.Path());
        ASSERT_EQ(run.status, 0) << run.standardError;
        const SeenFrames seen = Seen(out);
        // An empty number list marks the default case, where only the count of 50 frames is
        // checked.
        if (!c.numbers.empty())
            EXPECT_EQ(seen.numbers, c.numbers);
        else
            EXPECT_EQ(seen.numbers.size(), 50u);
        // Compares at most the first six delays, so a shorter output fails the comparison instead
        // of reading past its end.
        EXPECT_EQ(std::vector<int>(seen.delays.begin(), seen.delays.begin() + std::min<size_t>(6, seen.delays.size())),
                  c.firstDelays);
        EXPECT_EQ(Sum(seen.delays), c.total);
        // Numbers must rise strictly, so no clip frame is shown twice or out of order.
        for (size_t i = 1; i < seen.numbers.size(); ++i)
            EXPECT_LT(seen.numbers[i - 1], seen.numbers[i]);
    }
}

TEST_F(ClipCli, AutoSizeFollowsTheShownShapeOfTheClip)
{
    struct Case {
        const char* name;
        ClipShape shape;
        int width;
        int height;
    };
    // Stored 64 by 48 turned a quarter shows as 48 by 64; 32 by 48 with 2:1 pixels shows 64 wide;
    // 64 by 24 with 1:2 pixels shows 48 high.
    const Case cases[] = {
        {"turned a quarter: portrait stays portrait", {8, 64, 48, "30", {}, {"-metadata:s:v", "rotate=90"}}, 48, 64},
        {"wide pixels made square", {8, 32, 48, "30", {"-vf", "setsar=2/1"}, {}}, 64, 48},
        {"tall pixels made square", {8, 64, 24, "30", {"-vf", "setsar=1/2"}, {}}, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shaped = tmp / "shaped.mp4";
        MakeNumberedClip(shaped, c.shape);
        const fs::path out = tmp / "out.gif";
        const CliRun run = RunCli({"--fps", "30", shaped.string(), "-W", "auto", "-H", "auto", "-o", out.string()},
                                  tmp.Path());
        ASSERT_EQ(run.status, 0) << run.standardError;
        const SeenFrames seen = Seen(out);
        EXPECT_EQ(seen.width, c.width);
        EXPECT_EQ(seen.height, c.height);
        EXPECT_EQ(seen.numbers, Range(0, 8));
    }
}

// A BMP of one flat colour.
void WriteFlatBmp(const fs::path& path, int width, int height, RgbColour colour)
{
    // Packs the colour as 0xRRGGBB for the pixel callback, which returns it for every position.
    const uint32_t rgb = uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
    testsupport::WriteBmp24(path, width, height, [rgb](int, int) { return rgb; });
}

// The red picture is shown for 50 hundredths, then the clip from 1 s to 1.2 s at 10 a second
// (frames 30 and 33), then blue. Both pictures read as -1 because their colour is no clip frame's.
TEST_F(ClipCli, ClipsAndPicturesMixInOrderOnBothRoadsWithAnyJobCount)
{
    const fs::path red = tmp / "red.bmp";
    const fs::path blue = tmp / "blue.bmp";
    WriteFlatBmp(red, 16, 12, {255, 0, 0});
    WriteFlatBmp(blue, 16, 12, {0, 0, 255});
    // The empty option list and --quality 90 choose the two encoding roads; each is run with 1 and
    // 3 jobs.
    for (const std::vector<std::string>& road : {std::vector<std::string>{}, std::vector<std::string>{"--quality", "90"}}) {
        SCOPED_TRACE(road.empty() ? "exact road" : "quality road");
        std::vector<std::vector<uint8_t>> bytesByJobs;
        for (const char* jobs : {"1", "3"}) {
            const fs::path out = tmp / (std::string("jobs") + jobs + ".gif");
            std::vector<std::string> arguments = {"-t", "50", red.string(), "--from", "1", "--to", "1.2",
                                                  "--fps", "10", clip.string(), blue.string(), "-W", "16", "-H", "12",
                                                  "--jobs", jobs, "-o", out.string()};
            arguments.insert(arguments.end(), road.begin(), road.end());
            const CliRun run = RunCli(arguments, tmp.Path());
            ASSERT_EQ(run.status, 0) << run.standardError;
            const SeenFrames seen = Seen(out);
            EXPECT_EQ(seen.numbers, (std::vector<int>{-1, 30, 33, -1}));
            EXPECT_EQ(seen.delays, (std::vector<int>{50, 10, 10, 50}));
            ASSERT_EQ(seen.colours.size(), 4u);
            EXPECT_EQ(seen.colours[0], (RgbColour{255, 0, 0}));
            EXPECT_EQ(seen.colours[3], (RgbColour{0, 0, 255}));
            bytesByJobs.push_back(ReadFileBytes(out));
        }
        // Output must be byte-identical whatever the job count, not only look the same.
        EXPECT_EQ(bytesByJobs[0], bytesByJobs[1]);
    }
    // No frame files or other leftovers: clips are read from the pipe.
    for (const auto& entry : fs::directory_iterator(tmp.Path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    // A brelvon-frames folder in TMPDIR would mean frames were written to disk.
    EXPECT_FALSE(fs::exists(tmp / "brelvon-frames"));
}

// Backwards the make shows the forward make's frames last to first, with their times, on both
// roads and with any job count; read in stretches, not with a decoder started for every frame.
TEST_F(ClipCli, AReversedClipShowsTheForwardFramesLastToFirst)
{
    // Forwards from 0.2 s at 10 a second to the clip's end gives frames 6, 9, …, 57.
    for (const std::vector<std::string>& road : {std::vector<std::string>{}, std::vector<std::string>{"--quality", "90"}}) {
        SCOPED_TRACE(road.empty() ? "exact road" : "quality road");
        const auto make = [&](const std::vector<std::string>& order, const char* jobs, const fs::path& out,
                              const char* path = nullptr) {
            std::vector<std::string> arguments = {"--from", "0.2", "--fps", "10", clip.string(), "-W", "32", "-H", "24",
                                                  "--jobs", jobs, "-o", out.string()};
            arguments.insert(arguments.begin(), order.begin(), order.end());
            arguments.insert(arguments.end(), road.begin(), road.end());
            const CliRun run = RunCli(arguments, tmp.Path(), path);
            EXPECT_EQ(run.status, 0) << run.standardError;
        };
        make({}, "1", tmp / "forward.gif");
        SeenFrames expected = Seen(tmp / "forward.gif");
        ASSERT_EQ(expected.numbers, Range(6, 60, 3));
        std::reverse(expected.numbers.begin(), expected.numbers.end());
        // Delays are reversed along with the numbers, since each frame must keep its own time.
        std::reverse(expected.delays.begin(), expected.delays.end());

        // Wraps ffmpeg in a folder that is put first on PATH for one run, so Runs tells how many
        // times ffmpeg was started.
        const testsupport::CountingProgram counting(tmp / (road.empty() ? "counting-exact" : "counting-quality"), "ffmpeg");
        // Relies on PATH being set in the test environment.
        const std::string countingFirst = counting.bin + ":" + std::getenv("PATH");
        make({"--reverse"}, "1", tmp / "reverse1.gif", countingFirst.c_str());
        make({"--reverse"}, "3", tmp / "reverse3.gif");
        const SeenFrames reversed = Seen(tmp / "reverse1.gif");
        EXPECT_EQ(reversed.numbers, expected.numbers);
        EXPECT_EQ(reversed.delays, expected.delays);
        EXPECT_EQ(ReadFileBytes(tmp / "reverse1.gif"), ReadFileBytes(tmp / "reverse3.gif"));
        // Only the one-job reverse run goes through the counting folder, and it must start ffmpeg
        // just once.
        EXPECT_EQ(counting.Runs(), 1);
    }
}

TEST_F(ClipCli, NamesThatLookLikeOptionsOrHoldSpacesAndUnicode)
{
    // The name starts with '-', holds spaces and ends with two UTF-8 encoded é characters.
    const fs::path odd = tmp / "-clip with spaces \xC3\xA9t\xC3\xA9.mp4";
    fs::copy_file(clip, odd);
    const fs::path out = tmp / "out.gif";
    // "--" ends the options, so the CLI must take the dash-led name as a file; 0 to 0.1 s at 30 a
    // second gives frames 0, 1, 2.
    const CliRun run = RunCli({"--fps", "30", "--to", "0.1", "-W", "8", "-H", "8", "-o", out.string(), "--", odd.string()},
                              tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(Seen(out).numbers, Range(0, 3));
    // Relative to the folder it is in, the name starts with '-' for ffmpeg too.
    const fs::path relative = odd.filename();
    const fs::path saved = fs::current_path();
    // Changes the whole process's working folder so the name can be passed bare; it is put back
    // before the assertions, which can return early.
    fs::current_path(tmp.Path());
    const CliRun bare = RunCli({"--fps", "30", "--to", "0.1", "-W", "8", "-H", "8", "-o", "bare.gif", "--", relative.string()},
                               tmp.Path());
    fs::current_path(saved);
    ASSERT_EQ(bare.status, 0) << bare.standardError;
    EXPECT_EQ(Seen(tmp / "bare.gif").numbers, Range(0, 3));
}

TEST_F(ClipCli, UnusableClipsFailWithTheFileAndTheReasonAndKeepTheOldTarget)
{
    // A Matroska clip states its length up front; cut in half, it gives fewer frames than that.
    const fs::path cut = tmp / "cut.mkv";
    // 120 frames at 30 a second states a 4 s length; keeping only half the bytes leaves fewer
    // frames than that.
    MakeNumberedClip(cut, {120, 64, 48, "30", {}, {}});
    std::vector<uint8_t> cutBytes = ReadFileBytes(cut);
    cutBytes.resize(cutBytes.size() / 2);
    WriteFileBytes(cut, cutBytes);
    const fs::path noVideo = tmp / "sound.mp4";
    {
        // Makes a one-second file of sine-wave sound only, with no video stream.
        CChildProcess encoder;
        ASSERT_TRUE(encoder.Start({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac",
                                   noVideo.string()},
                                  {.input = false, .output = false}));
        ASSERT_EQ(encoder.WaitForExit(60s), PipeOutcome::Done);
    }
    const fs::path garbage = tmp / "garbage.mp4";
    // Five thousand copies of one byte, which no clip format accepts.
    WriteFileBytes(garbage, std::vector<uint8_t>(5000, 0x5a));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* path;  // PATH for the run; nullptr keeps it
        int status;
        std::string message;
    };
    const fs::path emptyFolder = tmp / "no-programs";
    fs::create_directory(emptyFolder);
    // Status 1 marks a clip or range that cannot be used, 2 an option value that cannot be parsed.
    // The garbage case checks only the file name prefix, since the reason text comes from the
    // decoder.
    const Case cases[] = {
        {"cut off", {"--fps", "30", cut.string()}, nullptr, 1, cut.string() + ": the clip ended after "},
        {"no video stream", {noVideo.string()}, nullptr, 1, noVideo.string() + ": it holds no video stream"},
        {"not a clip at all", {garbage.string()}, nullptr, 1, garbage.string() + ": "},
        {"starts after the end", {"--from", "3", clip.string()}, nullptr, 1,
         clip.string() + ": the range starts at 3 s, but the clip ends at 2 s"},
        {"empty range", {"--from", "1", "--to", "1", clip.string()}, nullptr, 1, "holds no time"},
        {"zero duration", {"--duration", "0", clip.string()}, nullptr, 2, "--duration: a duration of 0 holds no frame"},
        {"no such time", {"--from", "1:75", clip.string()}, nullptr, 2, "--from: \"1:75\" is no time"},
        {"no such rate", {"--fps", "0", clip.string()}, nullptr, 2, "--fps: \"0\" is no frame rate"},
        {"ffmpeg not installed", {clip.string()}, emptyFolder.c_str(), 1,
         "the program ffprobe is needed for video clips but was not found; install the package \"ffmpeg\""},
    };
    const fs::path out = tmp / "kept.gif";
    const std::vector<uint8_t> oldTarget = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten before every case so each one checks on its own that a failure leaves the
        // existing target untouched.
        WriteFileBytes(out, oldTarget);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-W", "16", "-H", "12", "-o", out.string()});
        const CliRun run = RunCli(arguments, tmp.Path(), c.path);
        EXPECT_EQ(run.status, c.status);
        // A substring check, so the message may carry more text around the expected part.
        EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.standardError;
        EXPECT_EQ(ReadFileBytes(out), oldTarget);
    }
}

// A stand-in for ffmpeg that answers the probe like a real clip and then hangs while decoding.
void WriteHangingPrograms(const fs::path& folder)
{
    fs::create_directories(folder);
    // Prints stream keys in flat key=value lines, enough for the probe to accept a 64 by 48, 30 a
    // second, 2 s video.
    const std::string probe = "#!/bin/sh\n"
                              "echo 'streams.stream.0.codec_type=\"video\"'\n"
                              "echo 'streams.stream.0.width=64'\n"
                              "echo 'streams.stream.0.height=48'\n"
                              "echo 'streams.stream.0.avg_frame_rate=\"30/1\"'\n"
                              "echo 'streams.stream.0.duration=\"2.0\"'\n";
    // exec makes sleep take over the shell's process, so ending the decoder's process ends the
    // sleep itself.
    const std::string decode = "#!/bin/sh\nexec /bin/sleep 60\n";
    WriteFileBytes(folder / "ffprobe", std::vector<uint8_t>(probe.begin(), probe.end()));
    WriteFileBytes(folder / "ffmpeg", std::vector<uint8_t>(decode.begin(), decode.end()));
    // owner_all makes both scripts executable for the owner.
    for (const char* name : {"ffprobe", "ffmpeg"})
        fs::permissions(folder / name, fs::perms::owner_all);
}

TEST(ClipMake, CancelEndsAHangingDecoderWithinASecondAndKeepsTheTarget)
{
    TempFolder tmp;
    WriteHangingPrograms(tmp / "bin");
    // The clip file holds a single byte; the probe script never reads it.
    WriteFileBytes(tmp / "clip.mp4", {0});
    const fs::path target = tmp / "out.gif";
    WriteFileBytes(target, {'o', 'l', 'd'});
    ImageEntry clip{tmp.Path().string() + "/", "clip.mp4"};
    // Giving the entry a ClipRange makes the make treat the file as a clip rather than as a
    // picture.
    clip.clip = ClipRange{};
    AnimationSettings settings;
    settings.outputWidth = 16;
    settings.outputHeight = 12;
    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        MakeOptions options;
        options.jobs = jobs;
        const auto start = std::chrono::steady_clock::now();
        // Asks for a stop once 300 ms have passed, while the decoder is still sleeping.
        options.stopTest.test = [start] { return std::chrono::steady_clock::now() - start > 300ms; };
        const std::string savedPath = std::getenv("PATH");
        // PATH points only at the scripts for the make, and is restored before the assertions.
        setenv("PATH", (tmp / "bin").c_str(), 1);
        const MakeResult result = MakeAnimationFile({clip}, settings, target.string(), {}, options);
        setenv("PATH", savedPath.c_str(), 1);
        EXPECT_TRUE(result.cancelled) << result.reason;
        // 1300 ms allows the 300 ms before the stop plus about a second to end the decoder.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1300ms);
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
        // Only the three names made by the test may remain, so no temporary or partial output is
        // left behind.
        EXPECT_EQ(testsupport::FolderNames(tmp.Path()), (std::vector<std::string>{"bin", "clip.mp4", "out.gif"}));
    }
}

}  // namespace
