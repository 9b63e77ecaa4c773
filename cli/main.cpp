// brelvon-cli: the make command of the window, from a shell.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "ClipOptions.h"
#include "frames/ClipEntries.h"
#include "frames/FrameListFile.h"
#include "frames/GifExpansion.h"
#include "imaging/PathParts.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/FrameBuilder.h"
#include "pipeline/MakeAnimation.h"
#include "pipeline/OptionTexts.h"
#include "pipeline/ShapeListOptions.h"
#include "pipeline/ShapeTexts.h"
#include "pipeline/SizeEstimate.h"
#include "pipeline/OutputFormat.h"
#include "cli/StandardOutput.h"

namespace {

// The exit statuses are as follows. 0 means the file was made or the estimate printed. 1 means a
// make or estimate failed on an input or the output. 2 means the command line cannot be used. 130
// means a stop signal ended the run, which is the status shells report for a run ended by SIGINT.
constexpr int kExitOk = 0;
constexpr int kExitNotMade = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// The target name that means standard output.
constexpr const char* kStandardOutput = "-";

// More worker threads than this only cost memory: the frames in flight grow with them.
constexpr int kMostJobs = 1024;

// Written only by RequestStop and read by the loops and callbacks below. A volatile sig_atomic_t
// is the type a signal handler may set portably.
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

// SIGINT, SIGTERM and SIGHUP only set stopRequested, so the run can end between steps and remove
// its temporary files rather than dying mid-write.
void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = RequestStop;
    // No further signals are blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    // A second signal takes the default way out at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// The option name shown in usage errors for a setting field; a value outside the three known
// fields gives an empty name.
const char* FieldOption(SettingField field)
{
    switch (field) {
    case SettingField::DisplayTime:
        return "--display-time";
    case SettingField::OutputWidth:
        return "--width";
    case SettingField::OutputHeight:
        return "--height";
    }
    return "";
}

// The sentence for a file that could not be used, read or written.
std::string FailureText(FileAction action, const std::string& path, const std::string& reason)
{
    // Without a path, the reason stands alone. FileAction::Use falls through to "PATH: REASON", as
    // in "a.png: No such file or directory".
    if (path.empty())
        return reason;
    switch (action) {
    case FileAction::Use:
        break;
    case FileAction::Write:
        return "cannot write " + path + ": " + reason;
    case FileAction::CreateIn:
        return "cannot write in " + path + ": " + reason;
    case FileAction::Replace:
        return "cannot replace " + path + ": " + reason;
    }
    return path + ": " + reason;
}

// -t/--display-time applies to the files after it, so each one is turned into a marker among the
// file names before the parser sees the line (the parser keeps only the last value of an option,
// and no file order). A marker cannot be a file name a shell passes: it starts with a control
// character. Everything after "--" is a file name.
constexpr char kTimeMarker = '\x1f';

// Rewrites the arguments so the parser sees display times and clip options as markers in their
// places among the file names. "-t 50", "--display-time=50" and "-t50" all become "\x1f50".
// argv[0] and every argument after "--" pass through unchanged.
std::vector<std::string> MarkDisplayTimes(int argc, char** argv)
{
    std::vector<std::string> arguments;
    bool onlyFiles = false;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i == 0 || onlyFiles) {
            arguments.push_back(argument);
            continue;
        }
        // onlyFiles is set by this argument but first acts on the next one, so "--" itself still
        // reaches the parser below, which also stops reading options there.
        onlyFiles = argument == "--";
        // Clip options are tried first; MarkClipOption may take the next argument as the value by
        // advancing i.
        if (MarkClipOption(argc, argv, i, arguments))
            continue;
        // A "-t" with nothing after it is 2 characters long, so it falls through to the last
        // branch and is left for the parser.
        if ((argument == "-t" || argument == "--display-time") && i + 1 < argc)
            arguments.push_back(kTimeMarker + std::string(argv[++i]));
        else if (argument.rfind("--display-time=", 0) == 0)
            arguments.push_back(kTimeMarker + argument.substr(std::strlen("--display-time=")));
        else if (argument.size() > 2 && argument.rfind("-t", 0) == 0)
            arguments.push_back(kTimeMarker + argument.substr(2));
        else
            arguments.push_back(argument);
    }
    return arguments;
}

// What the command line asks for, as the parser leaves it.
struct CommandLine {
    // texts[0], texts[1] and texts[2] hold the display time, width and height as text, starting
    // from the default settings written back as text.
    SettingTexts texts = WriteBackSettings(AnimationSettings{});
    std::string output;
    std::vector<std::string> inputs;  // file names and display-time markers, in order
    std::string framesFrom;
    bool quiet = false;
    bool skipUnreadable = false;
    // Values are kept as text so that each one is checked after parsing with a message of its own,
    // rather than by the parser.
    std::string jobs = "0";
    std::string quality;
    std::string maxSize;
    std::string fit = FitText(FitMode::Stretch);
    std::string background = "#000000";
    std::string loop = "forever";
    bool reverse = false;
    bool pingPong = false;
    std::string speed;
    std::string step;
    bool mergeDuplicates = false;
    std::string crop;
    bool keepGifTimes = false;
    bool estimate = false;
    std::string format;
    bool lossless = false;
    bool transparent = false;
    bool backgroundFromList = false;  // a frame list's option line chose the background
    // The options given on the command line by name without dashes; a frame list's own option
    // lines fill in only the others.
    std::set<std::string> given;
    std::string clipOptionTexts[4];  // only for the help: the values arrive as markers among the inputs
};

