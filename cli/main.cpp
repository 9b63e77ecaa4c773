// brelvon-cli: the make command of the window, from a shell.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "pipeline/MakeAnimation.h"
#include "frames/GifExpansion.h"
#include "pipeline/AnimationSettings.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNotMade = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    // A second signal takes the default way out at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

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

// A size in bytes, or in KiB or MiB with the suffix K or M (either case); at least 1.
bool ParseByteSize(const std::string& text, uint64_t& bytes)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 15)
        return false;
    uint64_t value = std::stoull(text.substr(0, digits));
    const std::string suffix = text.substr(digits);
    if (suffix == "K" || suffix == "k")
        value *= 1024;
    else if (suffix == "M" || suffix == "m")
        value *= 1024 * 1024;
    else if (!suffix.empty())
        return false;
    if (value == 0)
        return false;
    bytes = value;
    return true;
}

// The sentence for a file that could not be used, read or written.
std::string FailureText(FileAction action, const std::string& path, const std::string& reason)
{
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

}  // namespace

int main(int argc, char** argv)
{
    KeepFrameMemoryInProcess();
    CLI::App app{"Makes one looping animated GIF from still images (BMP, JPEG, GIF, TIFF, PNG).\n"
                 "Every frame is resized to the output size and gets its own palette of up to 256 colours.",
                 "brelvon-cli"};
    SettingTexts texts = WriteBackSettings(AnimationSettings{});
    std::string output;
    std::vector<std::string> inputs;
    bool quiet = false;
    int jobs = 0;
    int quality = 0;
    std::string maxSize;
    app.add_option("-t,--display-time", texts[0], "display time of every frame, in hundredths of a second (1-65535)")
        ->default_str(texts[0]);
    app.add_option("-W,--width", texts[1], "output width in pixels (8-65535)")->default_str(texts[1]);
    app.add_option("-H,--height", texts[2], "output height in pixels (8-65535)")->default_str(texts[2]);
    app.add_option("-o,--output", output, "the GIF file to write")->required();
    app.add_option("-j,--jobs", jobs, "worker threads (0: one per core)")->check(CLI::NonNegativeNumber);
    app.add_option("--quality", quality,
                   "1-100: smaller files with better palettes, frame-to-frame optimisation and lossy compression; "
                   "100 loses least")
        ->check(CLI::Range(1, 100));
    app.add_option("--max-size", maxSize,
                   "the largest file allowed, in bytes or with K or M (1024, 1024*1024): the best quality that fits");
    app.add_flag("-q,--quiet", quiet, "no progress line");
    app.add_option("inputs", inputs, "image files, in animation order")->required();
    app.set_version_flag("--version", std::string("brelvon-cli ") + BRELVON_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kExitOk : kExitUsage;
    }

    // The bound variables hold the values now; the parser's own copies of the (possibly
    // thousands of) paths are let go, so that memory does not grow with the list.
    app.clear();

    AnimationSettings settings;
    const ReadBackResult readBack = ReadBackSettings(settings, texts);
    if (!readBack.ok) {
        std::fprintf(stderr, "brelvon-cli: %s: %s\n", FieldOption(readBack.failedField), readBack.warning.c_str());
        return kExitUsage;
    }

    uint64_t maxFileBytes = 0;
    if (!maxSize.empty() && !ParseByteSize(maxSize, maxFileBytes)) {
        std::fprintf(stderr, "brelvon-cli: --max-size: \"%s\" is not a size in bytes (such as 500000, 800K or 2M)\n", maxSize.c_str());
        return kExitUsage;
    }

    InstallStopHandlers();
    TempFrameFiles temp;
    std::vector<SkippedFile> skipped;
    const std::vector<ImageEntry> entries = EntriesForChosenPaths(inputs, temp, &skipped);
    std::vector<std::string>().swap(inputs);
    // What the paths took is free now but lies below the frames' working memory; hand it back
    // so that the peak does not grow with the length of the list.
    malloc_trim(0);
    for (const SkippedFile& file : skipped)
        std::fprintf(stderr, "brelvon-cli: skipped %s: %s\n", file.path.c_str(), file.reason.c_str());
    if (stopRequested)
        return kExitInterrupted;
    if (entries.empty()) {
        std::fprintf(stderr, "brelvon-cli: no image to make an animation of\n");
        return kExitNotMade;
    }

    const bool showProgress = !quiet && isatty(STDERR_FILENO);
    const MakeProgress progress = [showProgress](int done, int total) {
        if (showProgress)
            std::fprintf(stderr, "\rframe %d of %d", done, total);
        return stopRequested == 0;
    };
    MakeOptions options;
    options.jobs = jobs;
    options.quality.level = quality;
    options.quality.maxFileBytes = maxFileBytes;
    // A size limit alone searches from the top level down.
    if (maxFileBytes > 0 && quality == 0)
        options.quality.level = 100;
    const MakeResult result = MakeAnimationFile(entries, settings, output, progress, options);
    if (showProgress)
        std::fprintf(stderr, "\n");
    if (result.cancelled || stopRequested) {
        std::fprintf(stderr, "brelvon-cli: interrupted; %s was not changed\n", output.c_str());
        return kExitInterrupted;
    }
    if (!result.ok) {
        std::fprintf(stderr, "brelvon-cli: %s\n",
                     FailureText(result.failedAction, result.failedPath, result.reason).c_str());
        return kExitNotMade;
    }
    return kExitOk;
}
