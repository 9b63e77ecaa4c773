/*
 * End-to-end tests that run the built brelvon-cli binary as a child process and check its exit
 * status, its standard error and output, and the files it leaves behind. RunCli builds one shell
 * command with every piece single-quoted. It points TMPDIR at the test's temporary folder, so any
 * temporary files the CLI makes land where the test can count them. It captures both streams
 * through files that it removes again. GifFile reads a result back with giflib, and Delays,
 * ColourAt and CentreColours pull frame delays and pixel colours out of it. StartCli forks without
 * waiting, so the interrupt tests can signal a run caught mid-write, found by WaitForPartialFile
 * polling for a name containing "partial".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gif_lib.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/MakeAnimation.h"
#include "frames/FolderInputs.h"
#include "frames/GifExpansion.h"
#include "gif/GifTestHelpers.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::DecoderFixture;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

namespace {

// Path of the CLI inside the build tree; BRELVON_BINARY_DIR must be defined when this file is
// compiled, and both RunCli and StartCli launch this file.
const fs::path kCli = fs::path(BRELVON_BINARY_DIR) / "cli" / "brelvon-cli";

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's.gif becomes 'it'\''s.gif' and reaches the CLI as one unchanged
// argument.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Outcome of one run: status is the exit code, or -1 when the shell did not exit normally; the
// strings hold everything written to each stream.
struct CliRun {
    int status = -1;
    std::string standardError;
    std::string standardOutput;
};

// Runs brelvon-cli with its temporary folder inside `tmp`, and standardInput as its standard input
// when given.
CliRun RunCli(const std::vector<std::string>& arguments, const fs::path& tmp, const fs::path& standardInput = {})
{
    // Both streams go to files inside tmp rather than pipes, so they are read only after
    // std::system returns; both are removed at the end so tests that list tmp see only what the
    // CLI itself left.
    const fs::path errorFile = tmp / "stderr.txt";
    const fs::path outputFile = tmp / "stdout.txt";
    // TMPDIR is set for this command alone, steering where the CLI creates its temporary files so
    // the tests can check that tmp holds none afterwards.
    std::string command = "TMPDIR=" + Quoted(tmp.string()) + " " + Quoted(kCli.string());
    for (const std::string& argument : arguments)
        command += " " + Quoted(argument);
    // Redirections follow the arguments; input is redirected only when a file is given, otherwise
    // the CLI inherits the test's standard input.
    command += " >" + Quoted(outputFile.string()) + " 2>" + Quoted(errorFile.string());
    if (!standardInput.empty())
        command += " <" + Quoted(standardInput.string());
    CliRun run;
    // std::system returns a wait status, decoded with WIFEXITED and WEXITSTATUS; a run ended by a
    // signal maps to -1, which no case expects.
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const auto text = [](const fs::path& path) {
        const auto bytes = ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    run.standardError = text(errorFile);
    run.standardOutput = text(outputFile);
    fs::remove(errorFile);
    fs::remove(outputFile);
    return run;
}

// The whole file read with giflib; gif is null when it cannot be read.
struct GifFile {
    // Owns the giflib file; gif is a raw view of it for the helpers and is valid only while this
    // object lives.
    giftest::GifHandle handle;
    GifFileType* gif = nullptr;
    explicit GifFile(const fs::path& path)
    {
        int error = 0;
        // The open error code is not inspected: a failed open leaves handle null, and a failed
        // DGifSlurp also resets it, so gif is null in both cases and callers assert on that before
        // reading frames.
        handle.reset(DGifOpenFileName(path.c_str(), &error));
        if (handle != nullptr && DGifSlurp(handle.get()) != GIF_OK)
            handle.reset();
        gif = handle.get();
    }
};

// The delay of every frame, from the graphic control blocks.
std::vector<int> Delays(const GifFile& file)
{
    std::vector<int> delays;
    // Checking gif in the loop condition makes an unreadable file give an empty vector; a frame
    // whose graphic control block cannot be read records -1, so the vector still has ImageCount
    // entries.
    for (int i = 0; file.gif != nullptr && i < file.gif->ImageCount; ++i) {
        GraphicsControlBlock control;
        delays.push_back(DGifSavedExtensionToGCB(file.gif, i, &control) == GIF_OK ? control.DelayTime : -1);
    }
    return delays;
}

// The colour (0xRRGGBB) of pixel (x, y) from the top left of frame `index`.
uint32_t ColourAt(const GifFile& file, int index, int x, int y)
{
    // No bounds or null checks: callers must pass a readable file, an existing frame and a pixel
    // inside that frame.
    const SavedImage& image = file.gif->SavedImages[index];
    // A frame's local colour table wins over the global one; in the mixed-files test, frame 0 has
    // no local table and falls back to the global map.
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : file.gif->SColorMap;
    // RasterBits is read as one colour index per pixel, row after row at the frame's own width,
    // which matches a non-interlaced frame; for a 30-wide frame, pixel (5, 2) is index 2*30+5 =
    // 65.
    const GifColorType colour = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
    // Packs the three 8-bit channels as 0xRRGGBB, so red 0x33, green 0x66 and blue 0xCC give
    // 0x3366CC.
    return static_cast<uint32_t>(colour.Red) << 16 | static_cast<uint32_t>(colour.Green) << 8 | colour.Blue;
}

// A 24-bit BMP of width x height whose columns take their colour (0xRRGGBB) from columnColour.
void WriteColumnsBmp(const fs::path& path, int width, int height, uint32_t (*columnColour)(int x))
{
    // The row argument is ignored, so every pixel of a column shares one colour; a plain function
    // pointer is taken, so captureless lambdas and the *Columns functions both fit.
    testsupport::WriteBmp24(path, width, height, [columnColour](int x, int) { return columnColour(x); });
}

// Seven fixtures in five formats; the mixed-files test counts each of the first six as one frame
// and expands the last, animated GIF into its five, giving the 11 images it checks.
std::vector<std::string> MixedInputs()
{
    return {DecoderFixture("bmp_24bit_bottomup.bmp").string(), DecoderFixture("png_rgb_8bit.png").string(),
            DecoderFixture("jpeg_progressive_420.jpg").string(), DecoderFixture("tiff_rgb_lzw.tif").string(),
            DecoderFixture("bmp_8bit_pal256.bmp").string(), DecoderFixture("gif_global_table.gif").string(),
            DecoderFixture("gif_anim_dispose3_offsets.gif").string()};
}

}  // namespace

// Checks the layout of the default GIF: every frame at full size and the origin, the -t 7 delay,
// background disposal, no transparency, and only frame 0 relying on the 256-colour global table.
TEST(Cli, MakesTheAnimationOfMixedFiles)
{
    TempFolder tmp;
    const fs::path out = tmp / "anim.gif";
    std::vector<std::string> arguments{"-t", "7", "-W", "40", "-H", "30", "-o", out.string()};
    for (const std::string& input : MixedInputs())
        arguments.push_back(input);
    const CliRun run = RunCli(arguments, tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "") << "no progress line when standard error is not a terminal";

    GifFile file(out);
    ASSERT_NE(file.gif, nullptr);
    GifFileType* gif = file.gif;
    EXPECT_EQ(gif->SWidth, 40);
    EXPECT_EQ(gif->SHeight, 30);
    ASSERT_EQ(gif->ImageCount, 6 + 5) << "the 5-frame GIF is expanded into its frames";
    ASSERT_NE(gif->SColorMap, nullptr);
    EXPECT_EQ(gif->SColorMap->ColorCount, 256);
    for (int i = 0; i < gif->ImageCount; ++i) {
        SCOPED_TRACE(i);
        const SavedImage& image = gif->SavedImages[i];
        EXPECT_EQ(image.ImageDesc.Width, 40);
        EXPECT_EQ(image.ImageDesc.Height, 30);
        EXPECT_EQ(image.ImageDesc.Left, 0);
        EXPECT_EQ(image.ImageDesc.Top, 0);
        EXPECT_FALSE(image.ImageDesc.Interlace);
        // Frame 0 must use the global table and every later frame must carry its own; the ASSERT
        // ends the whole test when a table is missing, before the loop goes on.
        if (i == 0)
            EXPECT_EQ(image.ImageDesc.ColorMap, nullptr);
        else
            ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, 7);
        EXPECT_EQ(control.DisposalMode, DISPOSE_BACKGROUND);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    // The loop block: NETSCAPE2.0 with repeat count 0 before the first frame.
    bool sawLoop = false;
    const SavedImage& first = gif->SavedImages[0];
    // The e + 1 bound guarantees that the data sub-block after the NETSCAPE2.0 block exists; its
    // three bytes are sub-block id 1 and the two little-endian bytes of the repeat count.
    for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e) {
        const ExtensionBlock& block = first.ExtensionBlocks[e];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
            const ExtensionBlock& data = first.ExtensionBlocks[e + 1];
            ASSERT_EQ(data.ByteCount, 3);
            EXPECT_EQ(data.Bytes[0], 1);
            EXPECT_EQ(data.Bytes[1], 0);
            EXPECT_EQ(data.Bytes[2], 0);
            sawLoop = true;
        }
    }
    EXPECT_TRUE(sawLoop);
    // RunCli has already removed stdout.txt and stderr.txt, so a count of 1 means only anim.gif is
    // in tmp.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 1)
        << "only the animation is left: no frame files, no private folder, no partial file";
}

// Runs the same list twice to show the output is repeatable, then makes it through the core calls
// with default AnimationSettings and expects identical bytes, so the CLI's defaults must match
// AnimationSettings{}.
TEST(Cli, SameListGivesTheSameBytesAsTheCoreAndAsBefore)
{
    TempFolder tmp;
    std::vector<std::string> arguments{"-o", (tmp / "a.gif").string()};
    for (const std::string& input : MixedInputs())
        arguments.push_back(input);
    ASSERT_EQ(RunCli(arguments, tmp.Path()).status, 0);
    // arguments[1] is the value after -o, so only the output name changes between the two runs.
    arguments[1] = (tmp / "b.gif").string();
    ASSERT_EQ(RunCli(arguments, tmp.Path()).status, 0);
    const auto cliBytes = ReadFileBytes(tmp / "a.gif");
    EXPECT_EQ(cliBytes, ReadFileBytes(tmp / "b.gif"));

    TempFolder frames;
    // The core path gets a TempFrameFiles rooted in its own folder, kept apart from tmp and from
    // the CLI runs.
    TempFrameFiles temp(frames.Path().string());
    const auto entries = EntriesForChosenPaths(MixedInputs(), temp);
    const MakeResult made = MakeAnimationFile(entries, AnimationSettings{}, (tmp / "core.gif").string());
    ASSERT_TRUE(made.ok) << made.reason;
    EXPECT_EQ(ReadFileBytes(tmp / "core.gif"), cliBytes);
}

// Each case checks the exit status and a fragment of standard error: 0 for help, 2 for usage
// errors, and 1 for an input that is not a picture; no case may leave x.gif behind.
TEST(Cli, ExitStatusesAndMessages)
{
    TempFolder tmp;
    const std::string input = DecoderFixture("png_rgb_8bit.png").string();
    const std::string out = (tmp / "x.gif").string();
    // inMessage is a fragment searched for in standard error; the empty one for --help always
    // matches, since finding an empty string gives position 0.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* inMessage;
    };
    // -W 7 and -H 70000 fall outside the 8 to 65535 range; a .jpg name, "-" with no format, tiff,
    // --quality with apng, and --max-size with mp4 are all refused as format problems.
    const Case cases[] = {
        {{"--help"}, 0, ""},
        {{"-o", out}, 2, "inputs"},
        {{input}, 2, "output"},
        {{"--bogus", "-o", out, input}, 2, "bogus"},
        {{"-W", "7", "-o", out, input}, 2, "--width"},
        {{"-H", "70000", "-o", out, input}, 2, "--height"},
        {{"-t", "abc", "-o", out, input}, 2, "--display-time"},
        {{"-t", "-5", "-o", out, input}, 2, "--display-time"},
        {{"-o", out, (tmp / "notes.txt").string()}, 1, "notes.txt"},
        {{"--lossless", "-o", out, input}, 2, "--lossless"},
        {{"-o", (tmp / "x.jpg").string(), input}, 2, "--format"},
        {{"-o", "-", input}, 2, "--format"},
        {{"--format", "tiff", "-o", out, input}, 2, "--format"},
        {{"--quality", "50", "--format", "apng", "-o", out, input}, 2, "APNG"},
        {{"--max-size", "9K", "--format", "mp4", "-o", out, input}, 2, "--max-size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " ... -> " + std::to_string(c.status));
        const CliRun run = RunCli(c.arguments, tmp.Path());
        EXPECT_EQ(run.status, c.status) << run.standardError;
        EXPECT_NE(run.standardError.find(c.inMessage), std::string::npos) << run.standardError;
        // out is never made by any case, so this fails only if a refused run still wrote its
        // target.
        EXPECT_FALSE(fs::exists(out));
    }
    const CliRun version = RunCli({"--version"}, tmp.Path());
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 only tests whether the output starts with "brelvon-cli ", without
    // searching further in.
    EXPECT_EQ(version.standardOutput.rfind("brelvon-cli ", 0), 0u) << version.standardOutput;

}

// The command line reads a number only when the whole text is one: what the window's scan rule
// would cut off ("300abc" as 300, "1.5" as 1) is refused, with the option and its accepted form.
TEST(Cli, NumbersAreReadWholeOrRefused)
{
    TempFolder tmp;
    const std::string input = DecoderFixture("png_rgb_8bit.png").string();
    const std::string out = (tmp / "x.gif").string();
    struct Refused {
        std::vector<std::string> arguments;
        const char* option;
        const char* form;  // a piece of the accepted form the message gives
    };
    // Trailing text, a leading space, fractions where whole numbers are wanted, out-of-range
    // values, a --jobs count too long for any integer type, malformed crops, a crop lying outside
    // the picture (reported by its file name) and two clashing orders.
    const Refused refused[] = {
        {{"-W", "300abc"}, "--width", "8 to 65535"},
        {{"-H", " 20"}, "--height", "8 to 65535"},
        {{"-t", "1.5"}, "--display-time", "1.5s"},
        {{"-t", "5sec"}, "--display-time", "1.5s"},
        {{"-t", "4ms"}, "--display-time", "1.5s"},
        {{"-t", "700s"}, "--display-time", "1.5s"},
        {{"-j", "-1"}, "--jobs", "0 (one per core)"},
        {{"-j", "99999999999999999999999999999999"}, "--jobs", "0 (one per core)"},
        {{"--quality", "abc"}, "--quality", "not a number"},
        {{"--quality", "101"}, "--quality", "1 to 100"},
        {{"--loop", "0"}, "--loop", "forever"},
        {{"--loop", "-1"}, "--loop", "forever"},
        {{"--loop", "2x"}, "--loop", "forever"},
        {{"--loop", "65537"}, "--loop", "forever"},
        {{"--speed", "0"}, "--speed", "0.1 to 10"},
        {{"--speed", "11"}, "--speed", "0.1 to 10"},
        {{"--speed", "1,5"}, "--speed", "0.1 to 10"},
        {{"--step", "0"}, "--step", "1 to 65535"},
        {{"--step", "2.5"}, "--step", "1 to 65535"},
        {{"--crop", "10x"}, "--crop", "WxH+X+Y"},
        {{"--crop", "0x10+0+0"}, "--crop", "WxH+X+Y"},
        {{"--crop", "50%x10+0+0"}, "--crop", "WxH+X+Y"},
        {{"--crop", "50%x50%+100%+0%"}, "--crop", "WxH+X+Y"},
        {{"--crop", "10x10+500+0"}, "--crop", "png_rgb_8bit.png"},
        {{"--reverse", "--ping-pong"}, "--reverse", "one order"},
    };
    for (const Refused& r : refused) {
        std::vector<std::string> arguments = r.arguments;
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        // Every refused case gets the same output and input appended, so only the option under
        // test can cause the refusal.
        arguments.insert(arguments.end(), {"-o", out, input});
        const CliRun run = RunCli(arguments, tmp.Path());
        EXPECT_EQ(run.status, 2);
        // The message must start with the program prefix and the long option name, even when the
        // short form was given; -W 300abc reports --width.
        EXPECT_EQ(run.standardError.rfind(std::string("brelvon-cli: ") + r.option + ": ", 0), 0u) << run.standardError;
        EXPECT_NE(run.standardError.find(r.form), std::string::npos) << run.standardError;
        // Exactly one newline: each refusal is a single line.
        EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
        // Neither the largest 32-bit signed value nor the largest 64-bit unsigned value may appear
        // in any refusal, the overlong --jobs case included.
        EXPECT_EQ(run.standardError.find("2147483647"), std::string::npos) << run.standardError;
        EXPECT_EQ(run.standardError.find("18446744073709551615"), std::string::npos) << run.standardError;
        EXPECT_FALSE(fs::exists(out));
    }

    struct Accepted {
        std::string time;
        int delay;
    };
    // A bare number is centiseconds, so +5 gives 5; s, ms and cs convert to centiseconds with
    // rounding: 1.5s is 150, 500ms is 50, 12.5cs rounds to 13, and 0.004s rounds to 0, which is
    // refused with status 2.
    for (const Accepted& a : {Accepted{"+5", 5}, Accepted{"1.5s", 150}, Accepted{"500ms", 50}, Accepted{"20cs", 20},
                              Accepted{"12.5cs", 13}, Accepted{"0.004s", 0}}) {
        SCOPED_TRACE(a.time);
        const CliRun run = RunCli({"-W", "30", "-H", "20", "-t", a.time, "-o", out, input}, tmp.Path());
        if (a.delay == 0) {
            EXPECT_EQ(run.status, 2) << "rounds to no time at all";
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.standardError;
        GifFile file(out);
        ASSERT_NE(file.gif, nullptr);
        EXPECT_EQ(file.gif->SWidth, 30);
        // One input gives one frame, so the list holds only the converted delay.
        EXPECT_EQ(Delays(file), std::vector<int>{a.delay});
    }
}

// An unreadable or missing input exits 1 naming the file and leaves old.gif as it was; an output
// inside a missing folder exits 1 naming that folder.
TEST(Cli, FailuresLeaveTheOldTargetAndNoFile)
{
    TempFolder tmp;
    const fs::path target = tmp / "old.gif";
    WriteFileBytes(target, {'o', 'l', 'd'});
    // A hundred bytes of 0x33 with a .png name: a file that exists but cannot be decoded.
    WriteFileBytes(tmp / "broken.png", std::vector<uint8_t>(100, 0x33));
    const std::string good = DecoderFixture("png_rgb_8bit.png").string();

    const CliRun unreadable = RunCli({"-o", target.string(), good, (tmp / "broken.png").string()}, tmp.Path());
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.standardError.find("broken.png"), std::string::npos) << unreadable.standardError;
    const CliRun missing = RunCli({"-o", target.string(), (tmp / "gone.png").string()}, tmp.Path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.standardError.find("gone.png"), std::string::npos) << missing.standardError;
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));

    const CliRun unwritable = RunCli({"-o", (tmp / "no-such-folder" / "a.gif").string(), good}, tmp.Path());
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.standardError.find("no-such-folder"), std::string::npos) << unwritable.standardError;

    // Only the two files the test wrote remain, so none of the failed runs left an output, partial
    // or temporary file in tmp, which was also their TMPDIR.
    EXPECT_EQ(testsupport::FolderNames(tmp.Path()), (std::vector<std::string>{"broken.png", "old.gif"}));
}

namespace {

// Starts brelvon-cli without waiting; returns its process id.
pid_t StartCli(const std::vector<std::string>& arguments, const fs::path& tmp)
{
    const pid_t child = fork();
    // In the child: set TMPDIR, build argv (const_cast only because execv takes char*), send
    // standard error to /dev/null and replace the process image; _exit(127) runs only if execv
    // fails and skips the test process's exit handlers.
    if (child == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(kCli.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stderr);
        execv(kCli.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// A workload long enough to be interrupted: many large frames.
std::vector<std::string> SlowArguments(const fs::path& target)
{
    // 2000 x 2000 frames on a single job, from the animated GIF and 200 copies of a JPEG, keep the
    // run going long enough to be signalled mid-write.
    std::vector<std::string> arguments{"-W", "2000", "-H", "2000", "-j", "1", "-o", target.string(),
                                       DecoderFixture("gif_anim_dispose3_offsets.gif").string()};
    for (int i = 0; i < 200; ++i)
        arguments.push_back(DecoderFixture("jpeg_baseline_420.jpg").string());
    return arguments;
}

// Waits until the frames of the GIF input stand in the private folder and the animation is being
// written into its partial file.
void WaitForPartialFile(const fs::path& folder)
{
    // Polls up to 400 times at 10 ms, about four seconds, then returns anyway; the caller signals
    // the run in whatever state it has reached.
    for (int waited = 0; waited < 400; ++waited) {
        for (const std::string& name : testsupport::FolderNames(folder)) {
            // Only names directly in the folder are checked; any name containing "partial" counts.
            if (name.find("partial") != std::string::npos)
                return;
        }
        usleep(10000);
    }
}

}  // namespace

TEST(Cli, InterruptRemovesTemporaryFilesAndKeepsTheOldTarget)
{
    // Both SIGINT and SIGTERM must be caught: the child exits normally with 130, removes its
    // temporary files and leaves the old target untouched.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempFolder tmp;
        const fs::path target = tmp / "old.gif";
        WriteFileBytes(target, {'o', 'l', 'd'});
        const pid_t child = StartCli(SlowArguments(target), tmp.Path());
        WaitForPartialFile(tmp.Path());
        kill(child, signal);
        int status = 0;
        // Waits for this child alone; status holds its wait status for the checks below.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the signal is handled, not fatal";
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_EQ(testsupport::FolderNames(tmp.Path()), std::vector<std::string>{"old.gif"})
            << "no frame files, private folder or partial file";
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

// SIGKILL cannot be caught, so the killed run's leftovers stay behind; an intact target shows the
// animation was going into the partial file and not over old.gif, and the next run in the same
// TMPDIR must remove what was left.
TEST(Cli, KilledRunLeavesTheOldTargetAndTheNextRunCleansUp)
{
    TempFolder tmp;
    const fs::path target = tmp / "old.gif";
    WriteFileBytes(target, {'o', 'l', 'd'});
    const pid_t child = StartCli(SlowArguments(target), tmp.Path());
    WaitForPartialFile(tmp.Path());
    kill(child, SIGKILL);
    // Reaps the child without looking at how it ended.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // The leftovers of the killed run are hidden, say what they are, and go with the next run.
    const CliRun next = RunCli({"-o", target.string(), DecoderFixture("png_rgb_8bit.png").string()}, tmp.Path());
    ASSERT_EQ(next.status, 0) << next.standardError;
    // The next run shares tmp as its TMPDIR, so this listing also covers the killed run's
    // temporary folder.
    EXPECT_EQ(testsupport::FolderNames(tmp.Path()), std::vector<std::string>{"old.gif"})
        << "no partial file and no private frame folder";
}

TEST(Cli, TargetMayBeOneOfTheInputs)
{
    TempFolder tmp;
    const fs::path gif = tmp / "anim.gif";
    fs::copy_file(DecoderFixture("gif_anim_dispose1_offsets.gif"), gif);
    // One path serves as both inputs and as the output; -W 20 -H 10 fix the size so the width
    // check below tells this run's file apart from the copied fixture.
    const CliRun run = RunCli({"-W", "20", "-H", "10", "-o", gif.string(), gif.string(), gif.string()}, tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    GifFile file(gif);
    ASSERT_NE(file.gif, nullptr);
    EXPECT_EQ(file.gif->ImageCount, 8) << "both copies of the 4-frame input were read before it was replaced";
    EXPECT_EQ(file.gif->SWidth, 20);
}

// Malformed or zero --quality and --max-size values exit 2, while a well-formed 100-byte limit
// that cannot be met exits 1; limits that can be met keep the file at or under the size with both
// frames kept.
TEST(Cli, QualityAndSizeLimit)
{
    TempFolder tmp;
    const std::string input = DecoderFixture("png_rgb_8bit.png").string();
    const std::string other = DecoderFixture("jpeg_baseline_420.jpg").string();
    const fs::path out = tmp / "q.gif";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* inMessage;
    };
    const Case refused[] = {
        {{"--quality", "0"}, 2, "--quality"},
        {{"--quality", "101"}, 2, "--quality"},
        {{"--max-size", "12Q"}, 2, "--max-size"},
        {{"--max-size", "0"}, 2, "--max-size"},
        {{"--max-size", "K"}, 2, "--max-size"},
        {{"--max-size", "100"}, 1, "more than the limit of 100 bytes"},
    };
    for (const Case& c : refused) {
        std::vector<std::string> arguments = c.arguments;
        // Every case gets the same size, output and two inputs appended after its own option.
        for (const std::string& a : {std::string("-W"), std::string("40"), std::string("-H"), std::string("30"), std::string("-o"),
                                     out.string(), input, other})
            arguments.push_back(a);
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const CliRun run = RunCli(arguments, tmp.Path());
        EXPECT_EQ(run.status, c.status) << run.standardError;
        EXPECT_NE(run.standardError.find(c.inMessage), std::string::npos) << run.standardError;
        EXPECT_FALSE(fs::exists(out));
    }
    for (const std::string& size : {std::string("3K"), std::string("1m"), std::string("2500")}) {
        SCOPED_TRACE(size);
        const CliRun run = RunCli({"-W", "40", "-H", "30", "--max-size", size, "-o", out.string(), input, other}, tmp.Path());
        ASSERT_EQ(run.status, 0) << run.standardError;
        // The byte limit each spelling stands for: 3K is 3 * 1024 = 3072, lower-case 1m is 1024 *
        // 1024 = 1048576, and a bare 2500 is 2500 bytes.
        const uint64_t limit = size == "3K" ? 3 * 1024 : size == "1m" ? 1024 * 1024 : 2500;
        EXPECT_LE(fs::file_size(out), limit);
        GifFile file(out);
        ASSERT_NE(file.gif, nullptr);
        EXPECT_EQ(file.gif->ImageCount, 2);
        // Removed so the next size starts with no output file.
        fs::remove(out);
    }
}

TEST(Cli, DisplayTimesApplyToTheFilesAfterThem)
{
    TempFolder tmp;
    const std::string a = DecoderFixture("png_rgb_8bit.png").string();
    const std::string b = DecoderFixture("bmp_8bit_pal256.bmp").string();
    const std::string anim = DecoderFixture("gif_anim_dispose1_offsets.gif").string();  // 4 frames
    const std::string out = (tmp / "t.gif").string();
    struct Case {
        std::vector<std::string> arguments;
        std::vector<int> delays;
    };
    // Both --display-time=N and -tN are accepted; each of the animated GIF's four frames takes the
    // 7 given before it, giving 20, 7, 7, 7, 7, 9.
    const Case cases[] = {
        {{"-o", out, "-t", "50", a, b, "-t", "300", a}, {50, 50, 300}},
        {{"-o", out, "--display-time=20", a, "-t7", anim, "--display-time", "9", b}, {20, 7, 7, 7, 7, 9}},
        {{"-o", out, a, b, "-t", "40"}, {40, 40}},            // after every file: all of them, as before
        {{"-o", out, a, "-t", "40", b, "-t", "5"}, {5, 40}},   // before the first: the last one given
        {{"-o", out, a, "--", "-t"}, {}},                       // after "--" it is a file name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[2] + " " + c.arguments[3]);
        const CliRun run = RunCli(c.arguments, tmp.Path());
        // An empty delay list marks the "--" case, where "-t" is read as a missing file: exit 1
        // with a message naming -t.
        if (c.delays.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.standardError.find("brelvon-cli: -t: "), std::string::npos) << run.standardError;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.standardError;
        EXPECT_EQ(Delays(GifFile(out)), c.delays);
    }
    // -t 0 between files is refused as a usage error, exit 2.
    const CliRun bad = RunCli({"-o", out, a, "-t", "0", b}, tmp.Path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.standardError.find("--display-time"), std::string::npos) << bad.standardError;
}

TEST(Cli, FramesFromAListFileOrStandardInput)
{
    TempFolder tmp;
    fs::create_directories(tmp / "list" / "sub");
    fs::copy_file(DecoderFixture("png_rgb_8bit.png"), tmp / "list" / "sub" / "a.png");
    const std::string absolute = DecoderFixture("bmp_8bit_pal256.bmp").string();
    const std::string anim = DecoderFixture("gif_anim_dispose1_offsets.gif").string();
    // The list mixes a comment line, CRLF endings, an empty line, a line of spaces, a path
    // relative to the list's folder, an absolute path, and optional tab-separated times; untimed
    // lines take -t 40, giving 25, 40 and the animated GIF's four frames at 3.
    const std::string list = "# holiday\r\n\nsub/a.png\t25\n" + absolute + "\n  \n" + anim + "\t3\n";
    WriteFileBytes(tmp / "list" / "frames.txt", std::vector<uint8_t>(list.begin(), list.end()));
    const std::string out = (tmp / "l.gif").string();

    const CliRun run = RunCli({"-o", out, "-t", "40", "--frames-from", (tmp / "list" / "frames.txt").string()}, tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(Delays(GifFile(out)), (std::vector<int>{25, 40, 3, 3, 3, 3}));

    // From standard input, relative paths are relative to the current folder.
    const std::string piped = (tmp / "list" / "sub" / "a.png").string() + "\t11\n";
    WriteFileBytes(tmp / "piped.txt", std::vector<uint8_t>(piped.begin(), piped.end()));
    // The third RunCli argument feeds piped.txt to standard input, which "--frames-from -" names
    // as the list.
    const CliRun fromInput = RunCli({"-o", out, "--frames-from", "-"}, tmp.Path(), tmp / "piped.txt");
    ASSERT_EQ(fromInput.status, 0) << fromInput.standardError;
    EXPECT_EQ(Delays(GifFile(out)), std::vector<int>{11});

    const std::string broken = "sub/a.png\n# fine\nsub/a.png\tsoon\n";
    WriteFileBytes(tmp / "list" / "broken.txt", std::vector<uint8_t>(broken.begin(), broken.end()));
    fs::remove(out);
    const CliRun bad = RunCli({"-o", out, "--frames-from", (tmp / "list" / "broken.txt").string()}, tmp.Path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.standardError.find("broken.txt, line 3"), std::string::npos) << bad.standardError;
    EXPECT_FALSE(fs::exists(out));
    // A missing list file is a usage error with status 2, unlike a missing picture, which exits 1.
    const CliRun missing = RunCli({"-o", out, "--frames-from", (tmp / "none.txt").string()}, tmp.Path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.standardError.find("none.txt"), std::string::npos) << missing.standardError;
}

// The option lines a window writes into a list: the CLI takes them for the options its own
// command line leaves out.
TEST(Cli, AListCarriesItsOptionsAndTheCommandLineWins)
{
    TempFolder tmp;
    fs::copy_file(DecoderFixture("png_rgb_8bit.png"), tmp / "a.png");
    // Lines starting with "# brelvon: " carry options, and an unknown key still lets the run
    // succeed; the second a.png's own tab time of 3 wins over the list's display time of 7.
    const std::string list = "# brelvon: display-time=7\n# brelvon: width=20\n# brelvon: height=10\n"
                             "# brelvon: some-later-option=1\na.png\na.png\t3\n";
    WriteFileBytes(tmp / "opts.txt", std::vector<uint8_t>(list.begin(), list.end()));
    const std::string out = (tmp / "o.gif").string();
    const std::string listPath = (tmp / "opts.txt").string();

    const CliRun fromList = RunCli({"-o", out, "--frames-from", listPath}, tmp.Path());
    ASSERT_EQ(fromList.status, 0) << fromList.standardError;
    {
        const GifFile gif(out);
        ASSERT_NE(gif.gif, nullptr);
        EXPECT_EQ(gif.gif->SWidth, 20);
        EXPECT_EQ(gif.gif->SHeight, 10);
        EXPECT_EQ(Delays(gif), (std::vector<int>{7, 3}));
    }
    // The command line's -W and -t win over the list's width and display time, while the list's
    // height still applies: 30 x 10 with delays 9 and 3.
    const CliRun given = RunCli({"-o", out, "-W", "30", "-t", "9", "--frames-from", listPath}, tmp.Path());
    ASSERT_EQ(given.status, 0) << given.standardError;
    {
        const GifFile gif(out);
        ASSERT_NE(gif.gif, nullptr);
        EXPECT_EQ(gif.gif->SWidth, 30);
        EXPECT_EQ(gif.gif->SHeight, 10);
        EXPECT_EQ(Delays(gif), (std::vector<int>{9, 3}));
    }
    const std::string badList = "# brelvon: quality=best\na.png\n";
    WriteFileBytes(tmp / "bad.txt", std::vector<uint8_t>(badList.begin(), badList.end()));
    const CliRun bad = RunCli({"-o", out, "--frames-from", (tmp / "bad.txt").string()}, tmp.Path());
    EXPECT_EQ(bad.status, 2);
    // A value the option cannot take is reported with its key and the value in quotes.
    EXPECT_NE(bad.standardError.find("quality \"best\""), std::string::npos) << bad.standardError;

    // The shaping a window saves: the list's order gives way to an order on the command line.
    const std::string shaped = "# brelvon: width=20\n# brelvon: height=10\n# brelvon: loop=1\n"
                               "# brelvon: reverse=yes\n# brelvon: speed=2\na.png\t10\na.png\t30\n";
    WriteFileBytes(tmp / "shaped.txt", std::vector<uint8_t>(shaped.begin(), shaped.end()));
    const std::string shapedPath = (tmp / "shaped.txt").string();
    // reverse=yes turns 10, 30 into 30, 10, and speed=2 halves them to 15, 5.
    const CliRun reversed = RunCli({"-o", out, "--frames-from", shapedPath}, tmp.Path());
    ASSERT_EQ(reversed.status, 0) << reversed.standardError;
    EXPECT_EQ(Delays(GifFile(out)), (std::vector<int>{15, 5}));
    // --ping-pong on the command line replaces the list's reverse; with only two frames the way
    // back adds none, leaving 10, 30 halved to 5, 15.
    const CliRun pingPong = RunCli({"-o", out, "--ping-pong", "--frames-from", shapedPath}, tmp.Path());
    ASSERT_EQ(pingPong.status, 0) << pingPong.standardError;
    EXPECT_EQ(Delays(GifFile(out)), (std::vector<int>{5, 15}));
    const std::string badSwitch = "# brelvon: merge-duplicates=on\na.png\n";
    WriteFileBytes(tmp / "switch.txt", std::vector<uint8_t>(badSwitch.begin(), badSwitch.end()));
    const CliRun refused = RunCli({"-o", out, "--frames-from", (tmp / "switch.txt").string()}, tmp.Path());
    EXPECT_EQ(refused.status, 2);
    // A switch value the option does not accept is refused the same way, with key and quoted
    // value.
    EXPECT_NE(refused.standardError.find("merge-duplicates \"on\""), std::string::npos) << refused.standardError;
}

TEST(Cli, FitModesAndAutoSizes)
{
    TempFolder tmp;
    // 40 x 20: ten red columns, twenty green, ten blue.
    const fs::path wide = tmp / "wide.bmp";
    WriteColumnsBmp(wide, 40, 20, [](int x) -> uint32_t { return x < 10 ? 0xFF0000 : x < 30 ? 0x00FF00 : 0x0000FF; });
    const std::string out = (tmp / "fit.gif").string();

    // contain: 30 x 15 inside 30 x 30, seven rows of background above and eight below.
    CliRun run = RunCli({"-W", "30", "-H", "30", "--fit", "contain", "--background", "#3366cc", "-o", out, wide.string()},
                        tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    {
        GifFile file(out);
        ASSERT_NE(file.gif, nullptr);
        EXPECT_EQ(file.gif->SWidth, 30);
        EXPECT_EQ(file.gif->SHeight, 30);
        // Rows 0 and 6 lie in the top padding and 22 and 29 in the bottom; row 14 is inside the
        // picture (rows 7 to 21), where columns 0, 15 and 29 map back to source columns 0, 20 and
        // about 39: red, green and blue.
        for (int x : {0, 15, 29}) {
            SCOPED_TRACE(x);
            for (int y : {0, 6, 22, 29})
                EXPECT_EQ(ColourAt(file, 0, x, y), 0x3366CCu) << y;
            EXPECT_EQ(ColourAt(file, 0, x, 14), x == 0 ? 0xFF0000u : x == 15 ? 0x00FF00u : 0x0000FFu);
        }
    }
    // The padding is black without --background.
    ASSERT_EQ(RunCli({"-W", "30", "-H", "30", "--fit", "contain", "-o", out, wide.string()}, tmp.Path()).status, 0);
    // The temporary GifFile lives until the end of the full expression, so ColourAt reads a file
    // that is still open.
    EXPECT_EQ(ColourAt(GifFile(out), 0, 15, 0), 0x000000u);

    // cover: the centre 20 x 20 is all green.
    run = RunCli({"-W", "20", "-H", "20", "--fit", "cover", "-o", out, wide.string()}, tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    {
        GifFile file(out);
        ASSERT_NE(file.gif, nullptr);
        EXPECT_EQ(file.gif->SWidth, 20);
        // Cover scales 40 x 20 by 1 to fill the 20 rows and keeps source columns 10 to 29, exactly
        // the green band, so even the corners are green.
        for (int x : {0, 10, 19})
            for (int y : {0, 19})
                EXPECT_EQ(ColourAt(file, 0, x, y), 0x00FF00u) << x << "," << y;
    }

    struct Size {
        const char* width;
        const char* height;
        int expectedWidth, expectedHeight;
    };
    // auto follows the 40 x 20 aspect of wide.bmp, the first input: height 30 gives width 60,
    // width 80 gives height 40, and two autos keep 40 x 20; the PNG after it is sized to match.
    for (const Size& size : {Size{"auto", "30", 60, 30}, Size{"80", "auto", 80, 40}, Size{"auto", "auto", 40, 20}}) {
        SCOPED_TRACE(std::string(size.width) + " x " + size.height);
        run = RunCli({"-W", size.width, "-H", size.height, "-o", out, wide.string(), DecoderFixture("png_rgb_8bit.png").string()},
                     tmp.Path());
        ASSERT_EQ(run.status, 0) << run.standardError;
        GifFile file(out);
        ASSERT_NE(file.gif, nullptr);
        EXPECT_EQ(file.gif->SWidth, size.expectedWidth);
        EXPECT_EQ(file.gif->SHeight, size.expectedHeight);
        EXPECT_EQ(file.gif->SavedImages[1].ImageDesc.Width, size.expectedWidth) << "every frame takes the size";
    }

    // An unknown fit mode, a colour name instead of #RRGGBB and "Auto" with a capital letter are
    // refused with status 2; the -W message names --width.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--fit", "fill"}, {"--background", "red"}, {"-W", "Auto"}}) {
        SCOPED_TRACE(arguments[0]);
        const CliRun bad = RunCli({arguments[0], arguments[1], "-o", out, wide.string()}, tmp.Path());
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.standardError.find(arguments[0] == "-W" ? "--width" : arguments[0]), std::string::npos) << bad.standardError;
    }
}

// Spelling out stretch, #000000 and -t 100 must give the same bytes as leaving them out, so these
// are the defaults.
TEST(Cli, DefaultFitAndBackgroundGiveTodaysBytes)
{
    TempFolder tmp;
    std::vector<std::string> plain{"-W", "64", "-H", "40", "-o", (tmp / "plain.gif").string()};
    std::vector<std::string> spelled{"-W", "64", "-H", "40", "--fit", "stretch", "--background", "#000000", "-t", "100",
                                     "-o", (tmp / "spelled.gif").string()};
    for (const std::string& input : MixedInputs()) {
        plain.push_back(input);
        spelled.push_back(input);
    }
    ASSERT_EQ(RunCli(plain, tmp.Path()).status, 0);
    ASSERT_EQ(RunCli(spelled, tmp.Path()).status, 0);
    EXPECT_EQ(ReadFileBytes(tmp / "plain.gif"), ReadFileBytes(tmp / "spelled.gif"));
}

namespace {

// Solid-colour column functions, plain functions so they fit where WriteColumnsBmp takes a
// function pointer.
uint32_t RedColumns(int)
{
    return 0xFF0000;
}
uint32_t GreenColumns(int)
{
    return 0x00FF00;
}
uint32_t BlueColumns(int)
{
    return 0x0000FF;
}
uint32_t WhiteColumns(int)
{
    return 0xFFFFFF;
}

// The colour at the centre of every frame.
std::vector<uint32_t> CentreColours(const GifFile& file)
{
    // Samples each frame at half its own width and height, so an 8 x 8 frame gives (4, 4); an
    // unreadable file gives an empty list.
    std::vector<uint32_t> colours;
    for (int i = 0; file.gif != nullptr && i < file.gif->ImageCount; ++i) {
        const GifImageDesc& desc = file.gif->SavedImages[i].ImageDesc;
        colours.push_back(ColourAt(file, i, desc.Width / 2, desc.Height / 2));
    }
    return colours;
}

}  // namespace

TEST(Cli, AFolderAddsItsPicturesInNameOrder)
{
    TempFolder tmp;
    const fs::path folder = tmp / "shots";
    fs::create_directories(folder / "inner");
    // The folder order puts shot2, Shot9 and shot10 as red, green, blue: digits compare by value
    // and the capital S does not move Shot9 ahead.
    WriteColumnsBmp(folder / "shot10.bmp", 8, 8, BlueColumns);
    WriteColumnsBmp(folder / "Shot9.bmp", 8, 8, GreenColumns);
    WriteColumnsBmp(folder / "shot2.bmp", 8, 8, RedColumns);
    // Left out: other names, hidden files, what lies in subfolders.
    WriteColumnsBmp(folder / ".hidden.bmp", 8, 8, WhiteColumns);
    WriteColumnsBmp(folder / "inner" / "deep.bmp", 8, 8, WhiteColumns);
    WriteFileBytes(folder / "notes.txt", {'n'});
    WriteColumnsBmp(tmp / "before.bmp", 8, 8, WhiteColumns);
    const std::string out = (tmp / "f.gif").string();

    // before.bmp stands on both sides of the folder: -t 50 applies to the first copy, then -t 20
    // to the folder's three pictures and the second copy, giving 50, 20, 20, 20, 20.
    const CliRun run = RunCli({"-W", "8", "-H", "8", "-o", out, "-t", "50", (tmp / "before.bmp").string(), "-t", "20",
                               folder.string(), (tmp / "before.bmp").string()},
                              tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    // The files the folder leaves out cause no message at all.
    EXPECT_EQ(run.standardError, "");
    const GifFile file(out);
    EXPECT_EQ(CentreColours(file), (std::vector<uint32_t>{0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    EXPECT_EQ(Delays(file), (std::vector<int>{50, 20, 20, 20, 20})) << "the folder's files take its display time";
}

TEST(Cli, AnUnusableInputFailsTheMakeUnlessSkippingIsAsked)
{
    TempFolder tmp;
    const fs::path target = tmp / "old.gif";
    const std::vector<uint8_t> oldBytes{'o', 'l', 'd'};
    const std::string good = DecoderFixture("png_rgb_8bit.png").string();
    fs::create_directories(tmp / "empty");
    fs::create_directories(tmp / "no-pictures");
    WriteFileBytes(tmp / "no-pictures" / "readme.txt", {'r'});
    WriteFileBytes(tmp / "notes.txt", {'n'});
    WriteFileBytes(tmp / "text.gif", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
    // A 16384 x 16384 red screen with one 1 x 1 image: 35 bytes that would be a 256 MiB frame.
    WriteFileBytes(tmp / "screen.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0x40, 0, 0x40, 0x80, 1, 0, 0, 0, 0, 255, 0, 0,
                                        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
    struct Case {
        fs::path input;
        const char* reason;
    };
    // Each input is paired with the reason the CLI must print after its path; the same reason
    // follows "skipped " when --skip-unreadable is given.
    const Case cases[] = {
        {tmp / "notes.txt", kNotAnImageName},
        {tmp / "gone.png", "No such file or directory"},
        {tmp / "gone.gif", "No such file or directory"},
        {tmp / "text.gif", "Not a GIF file: the data does not start with GIF87a or GIF89a"},
        {tmp / "screen.gif", "GIF logical screen is 16384x16384 pixels; as a true-colour frame it would pass the "
                             "picture limit (RASTER_MAX_MEMORY exceeded)"},
        {tmp / "empty", kNoPictureInFolder},
        {tmp / "no-pictures", kNoPictureInFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.filename().string());
        // The target is rewritten before each case so a failed run can be seen to leave it as it
        // was.
        WriteFileBytes(target, oldBytes);
        const CliRun failed = RunCli({"-o", target.string(), good, c.input.string()}, tmp.Path());
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.standardError.find("brelvon-cli: " + c.input.string() + ": " + c.reason), std::string::npos)
            << failed.standardError;
        EXPECT_EQ(ReadFileBytes(target), oldBytes);

        const CliRun skipped = RunCli({"--skip-unreadable", "-o", target.string(), good, c.input.string()}, tmp.Path());
        ASSERT_EQ(skipped.status, 0) << skipped.standardError;
        // Skipping prints exactly one line, and the good PNG alone becomes a one-frame GIF with
        // the default delay of 100.
        EXPECT_EQ(skipped.standardError, "brelvon-cli: skipped " + c.input.string() + ": " + c.reason + "\n");
        EXPECT_EQ(Delays(GifFile(target)), std::vector<int>{100}) << "the good input alone";
    }
    EXPECT_EQ(testsupport::FolderNames(tmp.Path()),
              (std::vector<std::string>{"empty", "no-pictures", "notes.txt", "old.gif", "screen.gif", "text.gif"}))
        << "no frame files, private folder or partial file left";

    // Nothing usable at all: nothing to make, even when skipping.
    const CliRun nothing = RunCli({"--skip-unreadable", "-o", target.string(), (tmp / "notes.txt").string()}, tmp.Path());
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.standardError.find("no image"), std::string::npos) << nothing.standardError;
}

// --estimate prints the size, frames and duration and writes nothing: not the target named by -o,
// not a temporary file; for two frames the sample is the whole list, so the size is the made one.
TEST(Cli, EstimatePrintsTheSizeAndWritesNothing)
{
    TempFolder tmp;
    const std::string input = DecoderFixture("png_rgb_8bit.png").string();
    const std::string other = DecoderFixture("jpeg_baseline_420.jpg").string();
    const fs::path out = tmp / "made.gif";
    ASSERT_EQ(RunCli({"-W", "40", "-H", "30", "-t", "7", "-o", out.string(), input, other}, tmp.Path()).status, 0);
    // The size of a real make, taken before the file is removed so the estimate run can be checked
    // for writing nothing.
    const std::string madeSize = std::to_string(fs::file_size(out));
    fs::remove(out);

    const CliRun run = RunCli({"--estimate", "-W", "40", "-H", "30", "-t", "7", "-o", out.string(), input, other}, tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    // Keeps only the digits before " bytes", so a size printed with grouping marks still compares
    // with the plain number.
    std::string digits;
    for (char c : run.standardOutput.substr(0, run.standardOutput.find(" bytes")))
        if (c >= '0' && c <= '9')
            digits += c;
    EXPECT_EQ(digits, madeSize) << run.standardOutput;
    // Two frames at 7 centiseconds each last 0.14 s.
    EXPECT_NE(run.standardOutput.find(", 2 frames, 0.14 s\n"), std::string::npos) << run.standardOutput;
    EXPECT_FALSE(fs::exists(out));
    // RunCli has removed its stream files by now, so an empty folder means the estimate left no
    // file of any kind.
    EXPECT_TRUE(testsupport::FolderNames(tmp.Path()).empty());

    // No -o here: the estimate needs no target and still exits 0 when the limit cannot be met,
    // reporting so on standard output.
    const CliRun limited = RunCli({"--estimate", "--max-size", "100", "-W", "40", "-H", "30", input, other}, tmp.Path());
    ASSERT_EQ(limited.status, 0) << limited.standardError;
    EXPECT_NE(limited.standardOutput.find("even quality 1 is expected to exceed the limit of 100 bytes"), std::string::npos);

    const CliRun missing = RunCli({"--estimate", (tmp / "gone.png").string()}, tmp.Path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.standardError.find("gone.png"), std::string::npos) << missing.standardError;
}

// The estimate of another format goes through that format: within 15 % of the made file on a list
// long enough to be sampled, and nothing written, neither the target nor a sample file.
TEST(Cli, EstimateOfOtherFormatsComesCloseAndWritesNothing)
{
    TempFolder tmp;
    std::vector<std::string> inputs;
    // Four copies of the mixed list give 28 inputs and 44 frames once each animated GIF is
    // expanded.
    for (int i = 0; i < 4; ++i)
        for (const std::string& input : MixedInputs())
            inputs.push_back(input);
    const char* const formats[] = {"webp", "apng", "mp4"};
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const fs::path out = tmp / (std::string("made.") + format);
        std::vector<std::string> arguments{"-W", "64", "-H", "48", "-t", "7", "--format", format, "-o", out.string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        ASSERT_EQ(RunCli(arguments, tmp.Path()).status, 0);
        const double made = static_cast<double>(fs::file_size(out));
        fs::remove(out);
        // The same arguments with --estimate in front, run after the made file is removed.
        arguments.insert(arguments.begin(), "--estimate");
        const CliRun run = RunCli(arguments, tmp.Path());
        ASSERT_EQ(run.status, 0) << run.standardError;
        std::string digits;
        for (char c : run.standardOutput.substr(0, run.standardOutput.find(" bytes")))
            if (c >= '0' && c <= '9')
                digits += c;
        ASSERT_FALSE(digits.empty()) << run.standardOutput;
        // The estimate over the made size must lie between 0.85 and 1.15.
        EXPECT_NEAR(std::stod(digits) / made, 1.0, 0.15) << run.standardOutput << " against " << made;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(testsupport::FolderNames(tmp.Path()).empty());
    }
}

TEST(Cli, OtherFormatsByNameOrOptionAndToStandardOutput)
{
    TempFolder tmp;
    const std::string a = DecoderFixture("png_rgb_8bit.png").string();
    const std::string b = DecoderFixture("jpeg_baseline_420.jpg").string();
    const std::vector<std::string> common{"-W", "32", "-H", "24", "-j", "2"};
    // Takes its arguments by copy, puts the common size and -j 2 in front and the two inputs at
    // the end.
    const auto make = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), common.begin(), common.end());
        arguments.insert(arguments.end(), {a, b});
        return RunCli(arguments, tmp.Path());
    };
    struct Case {
        std::vector<std::string> output;
        const char* magic;
        size_t magicAt;
    };
    // The format comes from the output's extension unless --format overrides it, as for a.data and
    // a.webp.gif; WEBP sits at offset 8 after RIFF and its size, and acTL at 37 after the 8-byte
    // PNG signature, the 25-byte IHDR chunk and acTL's 4-byte length.
    const Case cases[] = {
        {{"-o", (tmp / "a.webp").string()}, "WEBP", 8},
        {{"-o", (tmp / "a.png").string()}, "acTL", 37},
        {{"--format", "apng", "-o", (tmp / "a.data").string()}, "acTL", 37},
        {{"--format", "gif", "-o", (tmp / "a.webp.gif").string()}, "GIF89a", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.back());
        const CliRun run = make(c.output);
        ASSERT_EQ(run.status, 0) << run.standardError;
        const std::vector<uint8_t> bytes = ReadFileBytes(c.output.back());
        ASSERT_GT(bytes.size(), c.magicAt + 4);
        EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(c.magicAt), bytes.begin() + static_cast<long>(c.magicAt + std::strlen(c.magic))), c.magic);
    }
    // Standard output gets the bytes the file got, and the private folder is gone afterwards.
    const std::vector<std::string> before = testsupport::FolderNames(tmp.Path());
    for (const char* format : {"webp", "gif"}) {
        const CliRun piped = make({"--format", format, "-o", "-"});
        ASSERT_EQ(piped.status, 0) << piped.standardError;
        // The reference bytes are the files made above: a.webp for webp, and a.webp.gif, made with
        // --format gif, for gif.
        const std::vector<uint8_t> file = ReadFileBytes(tmp / (std::string(format) == "gif" ? "a.webp.gif" : "a.webp"));
        EXPECT_EQ(std::vector<uint8_t>(piped.standardOutput.begin(), piped.standardOutput.end()), file) << format;
    }
    // An unchanged listing means piping left no temporary folder behind and "-" was not taken as a
    // file name.
    EXPECT_EQ(testsupport::FolderNames(tmp.Path()), before);
    EXPECT_FALSE(fs::exists(tmp / "-"));
}

// The shaping options reach the make: the loop block, the order and times, the crop with the auto
// size it gives, and the warning when the speed makes a time too short.
TEST(Cli, ShapingOptionsReachTheMake)
{
    TempFolder tmp;
    const fs::path wide = tmp / "wide.bmp";
    WriteColumnsBmp(wide, 40, 20, [](int x) -> uint32_t { return x < 10 ? 0xFF0000 : x < 30 ? 0x00FF00 : 0x0000FF; });
    const fs::path blue = tmp / "blue.bmp";
    WriteColumnsBmp(blue, 40, 20, [](int) -> uint32_t { return 0x0000FF; });
    const std::string out = (tmp / "shaped.gif").string();

    // --crop 10x10+30+5 on wide.bmp keeps columns 30 to 39, the blue band, and the auto sizes then
    // give 10 x 10; --loop 3 shows as a repeat count of 2.
    CliRun run = RunCli({"--loop", "3", "--ping-pong", "--speed", "2", "--crop", "10x10+30+5", "-W", "auto", "-H", "auto",
                         "-t", "9", wide.string(), "-t", "20", blue.string(), "-t", "30", wide.string(), "-o", out},
                        tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    {
        GifFile file(out);
        ASSERT_NE(file.gif, nullptr);
        EXPECT_EQ(file.gif->SWidth, 10);
        EXPECT_EQ(file.gif->SHeight, 10);
        EXPECT_EQ(giftest::LoopRepeatCount(file.gif), 2);
        // 9, 20, 30, 20 halved: 4.5 rounds up to 5, and the half carried takes 10 down to 9.5, which
        // rounds up to 10 again.
        EXPECT_EQ(Delays(file), (std::vector<int>{5, 10, 15, 10}));
        // Frame 0 is the cropped wide.bmp, so its centre is blue.
        EXPECT_EQ(ColourAt(file, 0, 5, 5), 0x0000FFu);
    }

    // Speed 10 turns 5 centiseconds into 0.5, yet the delays come out as 2 and standard error
    // starts with a --speed warning; --loop 1 shows as a repeat count of -1.
    run = RunCli({"--loop", "1", "--speed", "10", "-t", "5", wide.string(), blue.string(), "-o", out}, tmp.Path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(run.standardError.rfind("brelvon-cli: warning: --speed: ", 0), 0u) << run.standardError;
    GifFile once(out);
    ASSERT_NE(once.gif, nullptr);
    EXPECT_EQ(giftest::LoopRepeatCount(once.gif), -1);
    EXPECT_EQ(Delays(once), (std::vector<int>{2, 2}));
}