// A usage error: the option and what is wrong with its value.
struct UsageError {
    std::string option;
    std::string message;
};

std::string Quote(const std::string& text)
{
    return "\"" + text + "\"";
}

// The display times of the markers: each file takes the time of the nearest marker before it.
// Files before every marker take the common display time, which is the last one given, as when
// the option was given once.
std::optional<UsageError> SplitFilesAndTimes(CommandLine& line, std::vector<ListedFile>& files)
{
    // Files before the first time marker take kCommonDisplayTime rather than a number of their
    // own.
    int32_t current = ImageEntry::kCommonDisplayTime;
    CClipOptionReader clipOptions;
    // All clip markers are checked first, so a bad clip value stops the run before any file is
    // taken. Initial then holds the last value of each clip option, for the files before that
    // option's first marker.
    if (const auto error = clipOptions.ReadAll(line.inputs))
        return UsageError{error->option, error->message};
    ClipRange clipRange = clipOptions.Initial();
    for (std::string& input : line.inputs) {
        if (IsClipMarker(input)) {
            // ReadAll has already read every marker without error, so Apply only replays them in
            // order.
            clipOptions.Apply(input, clipRange);
            continue;
        }
        // An empty input, or one without the time marker, is a file name. The string is moved out,
        // which is why the vector is released after the loop.
        if (input.empty() || input[0] != kTimeMarker) {
            files.push_back(ListedFile{std::move(input), current, clipRange});
            continue;
        }
        const std::string text = input.substr(1);
        // For example, "a.png -t 50 b.png -t 20 c.png" gives a the common time, b 50 and c 20, and
        // leaves texts[0] as "20", the last value given.
        const FieldReading reading = ReadTimeText(text, RangeOf(SettingField::DisplayTime));
        if (reading.outcome != ReadOutcome::Ok)
            return UsageError{"--display-time", Quote(text) + " is not a display time: give whole hundredths of a "
                                                              "second from 1 to 65535, or a time with s, ms or cs "
                                                              "(1.5s, 500ms, 20cs)"};
        line.texts[0] = std::to_string(reading.value);
        // The parser never sees -t, since every use became a marker, so "display-time" is recorded
        // as given here. A frame list's display-time line is then not applied.
        line.given.insert("display-time");
        current = reading.value;
    }
    // Swapping with an empty vector releases the vector's storage rather than only emptying it.
    std::vector<std::string>().swap(line.inputs);
    return std::nullopt;
}

// A frame list's option lines, for the options the command line left out; checked afterwards with
// the same rules as on the command line.
std::optional<UsageError> ApplyListOptions(const std::string& listName, const std::vector<ListOption>& options,
                                           CommandLine& line)
{
    // Only options the command line did not name are taken. A name the list repeats is applied
    // each time, so its last line decides.
    for (const ListOption& option : options) {
        if (line.given.count(option.name))
            continue;
        if (option.name == "display-time")
            line.texts[0] = option.value;
        else if (option.name == "width")
            line.texts[1] = option.value;
        else if (option.name == "height")
            line.texts[2] = option.value;
        else if (option.name == "fit")
            line.fit = option.value;
        else if (option.name == "background") {
            line.background = option.value;
            // Recorded so that BuildMakeOptions treats a list's background like one from the
            // command line when it decides whether to blend.
            line.backgroundFromList = true;
        }
        else if (option.name == "max-size")
            line.maxSize = option.value;
        else if (option.name == "quality") {
            // Quality is read here already, so its error names the list; it is stored back as
            // plain digits.
            const FieldReading reading = ReadSettingText(option.value, SettingRange{1, 100});
            if (reading.outcome != ReadOutcome::Ok)
                return UsageError{"--frames-from", listName + ": quality \"" + option.value +
                                                       "\" is not a whole number from 1 to 100"};
            line.quality = std::to_string(reading.value);
        } else if (option.name == "loop")
            line.loop = option.value;
        else if (option.name == "speed")
            line.speed = option.value;
        else if (option.name == "step")
            line.step = option.value;
        else if (option.name == "crop")
            line.crop = option.value;
        else {
            // The switches: an order given on the command line replaces the list's, whichever it is.
            const bool order = option.name == "reverse" || option.name == "ping-pong";
            // If either order switch was given on the command line, both of the list's order lines
            // are skipped. A list's ping-pong can therefore never join a command-line --reverse
            // and trip the check in BuildShapeOptions.
            if (order && (line.given.count("reverse") || line.given.count("ping-pong")))
                continue;
            const std::optional<bool> on = ReadSwitchText(option.value);
            if (!on)
                return UsageError{"--frames-from", listName + ": " + option.name + " \"" + option.value +
                                                       "\" is neither yes nor no"};
            if (option.name == "reverse")
                line.reverse = *on;
            else if (option.name == "ping-pong")
                line.pingPong = *on;
            else if (option.name == "merge-duplicates")
                line.mergeDuplicates = *on;
            else if (option.name == "keep-gif-times")
                line.keepGifTimes = *on;
        }
    }
    return std::nullopt;
}

