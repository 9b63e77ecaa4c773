#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frames/FrameList.h"
#include "imaging/FileAction.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/FrameSequence.h"
#include "pipeline/MakeProblem.h"
#include "pipeline/OutputFormat.h"

// Called after each frame is finished (framesDone of total); returning false cancels the run.
using MakeProgress = std::function<bool(int framesDone, int total)>;

// When !ok and !cancelled: failedPath names the file the failure concerns (an entry's file, the
// target or the target's folder; empty when the reason stands alone), failedAction how, and reason
// says why as the layer below gave it. The window and the CLI compose the sentence.
struct MakeResult {
    bool ok = false;
    bool cancelled = false;
    std::string failedPath;
    std::string reason;
    FileAction failedAction = FileAction::Use;
    // The failure is options.shape.crop leaving nothing of failedPath's picture: a wrong crop
    // rather than a wrong file.
    bool cropLeftNothing = false;
    // Done, with some display time raised to the shortest that viewers play as given (the speed
    // asked for a shorter one); the caller tells the user.
    bool delaysRaised = false;
    // The failure as a code, for a window that words it in another language than the reason's.
    MakeProblem problem = MakeProblem::None;

    static MakeResult Done();
    static MakeResult Cancelled();
    static MakeResult Failed(std::string failedPath, std::string reason, FileAction action = FileAction::Use);
};

// How pictures of another shape than the output meet it. Stretch scales each side on its own;
// Contain scales to fit inside and pads with the background; Cover scales to fill and crops the centre.
enum class FitMode { Stretch, Contain, Cover };

// The quality road: its own palettes, dithering, frame-to-frame optimisation and lossy LZW.
struct QualityOptions {
    int level = 0;                   // 0: the exact road; 1..100: the quality road, 100 loses least
    std::uint64_t maxFileBytes = 0;  // quality road only: the largest file allowed; 0 = no limit

    friend bool operator==(const QualityOptions&, const QualityOptions&) = default;
};

// A check the make polls while it waits on a child program. It is no choice of the user's, so
// any two compare equal and a changed one never counts as a changed option.
struct MakeStopTest {
    std::function<bool()> test;
    bool operator()() const { return test && test(); }
    friend bool operator==(const MakeStopTest&, const MakeStopTest&) { return true; }
};

// Everything that changes how the file is made beyond the three settings. The defaults give the
// exact road's bytes.
struct MakeOptions {
    int jobs = 0;  // worker threads; 0 = one per core
    FitMode fit = FitMode::Stretch;
    std::uint32_t background = 0x000000;  // 0xRRGGBB, the padding of FitMode::Contain
    QualityOptions quality;
    ShapeOptions shape;
    OutputFormat format = OutputFormat::Gif;
    // WebP only: lossless instead of lossy (APNG is always lossless).
    bool lossless = false;
    // GIF: pixels under half opacity become transparent, on both roads. WebP and APNG keep every
    // level of opacity whatever this says.
    bool transparent = false;
    // Pixels that are partly transparent are blended over `background` (the opaque ones are left
    // as they are); without it, a GIF shows the colour beneath the alpha, as it always has. The
    // user's choice of a background colour turns it on: the default black is no choice.
    bool blendBackground = false;
    // Times the animation plays: kPlayForever loops it endlessly; 1 writes no loop block (the one
    // form every viewer plays once); N >= 2 writes the loop block with N - 1 repeats.
    int32_t plays = kPlayForever;
    static constexpr int32_t kPlayForever = 0;
    static constexpr int32_t kMostPlays = 65536;  // the loop block's 16-bit repeat count + 1
    // Polled while a video clip's decoder is waited for, so a stop is seen even while no frame
    // comes; true stops the make as a cancel. Between frames the progress callback decides.
    MakeStopTest stopTest;

    // The window notices a changed option by it, so every field takes part.
    friend bool operator==(const MakeOptions&, const MakeOptions&) = default;
};

// Builds the animation of `entries` with `settings` and writes it to targetPath. The file at
// targetPath is replaced only after the whole animation was written without error; on failure or
// cancel it is left as it was and no partial file remains.
MakeResult MakeAnimationFile(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                             const std::string& targetPath, const MakeProgress& progress = {},
                             const MakeOptions& options = {});

// For a process that makes animations: frames allocate and free working images of the same few
// sizes over and over, and the C library would hand that memory back to the kernel after every
// frame and fault it in again (a tenth of the time of small frames). Keeps it in the process
// instead; the peak stays that of the frames in flight. Call once, before any thread starts.
void KeepFrameMemoryInProcess();
