#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/ChildProcess.h"
#include "imaging/Raster.h"
#include "video/ClipProbe.h"
#include "video/ClipRange.h"
#include "video/TimeText.h"

// Past this a clip is refused before anything is decoded: a range of it must be chosen.
inline constexpr int64_t kMostClipFrames = 1000000;

// The range and rate resolved against the clip: what ffmpeg is asked for.
struct ClipPlan {
    ClipMicroseconds from = 0;
    ClipMicroseconds length = 0;
    FrameRate rate;
    int frameCount = 0;
    // When not empty: only these frames of the range (ascending, from 0) are handed out, the rest
    // are decoded and dropped before they are scaled.
    std::vector<int> onlyFrames;
};

// Resolves range against probe: the end defaults to the clip's end, and a range reaching past it
// is cut there. False with reason for a range that starts at or after the end, is empty, or gives
// more than kMostClipFrames frames.
bool PlanClip(const ClipProbe& probe, const ClipRange& range, ClipPlan& plan, std::string& reason);

// The display time of frame `index` at `rate`, in hundredths: the frames' start times rounded up,
// so the rounding error is carried from frame to frame (15 per second: 7, 7, 6, 7, 7, 6, ...) and
// the first n frames last the time of n frames to within a hundredth.
int32_t ClipFrameDelay(const FrameRate& rate, int64_t index);

// The programs a clip needs, and the Debian package they come in.
inline constexpr const char* kClipDecoderProgram = "ffmpeg";
inline constexpr const char* kClipProgramsPackage = "ffmpeg";

// The reason given when ffprobe or ffmpeg is not installed: the package to install.
std::string MissingClipProgramsReason(const std::string& program);

// How a probe or a read failed: the program missing, or a reason naming what went wrong.
struct ClipFailure {
    bool programMissing = false;
    std::string reason;
};

// Runs ffprobe on path. stopTest, when given, ends the wait early (false with an empty reason).
// A successful answer is kept for the file as it is now (its inode, size and times) and the
// ffprobe found on PATH, so asking again about an unchanged file costs no new ffprobe; a missing
// ffprobe is reported even for a file answered before.
bool ProbeClip(const std::string& path, ClipProbe& probe, ClipFailure& failure,
               const std::function<bool()>& stopTest = {});

enum class ClipFrameOutcome { Frame, End, Failed, Cancelled };

// ffmpeg decoding the planned range of a clip to raw pictures of frameWidth x frameHeight on a
// pipe (rotation applied, square pixels, full range through the clip's own colour matrix), read
// one frame at a time. Nothing is written to disk; the child is killed when the reader goes.
class CClipReader {
public:
    bool Open(const std::string& path, const ClipProbe& probe, const ClipPlan& plan, int frameWidth, int frameHeight,
              ClipFailure& failure);
    void SetStopTest(std::function<bool()> test) { decoder.SetStopTest(std::move(test)); }
    void SetIdleTimeout(std::chrono::milliseconds timeout) { decoder.SetIdleTimeout(timeout); }

    // The next frame as a 24-bit picture. End when ffmpeg finished cleanly; Failed with failure
    // set when it exited with an error, hung or the output broke off inside a frame.
    ClipFrameOutcome ReadFrame(CRaster& frame, ClipFailure& failure);
    int FramesRead() const { return framesRead; }

    // The arguments Open gives ffmpeg, for the tests and the benchmark's comparison.
    static std::vector<std::string> DecoderArguments(const std::string& path, const ClipProbe& probe,
                                                     const ClipPlan& plan, int frameWidth, int frameHeight);

private:
    // The next frame ffmpeg sends, into frameBytes.
    ClipFrameOutcome ReadSentFrame(ClipFailure& failure);

    CChildProcess decoder;
    std::vector<uint8_t> frameBytes;
    int width = 0;
    int height = 0;
    int framesRead = 0;
    // With a plan's onlyFrames: the frames ffmpeg sends (runs of frame numbers, from first to
    // last, taking in some not asked for), and those of them handed out.
    std::vector<std::pair<int, int>> sentRuns;
    std::vector<int> wanted;
    size_t sentRun = 0;
    int sentFrame = -1;  // the number of the frame last sent
    size_t nextWanted = 0;
};

// The frames of `onlyFrames` (ascending) as runs of consecutive numbers, first and last, at most
// `mostRuns` of them: past that, the runs closest together are joined with the frames between.
std::vector<std::pair<int, int>> FrameRuns(const std::vector<int>& onlyFrames, size_t mostRuns);