// Appends the files of a frame list (a file, or standard input for "-").
std::optional<UsageError> ReadFrameList(const std::string& listPath, std::vector<ListedFile>& files,
                                        CommandLine& line)
{
    std::string text;
    // "-" reads all of standard input to its end before anything is parsed.
    if (listPath == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream stream(listPath, std::ios::binary);
        if (!stream)
            return UsageError{"--frames-from", listPath + ": " + std::strerror(errno)};
        std::ostringstream content;
        content << stream.rdbuf();
        text = std::move(content).str();
    }
    // The list's folder is the base for its relative paths; a list from standard input has no
    // folder, so an empty base is passed.
    const FrameListParse parse = ParseFrameListFile(text, listPath == "-" ? std::string() : SplitPath(listPath).folder);
    if (!parse.ok)
        return UsageError{"--frames-from", (listPath == "-" ? std::string("standard input") : listPath) + ", line " +
                                               std::to_string(parse.failedLine) + ": " + parse.reason};
    // The list's files come after the files named on the command line.
    files.insert(files.end(), parse.files.begin(), parse.files.end());
    return ApplyListOptions(listPath == "-" ? std::string("standard input") : listPath, parse.options, line);
}

// The output format: --format, else the target's name. Options that mean nothing for the chosen
// format are refused rather than ignored.
std::optional<UsageError> ChooseFormat(const CommandLine& line, MakeOptions& options)
{
    // --format wins over the target's name. A target of "-" has no name to go by, so it needs
    // --format.
    if (!line.format.empty()) {
        const std::optional<OutputFormat> format = ReadFormatText(line.format);
        if (!format)
            return UsageError{"--format", "\"" + line.format + "\" is not one of gif, webp, apng, mp4, webm"};
        options.format = *format;
    } else if (line.output == kStandardOutput) {
        return UsageError{"--output", "writing to standard output needs --format (gif, webp, apng, mp4 or webm)"};
    } else {
        const std::optional<OutputFormat> format = FormatOfTargetName(line.output);
        if (!format)
            return UsageError{"--output", "\"" + line.output +
                                              "\" ends in an extension of no format written here (.gif, .webp, .png, "
                                              ".apng, .mp4, .webm); name the format with --format"};
        options.format = *format;
    }
    // The checks below run in this order and the first failure is returned. For example, an .apng
    // target with both --quality and --max-size is refused with a message naming --quality.
    options.lossless = line.lossless;
    if (line.lossless && options.format != OutputFormat::Webp && options.format != OutputFormat::Apng)
        return UsageError{"--lossless", std::string("applies to WebP (APNG is always lossless), not to ") +
                                            FormatText(options.format)};
    if (options.format == OutputFormat::Apng && (!line.quality.empty() || !line.maxSize.empty()))
        return UsageError{!line.quality.empty() ? "--quality" : "--max-size", "does not apply to APNG, which is lossless"};
    options.transparent = line.transparent;
    if (line.transparent && (options.format == OutputFormat::Mp4 || options.format == OutputFormat::Webm))
        return UsageError{"--transparent", std::string("applies to GIF (WebP and APNG keep transparency anyway), not to ") +
                                               FormatText(options.format)};
    if ((options.format == OutputFormat::Mp4 || options.format == OutputFormat::Webm) && !line.maxSize.empty())
        return UsageError{"--max-size", std::string("applies to GIF and WebP, not to ") + FormatText(options.format)};
    return std::nullopt;
}

// The shaping options: how the frames play.
std::optional<UsageError> BuildShapeOptions(const CommandLine& line, MakeOptions& options)
{
    // The default "forever" goes through the same reader, so an unreadable --loop text stops here.
    const std::optional<int32_t> plays = ReadPlaysText(line.loop);
    if (!plays)
        return UsageError{"--loop", Quote(line.loop) + " is not a number of plays: give a whole number from 1 to 65536, "
                                                       "or forever"};
    options.plays = *plays;
    // Both switches on is refused; with only one on, its order replaces the default.
    if (line.reverse && line.pingPong)
        return UsageError{"--reverse", "cannot be used with --ping-pong; give one order"};
    if (line.reverse)
        options.shape.order = ShapeOptions::Order::Reverse;
    if (line.pingPong)
        options.shape.order = ShapeOptions::Order::PingPong;
    if (!line.speed.empty()) {
        const std::optional<double> speed = ReadSpeedText(line.speed);
        if (!speed)
            return UsageError{"--speed", Quote(line.speed) + " is not a speed: give a decimal number from 0.1 to 10 "
                                                             "(0.5 is half as fast, 2 twice as fast)"};
        options.shape.speed = *speed;
    }
    if (!line.step.empty()) {
        const std::optional<int> step = ReadStepText(line.step);
        if (!step)
            return UsageError{"--step", Quote(line.step) + " is not a step: give a whole number from 1 to 65535 "
                                                           "(2 keeps every second frame)"};
        options.shape.step = *step;
    }
    options.shape.mergeDuplicates = line.mergeDuplicates;
    if (!line.crop.empty()) {
        const std::optional<CropSpec> crop = ReadCropText(line.crop);
        if (!crop)
            return UsageError{"--crop", Quote(line.crop) + " is not a crop rectangle: give WxH+X+Y in pixels (such as "
                                                           "320x240+10+20) or W%xH%+X%+Y% in percent (such as "
                                                           "50%x50%+25%+0%), with a width and height above 0"};
        options.shape.crop = *crop;
    }
    options.shape.keepGifTimes = line.keepGifTimes;
    return std::nullopt;
}

// The make options of the command line; the one place a new option is turned into MakeOptions.
std::optional<UsageError> BuildMakeOptions(const CommandLine& line, MakeOptions& options)
{
    // 0 asks for one thread per core; anything above kMostJobs or below 0 is refused.
    const FieldReading jobs = ReadWholeNumberText(line.jobs, {0, kMostJobs});
    if (jobs.outcome != ReadOutcome::Ok)
        return UsageError{"--jobs", Quote(line.jobs) + " is not a number of worker threads: give a whole number from "
                                                       "0 (one per core) to " + std::to_string(kMostJobs)};
    options.jobs = jobs.value;
    const std::optional<FitMode> fit = ReadFitText(line.fit);
    if (!fit)
        return UsageError{"--fit", "\"" + line.fit + "\" is not one of stretch, contain, cover"};
    options.fit = *fit;
    const std::optional<uint32_t> background = ReadColourText(line.background);
    if (!background)
        return UsageError{"--background", "\"" + line.background + "\" is not a colour written #RRGGBB"};
    options.background = *background;
    // Spelling out the default black is no choice of a colour: it keeps the default's bytes.
    options.blendBackground = (line.given.count("background") > 0 || line.backgroundFromList) && *background != 0x000000;
    uint64_t maxFileBytes = 0;
    // maxFileBytes stays 0 unless the text reads as a size; only non-empty text that does not read
    // is an error.
    const std::optional<uint64_t> readSize = ReadByteSizeText(line.maxSize);
    if (readSize)
        maxFileBytes = *readSize;
    if (!line.maxSize.empty() && !readSize)
        return UsageError{"--max-size", "\"" + line.maxSize + "\" is not a size in bytes (such as 500000, 800K or 2M)"};
    if (!line.quality.empty()) {
        const FieldReading quality = ReadWholeNumberText(line.quality, {1, 100});
        if (quality.outcome != ReadOutcome::Ok)
            return UsageError{"--quality", Quote(line.quality) + (quality.outcome == ReadOutcome::NotInteger
                                                                      ? " is not a number"
                                                                      : " is out of range") +
                                               ": give a whole number from 1 to 100"};
        options.quality.level = quality.value;
    }
    options.quality.maxFileBytes = maxFileBytes;
    // A size limit alone searches from the top level down.
    if (maxFileBytes > 0 && options.quality.level == 0)
        options.quality.level = 100;
    // Shape options are read before the format, so their errors come first. The format checks come
    // last because they also look at the quality and max-size texts.
    if (const auto error = BuildShapeOptions(line, options))
        return error;
    return ChooseFormat(line, options);
}

// One output side: "auto", or whole pixels from 8 to 65535 and nothing else.
std::optional<UsageError> ReadSide(const std::string& text, SettingField field, bool& isAuto, std::string& digits)
{
    // "auto" leaves `digits` untouched, so the caller's default text stays in place for that side.
    isAuto = text == "auto";
    if (isAuto)
        return std::nullopt;
    const SettingRange range = RangeOf(field);
    const FieldReading reading = ReadWholeNumberText(text, range);
    if (reading.outcome != ReadOutcome::Ok)
        return UsageError{FieldOption(field), Quote(text) + " is not a side: give whole pixels from " +
                                                  std::to_string(range.minimum) + " to " +
                                                  std::to_string(range.maximum) + ", or auto"};
    // The accepted value is written back as plain digits, so the settings read exactly the number
    // that passed the range check.
    digits = std::to_string(reading.value);
    return std::nullopt;
}

// The three settings; an "auto" side stays unset in `autoWidth`/`autoHeight` until the first frame
// is known.
std::optional<UsageError> ReadSettings(const CommandLine& line, AnimationSettings& settings, bool& autoWidth,
                                       bool& autoHeight)
{
    // Starting from the default texts gives an "auto" side a valid number to read back.
    // ResolveOutputSize puts the real size there once the first frame is known.
    SettingTexts texts = WriteBackSettings(AnimationSettings{});
    texts[0] = line.texts[0];
    if (const auto error = ReadSide(line.texts[1], SettingField::OutputWidth, autoWidth, texts[1]))
        return error;
    if (const auto error = ReadSide(line.texts[2], SettingField::OutputHeight, autoHeight, texts[2]))
        return error;
    // ReadBackSettings fills `settings` from the three texts and names the first field it refuses.
    const ReadBackResult readBack = ReadBackSettings(settings, texts);
    if (!readBack.ok)
        return UsageError{FieldOption(readBack.failedField), readBack.warning};
    return std::nullopt;
}

// Why a picture the add rules took cannot be opened, or empty when it can. Only opening is tried:
// reading the whole picture is the make's work.
std::string WhyNotReadable(const ImageEntry& entry)
{
    const std::string path = entry.FullPath();
    // Opening in read mode and closing again is the whole test; an empty return means the file
    // opened.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::strerror(errno);
    std::fclose(file);
    return {};
}

// A video clip is one entry with its range, and a named clip that cannot be used lands in
// `unusable`; a video name while ffprobe is missing ends the make: `fatal` says why.
bool TakeClip(const ListedFile& file, std::vector<ImageEntry>& entries, std::vector<SkippedFile>& unusable,
              std::string& fatal)
{
    // Returns true when the file was dealt with as a clip, whether taken, unusable or fatal, and
    // false when it is to be treated as a picture.
    const ClipFileCheck check = CheckClipFile(file.path);
    switch (check.kind) {
    case ClipFileKind::NotAClip:
        return false;
    case ClipFileKind::Clip:
        entries.push_back(ClipEntryFor(file.path, file.clipRange));
        return true;
    case ClipFileKind::ProgramMissing:
        // Without ffprobe, only a name with a video ending is treated as a clip, so pictures still
        // go through while the program is missing.
        if (!HasVideoFileEnding(file.path))
            return false;
        fatal = check.reason;
        return true;
    case ClipFileKind::Unusable:
        unusable.push_back(SkippedFile{file.path, check.reason});
        return true;
    }
    return false;
}

// The entries of the chosen files, each carrying its display time (a GIF's frames all take it).
// An input the add rules leave out, or a picture that cannot be opened, lands in `unusable`.
std::vector<ImageEntry> EntriesOf(std::vector<ListedFile>& files, TempFrameFiles& temp,
                                  std::vector<SkippedFile>& unusable, std::string& fatal)
{
    std::vector<ImageEntry> entries;
    for (ListedFile& file : files) {
        // A stop signal ends the scan between files; the entries made so far are returned, and
        // main checks stopRequested soon after.
        if (stopRequested)
            break;
        if (TakeClip(file, entries, unusable, fatal)) {
            // A fatal reason drops every entry, since main then ends without making anything.
            if (!fatal.empty())
                return {};
            continue;
        }
        // One path can give several entries, such as the pictures of a folder, and
        // EntriesForChosenPaths puts what it leaves out into `unusable`.
        for (ImageEntry& entry : EntriesForChosenPaths({file.path}, temp, &unusable)) {
            // Entries of the GIF kind skip the open test; every other entry must open before it is
            // kept.
            if (KindOfChosenFile(entry.fileName) != ChosenFileKind::Gif) {
                if (std::string reason = WhyNotReadable(entry); !reason.empty()) {
                    unusable.push_back(SkippedFile{entry.FullPath(), std::move(reason)});
                    continue;
                }
            }
            // Every entry from one listed file gets that file's display time, each frame of a GIF
            // included.
            entry.displayTime = file.displayTime;
            entries.push_back(std::move(entry));
        }
    }
    // The listed files are released once their entries exist.
    std::vector<ListedFile>().swap(files);
    return entries;
}

// Names each unusable input: as a skip when skipping was asked for, else as the reason the make
// stops. True when the make may go on.
bool ReportUnusableInputs(const std::vector<SkippedFile>& unusable, bool skipUnreadable)
{
    // Every unusable input is named before the decision, so one run lists them all.
    for (const SkippedFile& file : unusable) {
        std::fprintf(stderr, skipUnreadable ? "brelvon-cli: skipped %s: %s\n" : "brelvon-cli: %s: %s\n",
                     file.path.c_str(), file.reason.c_str());
    }
    if (!unusable.empty() && !skipUnreadable) {
        std::fprintf(stderr, "brelvon-cli: nothing was written; --skip-unreadable leaves such inputs out\n");
        return false;
    }
    return true;
}

// "1,234,567": the digits of a byte count in groups of three.
std::string GroupedDigits(uint64_t value)
{
    // For example, 1234567 has seven digits: a comma goes in at index 4, then at index 1, giving
    // "1,234,567". With three digits or fewer, `at` starts at 0 or below and no comma is added.
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// --estimate: one line on standard output, and a second one naming the level a size limit leads
// to; nothing is written to disk.
int PrintEstimate(const std::vector<ImageEntry>& entries, const AnimationSettings& settings, const MakeOptions& options)
{
    // The lambda lets the estimate stop early once a stop signal has arrived.
    const SizeEstimate estimate = EstimateAnimationSize(entries, settings, options, [] { return stopRequested == 0; });
    if (estimate.cancelled || stopRequested)
        return kExitInterrupted;
    if (!estimate.ok) {
        std::fprintf(stderr, "brelvon-cli: %s\n", FailureText(FileAction::Use, estimate.failedPath, estimate.reason).c_str());
        return kExitNotMade;
    }
    // durationCs is in hundredths of a second, so 1234 prints as "12.34 s".
    std::printf("about %s bytes, %d frames, %lld.%02lld s\n", GroupedDigits(estimate.bytes).c_str(), estimate.frames,
                static_cast<long long>(estimate.durationCs / 100), static_cast<long long>(estimate.durationCs % 100));
    // The second line appears only when --max-size was given.
    if (options.quality.maxFileBytes > 0) {
        if (estimate.fitsLimit)
            std::printf("quality %d is expected to fit the limit of %s bytes\n", estimate.level,
                        GroupedDigits(options.quality.maxFileBytes).c_str());
        else
            std::printf("even quality 1 is expected to exceed the limit of %s bytes\n",
                        GroupedDigits(options.quality.maxFileBytes).c_str());
    }
    return kExitOk;
}


void AddOptions(CLI::App& app, CommandLine& line)
{

    // In normal use the parser never receives -t, since MarkDisplayTimes turns each use into a
    // marker; the option is still declared so the help lists it with its default.
    app.add_option("-t,--display-time", line.texts[0],
                   "display time of the files after it: whole hundredths of a second (1-65535), or with a unit: "
                   "1.5s, 500ms, 20cs; may be given again before later files; files before the first one take the "
                   "last one given")
        ->default_str(line.texts[0]);
    app.add_option("-W,--width", line.texts[1], "output width in pixels (8-65535), or auto: follows the first frame")
        ->default_str(line.texts[1]);
    app.add_option("-H,--height", line.texts[2], "output height in pixels (8-65535), or auto: follows the first frame")
        ->default_str(line.texts[2]);
    app.add_option("-o,--output", line.output,
                   "the file to write; its extension picks the format (.gif, .webp, .png or .apng, .mp4, .webm); "
                   "- writes to standard output (with --format); required unless --estimate is given");
    app.add_option("--format", line.format, "gif, webp, apng, mp4 or webm, whatever the output's name");
    app.add_flag("--lossless", line.lossless, "WebP: lossless instead of lossy (APNG is always lossless)");
    app.add_flag("--transparent", line.transparent,
                 "GIF: pixels under half opacity (PNG alpha, a GIF's transparent colour) stay transparent");
    app.add_option("--frames-from", line.framesFrom,
                   "a UTF-8 list of frames, one per line: PATH or PATH<TAB>DISPLAY_TIME; # starts a comment line; "
                   "relative paths are relative to the list's folder; - reads standard input");
    app.add_option("--fit", line.fit,
                   "how pictures of another shape meet the output: stretch, contain (fit inside, pad with the "
                   "background) or cover (fill, cut the centre)")
        ->default_str(line.fit);
    app.add_option("--background", line.background,
                   "the padding colour of --fit contain, #RRGGBB; when given, a GIF also shows partly transparent "
                   "pixels blended over it")
        ->default_str(line.background);
    app.add_option("-j,--jobs", line.jobs, "worker threads (0: one per core)")->default_str(line.jobs);
    app.add_option("--quality", line.quality,
                   "1-100: smaller files with better palettes, frame-to-frame optimisation and lossy compression; "
                   "100 loses least");
    app.add_option("--max-size", line.maxSize,
                   "the largest file allowed, in bytes or with K or M (1024, 1024*1024): the best quality that fits");
    app.add_option("--loop", line.loop,
                   "how many times the animation plays: forever, or 1-65536; 1 writes no loop block, which every "
                   "viewer plays once; browsers play N as N times, some older viewers play it one time more or "
                   "ignore the count")
        ->default_str(line.loop);
    app.add_flag("--reverse", line.reverse, "play the frames last to first");
    app.add_flag("--ping-pong", line.pingPong, "play the frames forward, then back (1..n, then n-1..2)");
    app.add_option("--speed", line.speed,
                   "divide every display time by this factor (0.1-10); a time under 2 hundredths is raised to 2");
    app.add_option("--step", line.step,
                   "keep every Nth frame (1, N+1, 2N+1, ...); a dropped frame's time goes to the kept frame before it");
    app.add_flag("--merge-duplicates", line.mergeDuplicates,
                 "write consecutive frames that come out the same as one frame shown for their summed time");
    app.add_option("--crop", line.crop,
                   "cut WxH+X+Y pixels (or W%xH%+X%+Y% percent) out of every picture before it is resized; "
                   "clipped to each picture; -W auto -H auto follow the cropped size");
    app.add_flag("--keep-gif-times", line.keepGifTimes,
                 "frames of an animated GIF input keep that GIF's own delays instead of the display time");
    app.add_option("--from", line.clipOptionTexts[0],
                   "where the video clips after it start: seconds (12.5), MM:SS[.fff] or HH:MM:SS[.fff]");
    app.add_option("--to", line.clipOptionTexts[1], "where the video clips after it end (TIME as for --from)");
    app.add_option("--duration", line.clipOptionTexts[2],
                   "how long a part of the video clips after it is taken, instead of --to (TIME)");
    app.add_option("--fps", line.clipOptionTexts[3],
                   "frames per second taken from the video clips after it (15, 12.5, 30000/1001; at most 100); "
                   "default: the clip's own rate, at most 25");
    app.add_flag("-q,--quiet", line.quiet, "no progress line");
    app.add_flag("--skip-unreadable", line.skipUnreadable,
                 "leave out inputs that cannot be used, naming each, instead of failing without writing anything");
    app.add_flag("--estimate", line.estimate,
                 "print the expected file size, frame count and duration from a sample of the frames, and write nothing");
    // The positional inputs take every remaining argument in order, markers included. This is how
    // SplitFilesAndTimes sees each marker between the files it applies to.
    app.add_option("inputs", line.inputs,
                   "image files, video clips or folders (their pictures in name order), in animation order");
    // BRELVON_VERSION comes from the build.
    app.set_version_flag("--version", std::string("brelvon-cli ") + BRELVON_VERSION);
}

// Parses the command line into `line`; an exit status when the run ends here (help, version, or
// a line the parser refuses).
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line)
{
    CLI::App app{"Makes one animated GIF from still images (BMP, JPEG, GIF, TIFF, PNG) and video clips.\n"
                 "Every frame is resized to the output size and gets its own palette of up to 256 colours.",
                 "brelvon-cli"};
    AddOptions(app, line);
    try {
        // The marked strings live in `arguments` until parse returns, since `pointers` only points
        // into them.
        std::vector<std::string> arguments = MarkDisplayTimes(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        // Help and version end the parse with exit code 0; app.exit prints them, and the run then
        // ends with status 0.
        if (e.get_exit_code() == 0)
            return app.exit(e) == 0 ? kExitOk : kExitUsage;
        // Any other parse error prints one line and ends with the usage status.
        std::fprintf(stderr, "brelvon-cli: %s (see --help)\n", e.what());
        return kExitUsage;
    }
    // Records, without dashes, which list option names appeared on the command line, so that
    // ApplyListOptions leaves them alone.
    for (const char* name : kListOptionNames) {
        if (app.count(std::string("--") + name) > 0)
            line.given.insert(name);
    }
    return std::nullopt;
}

int ReportUsage(const UsageError& error)
{
    // Prints "brelvon-cli: OPTION: MESSAGE" on standard error.
    std::fprintf(stderr, "brelvon-cli: %s: %s\n", error.option.c_str(), error.message.c_str());
    return kExitUsage;
}

// The crop of one picture as the make will cut it; a usage error naming the picture when the crop
// leaves nothing of it.
UsageError CropMissesPicture(const std::string& path, const std::string& reason)
{
    return UsageError{"--crop", path + ": " + reason};
}

// The output size when a side is auto: it follows the first picture, cropped as the frames are.
std::optional<int> ResolveOutputSize(const ImageEntry& first, const MakeOptions& options, bool autoWidth,
                                     bool autoHeight, AnimationSettings& settings)
{
    // With both sides fixed, nothing is read; otherwise only the first picture's size is read, not
    // its pixels.
    if (!autoWidth && !autoHeight)
        return std::nullopt;
    int firstWidth = 0;
    int firstHeight = 0;
    std::string reason;
    if (!ReadPictureSize(first, firstWidth, firstHeight, reason)) {
        std::fprintf(stderr, "brelvon-cli: %s: %s\n", first.FullPath().c_str(), reason.c_str());
        return kExitNotMade;
    }
    // The crop is applied to the first picture's size before the auto side is worked out, so "-W
    // auto -H auto" follow the cropped size.
    const std::optional<CropRect> cropped = CropOfPicture(options.shape.crop, firstWidth, firstHeight);
    if (!cropped)
        return ReportUsage(CropMissesPicture(first.FullPath(), "the crop rectangle lies outside the picture (" +
                                                                   std::to_string(firstWidth) + "x" +
                                                                   std::to_string(firstHeight) + ")"));
    // A side given on the command line is passed as fixed, and an auto side as nullopt for
    // ResolveAutoSize to fill.
    const OutputSize size =
        ResolveAutoSize(autoWidth ? std::nullopt : std::optional<int32_t>(settings.outputWidth),
                        autoHeight ? std::nullopt : std::optional<int32_t>(settings.outputHeight), cropped->width,
                        cropped->height);
    settings.outputWidth = size.width;
    settings.outputHeight = size.height;
    return std::nullopt;
}

// The make itself, with the progress line; the exit status and its message.
int RunMake(const std::vector<ImageEntry>& entries, const AnimationSettings& settings, const MakeOptions& options,
            const CommandLine& line)
{
    // The progress line is drawn only when standard error is a terminal and --quiet is absent;
    // "\r" makes each update overwrite the last one.
    const bool showProgress = !line.quiet && isatty(STDERR_FILENO);
    const MakeProgress progress = [showProgress](int done, int total) {
        if (showProgress)
            std::fprintf(stderr, "\rframe %d of %d", done, total);
        // Once a signal has arrived, the callback answers false, which cancels the make.
        return stopRequested == 0;
    };
    // A target of "-" is made in a private folder and copied out only after a complete make;
    // CStandardOutputFile removes it on every return.
    const bool toStandardOutput = line.output == kStandardOutput;
    CStandardOutputFile standardOutput;
    if (toStandardOutput && !standardOutput.Prepare(FormatExtension(options.format))) {
        std::fprintf(stderr, "brelvon-cli: %s\n", standardOutput.lastError.c_str());
        return kExitNotMade;
    }
    const std::string target = toStandardOutput ? standardOutput.Path() : line.output;
    MakeResult result = MakeAnimationFile(entries, settings, target, progress, options);
    if (showProgress)
        std::fprintf(stderr, "\n");
    // A signal may arrive after the make has finished, so stopRequested is checked as well as the
    // cancelled flag.
    if (result.cancelled || stopRequested) {
        if (toStandardOutput)
            std::fprintf(stderr, "brelvon-cli: interrupted; nothing was written to standard output\n");
        else
            std::fprintf(stderr, "brelvon-cli: interrupted; %s was not changed\n", line.output.c_str());
        return kExitInterrupted;
    }
    // A crop that leaves nothing of some picture is reported as a usage error naming that picture,
    // with the usage status.
    if (!result.ok && result.cropLeftNothing)
        return ReportUsage(CropMissesPicture(result.failedPath, result.reason));
    // The copy runs only after a successful make; a failed copy turns the result into a write
    // failure on "standard output".
    if (result.ok && toStandardOutput && !standardOutput.CopyTo(STDOUT_FILENO))
        result = MakeResult::Failed("standard output", standardOutput.lastError, FileAction::Write);
    // A failure on the private file's path is shown as "standard output" rather than as the
    // temporary path.
    if (toStandardOutput && result.failedPath == standardOutput.Path())
        result.failedPath = "standard output";
    if (!result.ok) {
        std::fprintf(stderr, "brelvon-cli: %s\n",
                     FailureText(result.failedAction, result.failedPath, result.reason).c_str());
        return kExitNotMade;
    }
    // Only a warning: the file was made and the status stays 0.
    if (result.delaysRaised)
        std::fprintf(stderr, "brelvon-cli: warning: --speed: some display times would be shorter than %d hundredths "
                             "of a second and were made %d (browsers play shorter times slowly)\n",
                     kShortestPlayedDelay, kShortestPlayedDelay);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    // Called first, before any thread exists, as MakeAnimation.h asks.
    KeepFrameMemoryInProcess();
    CommandLine line;
    if (const std::optional<int> status = ParseCommandLine(argc, argv, line))
        return *status;

    // --estimate is the only run that may leave out --output.
    if (line.output.empty() && !line.estimate)
        return ReportUsage(UsageError{"--output", "is required unless --estimate is given"});
    std::vector<ListedFile> files;
    // Files and times are split before the frame list is read, so "display-time" is already in
    // `given` and texts[0] is set when ApplyListOptions runs.
    if (const auto error = SplitFilesAndTimes(line, files))
        return ReportUsage(*error);
    if (!line.framesFrom.empty()) {
        if (const auto error = ReadFrameList(line.framesFrom, files, line))
            return ReportUsage(*error);
    }
    // Neither the command line nor a frame list gave a file, so this ends as a usage error.
    if (files.empty()) {
        std::fprintf(stderr, "brelvon-cli: no inputs given (name the image files, or use --frames-from)\n");
        return kExitUsage;
    }
    AnimationSettings settings;
    bool autoWidth = false;
    bool autoHeight = false;
    // The settings are read after the frame list, so the list's width, height and display time
    // pass the same checks as the command line's.
    if (const auto error = ReadSettings(line, settings, autoWidth, autoHeight))
        return ReportUsage(*error);
    MakeOptions options;
    if (const auto error = BuildMakeOptions(line, options))
        return ReportUsage(*error);

    // Handlers are installed only now. A signal during parsing and checking still ends the process
    // at once; from here on it only sets stopRequested.
    InstallStopHandlers();
    // The make's own stop test reads the same flag.
    options.stopTest.test = [] { return stopRequested != 0; };
    // temp is handed to EntriesForChosenPaths and lives until main returns, so whatever it holds
    // outlasts the make.
    TempFrameFiles temp;
    std::vector<SkippedFile> unusable;
    std::string fatal;
    const std::vector<ImageEntry> entries = EntriesOf(files, temp, unusable, fatal);
    if (!fatal.empty()) {
        std::fprintf(stderr, "brelvon-cli: %s\n", fatal.c_str());
        return kExitNotMade;
    }
    // What the paths took is free now but lies below the frames' working memory; hand it back
    // so that the peak does not grow with the length of the list.
    malloc_trim(0);
    // A stop during the scan of inputs ends the run here, before any input is reported or its size
    // read.
    if (stopRequested)
        return kExitInterrupted;
    if (!ReportUnusableInputs(unusable, line.skipUnreadable))
        return kExitNotMade;
    if (entries.empty()) {
        std::fprintf(stderr, "brelvon-cli: no image to make an animation of\n");
        return kExitNotMade;
    }
    // ResolveOutputSize returns a status only when the run must end; otherwise the output size is
    // final from here on.
    if (const std::optional<int> status = ResolveOutputSize(entries[0], options, autoWidth, autoHeight, settings))
        return *status;
    // --estimate returns without RunMake, so no output file is opened.
    if (line.estimate)
        return PrintEstimate(entries, settings, options);
    return RunMake(entries, settings, options, line);
}
