#include "video/ClipReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// ffprobe reads only the headers; ffmpeg may take long for the first frame after a seek into a
// long GOP, but never this long without any output.
constexpr auto kProbeTimeout = 30s;
constexpr auto kDecoderExitTimeout = 5s;
constexpr size_t kLargestProbeOutput = 4 * 1024 * 1024;

constexpr int64_t kMicrosecondsPerSecond = 1000000;

std::string LastLine(const std::string& text)
{
    const size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// ffprobe and ffmpeg start their messages about the input with its name, which the caller's
// sentence already holds.
std::string WithoutInputName(const std::string& message, const std::string& path)
{
    const std::string prefix = "file:" + path + ": ";
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

// "ffmpeg exited with code 1: moov atom not found".
std::string ProgramFailure(const std::string& program, const CChildProcess& child)
{
    const std::string said = LastLine(child.ErrorTail());
    return program + " " + child.EndDescription() + (said.empty() ? "" : ": " + said);
}

// The matrix ffmpeg's scaler turns YCbCr into RGB with. Unlabelled clips get what players assume:
// BT.709 from 720 lines up, BT.601 below.
std::string ColourMatrixOf(const ClipProbe& probe)
{
    const std::string& space = probe.colorSpace;
    if (space == "bt709")
        return "bt709";
    if (space == "bt2020nc" || space == "bt2020c")
        return "bt2020";
    if (space == "smpte170m" || space == "bt470bg")
        return "bt601";
    if (space == "smpte240m")
        return "smpte240m";
    if (space == "fcc")
        return "fcc";
    return probe.height >= 720 || probe.width >= 1280 ? "bt709" : "bt601";
}

// What tells one state of a file from another without reading it: any write or replacement
// changes the change time, the size or the inode.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileState& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

bool StateOfFile(const std::string& path, FileState& state)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    state = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    return true;
}

// A clip is probed when it is recognised, again for its size and again when the make plans it;
// each ffprobe start costs a fifth of a second of loading its libraries. Its answers are kept for
// the file as it was and the ffprobe that gave them, so a file written since, or a PATH that now
// finds another ffprobe, is probed afresh. Failures are not kept: the program may be installed or
// the file repaired in between.
class CProbeMemory {
public:
    bool Recall(const std::string& program, const std::string& path, const FileState& state, ClipProbe& probe)
    {
        const std::lock_guard lock(mutex);
        for (const Kept& kept : answers) {
            if (kept.program == program && kept.path == path && kept.state == state) {
                probe = kept.probe;
                return true;
            }
        }
        return false;
    }

    void Keep(const std::string& program, const std::string& path, const FileState& state, const ClipProbe& probe)
    {
        const std::lock_guard lock(mutex);
        std::erase_if(answers, [&](const Kept& kept) { return kept.path == path; });
        answers.push_back({program, path, state, probe});
        if (answers.size() > kMostKept)
            answers.pop_front();
    }

private:
    static constexpr size_t kMostKept = 64;
    struct Kept {
        std::string program;
        std::string path;
        FileState state;
        ClipProbe probe;
    };
    std::mutex mutex;
    std::deque<Kept> answers;
};

CProbeMemory& ProbeMemory()
{
    static CProbeMemory memory;
    return memory;
}

// How long one of the clip's own frames lasts, to the microsecond rounded up; a clip of unknown
// rate is taken at the default rate.
ClipMicroseconds SourceFrameTime(const ClipProbe& probe)
{
    const FrameRate rate = probe.rate.Valid() ? probe.rate : kLargestDefaultClipRate;
    return std::max<ClipMicroseconds>(1, (kMicrosecondsPerSecond * rate.den + rate.num - 1) / rate.num);
}

// ffmpeg's expressions refuse a sum of more than about a hundred terms.
constexpr size_t kMostFrameRuns = 64;

}  // namespace

std::vector<std::pair<int, int>> FrameRuns(const std::vector<int>& onlyFrames, size_t mostRuns)
{
    std::vector<std::pair<int, int>> runs;
    for (int frame : onlyFrames) {
        if (!runs.empty() && frame <= runs.back().second + 1)
            runs.back().second = std::max(runs.back().second, frame);
        else
            runs.emplace_back(frame, frame);
    }
    if (runs.size() <= std::max<size_t>(1, mostRuns))
        return runs;
    // The gaps at or below the one that leaves mostRuns runs are filled: ties may leave fewer.
    std::vector<int> gaps;
    for (size_t i = 1; i < runs.size(); ++i)
        gaps.push_back(runs[i].first - runs[i - 1].second);
    std::vector<int> sorted = gaps;
    const size_t joins = runs.size() - std::max<size_t>(1, mostRuns);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(joins - 1), sorted.end());
    const int widestJoined = sorted[joins - 1];
    std::vector<std::pair<int, int>> joined = {runs.front()};
    for (size_t i = 1; i < runs.size(); ++i) {
        if (gaps[i - 1] <= widestJoined)
            joined.back().second = runs[i].second;
        else
            joined.push_back(runs[i]);
    }
    return joined;
}

std::string MissingClipProgramsReason(const std::string& program)
{
    return "the program " + program + " is needed for video clips but was not found; install the package \"" +
           std::string(kClipProgramsPackage) + "\" (apt install " + kClipProgramsPackage + ")";
}

bool PlanClip(const ClipProbe& probe, const ClipRange& range, ClipPlan& plan, std::string& reason)
{
    FrameRate rate = range.rate;
    if (!rate.Valid()) {
        rate = probe.rate.Valid() ? probe.rate : kLargestDefaultClipRate;
        if (rate.num * kLargestDefaultClipRate.den > kLargestDefaultClipRate.num * rate.den)
            rate = kLargestDefaultClipRate;
    }
    ClipMicroseconds end = range.length >= 0 ? range.from + range.length : range.to;
    if (probe.duration >= 0) {
        if (range.from >= probe.duration) {
            reason = "the range starts at " + TimeForMessage(range.from) + ", but the clip ends at " +
                     TimeForMessage(probe.duration);
            return false;
        }
        if (end < 0 || end > probe.duration)
            end = probe.duration;
    } else if (end < 0) {
        reason = "the clip's length is unknown: give the range's end (--to or --duration)";
        return false;
    }
    if (end <= range.from) {
        reason = "the range from " + TimeForMessage(range.from) + " to " + TimeForMessage(end) + " holds no time";
        return false;
    }
    const ClipMicroseconds length = end - range.from;
    // Frames start at from + k / rate for every k with a start inside the range. Durations come
    // rounded to the microsecond (8 frames at 30 a second: 0.266667 s), so a start less than a
    // hundredth of a frame before the end is taken as lying on it.
    const __int128 scaled = static_cast<__int128>(length) * rate.num * 100;
    const __int128 perFrame = static_cast<__int128>(rate.den) * kMicrosecondsPerSecond * 100;
    const __int128 frames = (scaled - perFrame / 100 + perFrame - 1) / perFrame;
    if (frames > kMostClipFrames) {
        reason = "the range gives " + std::to_string(static_cast<long long>(frames)) + " frames, more than " +
                 std::to_string(kMostClipFrames) + ": choose a shorter range or a lower rate";
        return false;
    }
    plan.from = range.from;
    plan.length = length;
    plan.rate = rate;
    plan.frameCount = static_cast<int>(std::max<__int128>(1, frames));
    return true;
}

int32_t ClipFrameDelay(const FrameRate& rate, int64_t index)
{
    const auto startOf = [&](int64_t frame) {
        const __int128 hundredths = static_cast<__int128>(frame) * 100 * rate.den;
        return static_cast<int64_t>((hundredths + rate.num - 1) / rate.num);
    };
    return static_cast<int32_t>(std::max<int64_t>(1, startOf(index + 1) - startOf(index)));
}

bool ProbeClip(const std::string& path, ClipProbe& probe, ClipFailure& failure, const std::function<bool()>& stopTest)
{
    failure = {};
    // Looked up before the memory is asked: a clip probed while ffprobe was there must not pass as
    // readable once it is gone, since ffmpeg went with it and the make would fail later.
    const std::string program = FindProgramOnPath(ProbeProgram());
    if (program.empty()) {
        failure.programMissing = true;
        failure.reason = "program \"" + ProbeProgram() + "\" was not found";
        return false;
    }
    FileState before;
    const bool known = StateOfFile(path, before);
    if (known && ProbeMemory().Recall(program, path, before, probe))
        return true;
    CChildProcess prober;
    prober.SetIdleTimeout(kProbeTimeout);
    if (stopTest)
        prober.SetStopTest(stopTest);
    std::vector<std::string> arguments = ProbeArguments(path);
    arguments[0] = program;
    if (!prober.Start(arguments)) {
        failure.programMissing = prober.programNotFound;
        failure.reason = prober.lastError;
        return false;
    }
    std::string output;
    const PipeOutcome read = prober.ReadAll(output, kLargestProbeOutput);
    if (read == PipeOutcome::Cancelled)
        return false;
    if (read != PipeOutcome::Done) {
        failure.reason = "ffprobe: " + prober.lastError;
        return false;
    }
    const PipeOutcome ended = prober.WaitForExit(kProbeTimeout);
    if (ended == PipeOutcome::Cancelled)
        return false;
    if (ended != PipeOutcome::Done || !prober.ExitedCleanly()) {
        const std::string said = WithoutInputName(LastLine(prober.ErrorTail()), path);
        // ffprobe's own words for a file it cannot read are the clearest reason there is.
        failure.reason = said.empty() ? ProgramFailure("ffprobe", prober) : said;
        return false;
    }
    if (!ParseProbeOutput(output, probe, failure.reason))
        return false;
    // Kept only when the file did not change while ffprobe read it.
    FileState after;
    if (known && StateOfFile(path, after) && after == before)
        ProbeMemory().Keep(program, path, before, probe);
    return true;
}

std::vector<std::string> CClipReader::DecoderArguments(const std::string& path, const ClipProbe& probe,
                                                       const ClipPlan& plan, int frameWidth, int frameHeight)
{
    // Averaging when both sides shrink and bilinear otherwise, as the picture road resamples.
    const bool shrinking = frameWidth < probe.DisplayWidth() && frameHeight < probe.DisplayHeight();
    const std::string scale = "scale=" + std::to_string(frameWidth) + ":" + std::to_string(frameHeight) +
                              ":flags=" + (shrinking ? "area" : "bilinear") +
                              ":in_color_matrix=" + ColourMatrixOf(probe) +
                              ":in_range=" + (probe.colorRange == "pc" ? "full" : "limited") + ":out_range=full";
    // ffmpeg's seek drops a frame that began before the seek point though it is still on screen
    // there, so a range starting between two frames would lose its first frame. The decode starts
    // a frame of the clip earlier and the times are moved back by as much, with the same rounding
    // ffmpeg's own seek gives them, so that `from` is time 0 again. The frame on screen then, at
    // or before 0, is put at 0, where the rate below keeps the last such frame. Nothing is put
    // earlier than 0, so a seek that lands late still shows as frames missing at the start.
    const ClipMicroseconds seekTo = std::max<ClipMicroseconds>(0, plan.from - SourceFrameTime(probe));
    const std::string moveBack = plan.from > 0 ? "setpts='max(PTS+round(" + SecondsArgument(seekTo) + "/TB)-round(" +
                                                     SecondsArgument(plan.from) + "/TB),0)',"
                                               : "";
    // The rate first, so only the frames kept are scaled. Rounding up makes each output frame the
    // last input frame that starts at or before its time: the frame a player shows then.
    std::string rate =
        moveBack + "fps=" + std::to_string(plan.rate.num) + "/" + std::to_string(plan.rate.den) + ":round=up";
    std::vector<std::string> picking;
    int framesSent = plan.frameCount;
    if (!plan.onlyFrames.empty()) {
        std::string picked;
        framesSent = 0;
        for (const auto& [first, last] : FrameRuns(plan.onlyFrames, kMostFrameRuns)) {
            picked += (picked.empty() ? "" : "+") + std::string("between(n,") + std::to_string(first) + "," +
                      std::to_string(last) + ")";
            framesSent += last - first + 1;
        }
        rate += ",select='" + picked + "'";
        // The frames left out must not be filled in again by the output's own rate.
        picking = {"-fps_mode", "passthrough"};
    }
    std::vector<std::string> arguments = {kClipDecoderProgram,
            "-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            // Before the input: a seek to the nearest key frame, then decoding up to the seek point.
            "-ss",
            SecondsArgument(seekTo),
            "-i",
            "file:" + path,
            "-t",
            SecondsArgument(plan.length),
            "-map",
            "0:V:0",
            "-an",
            "-sn",
            "-dn",
            "-vf",
            rate + "," + scale + ",setsar=1",
            "-frames:v",
            std::to_string(framesSent),
            "-pix_fmt",
            "bgr24",
            "-f",
            "rawvideo",
            "pipe:1"};
    // Before the output's options, which end the list.
    arguments.insert(arguments.end() - 5, picking.begin(), picking.end());
    return arguments;
}

bool CClipReader::Open(const std::string& path, const ClipProbe& probe, const ClipPlan& plan, int frameWidth,
                       int frameHeight, ClipFailure& failure)
{
    failure = {};
    const double frameMemory = static_cast<double>(frameWidth) * frameHeight * 3;
    if (frameWidth <= 0 || frameHeight <= 0 || frameMemory > kRasterMaxMemory) {
        failure.reason = "frames of " + std::to_string(frameWidth) + " x " + std::to_string(frameHeight) +
                         " pixels are beyond the memory limit";
        return false;
    }
    width = frameWidth;
    height = frameHeight;
    framesRead = 0;
    wanted = plan.onlyFrames;
    sentRuns = wanted.empty() ? std::vector<std::pair<int, int>>{} : FrameRuns(wanted, kMostFrameRuns);
    sentRun = 0;
    sentFrame = sentRuns.empty() ? -1 : sentRuns.front().first - 1;
    nextWanted = 0;
    frameBytes.assign(static_cast<size_t>(frameWidth) * static_cast<size_t>(frameHeight) * 3, 0);
    // A few frames of room let ffmpeg decode ahead while this side quantises, so the two overlap
    // on separate cores instead of taking turns. Kernel memory, bounded here, not ours.
    constexpr size_t kFramesAhead = 3;
    constexpr size_t kMostPipeRoom = 8 * 1024 * 1024;
    ChildPipes pipes;
    pipes.outputRoom = std::min(frameBytes.size() * kFramesAhead, kMostPipeRoom);
    if (!decoder.Start(DecoderArguments(path, probe, plan, frameWidth, frameHeight), pipes)) {
        failure.programMissing = decoder.programNotFound;
        failure.reason = decoder.lastError;
        return false;
    }
    return true;
}

ClipFrameOutcome CClipReader::ReadFrame(CRaster& frame, ClipFailure& failure)
{
    for (;;) {
        const ClipFrameOutcome read = ReadSentFrame(failure);
        if (read != ClipFrameOutcome::Frame)
            return read;
        if (!sentRuns.empty()) {
            // Which frame of the runs this was; one joined in between runs is not handed out.
            if (sentFrame < sentRuns[sentRun].second)
                ++sentFrame;
            else if (sentRun + 1 < sentRuns.size())
                sentFrame = sentRuns[++sentRun].first;
            if (nextWanted >= wanted.size() || wanted[nextWanted] != sentFrame)
                continue;
            ++nextWanted;
        }
        break;
    }
    frame.Release();
    if (frame.Create(width, height, 24, kFormatRaw) == nullptr) {
        failure.reason = frame.lastError;
        decoder.Kill();
        return ClipFrameOutcome::Failed;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int row = 0; row < height; ++row)
        std::memcpy(frame.RowFromTop(row), frameBytes.data() + rowBytes * static_cast<size_t>(row), rowBytes);
    ++framesRead;
    return ClipFrameOutcome::Frame;
}

ClipFrameOutcome CClipReader::ReadSentFrame(ClipFailure& failure)
{
    size_t got = 0;
    const PipeOutcome read = decoder.ReadExactly(frameBytes.data(), frameBytes.size(), got);
    if (read == PipeOutcome::Cancelled)
        return ClipFrameOutcome::Cancelled;
    if (read == PipeOutcome::End) {
        const PipeOutcome ended = decoder.WaitForExit(kDecoderExitTimeout);
        if (ended == PipeOutcome::Cancelled)
            return ClipFrameOutcome::Cancelled;
        if (ended != PipeOutcome::Done || !decoder.ExitedCleanly()) {
            failure.reason = ProgramFailure("ffmpeg", decoder) + " after " + std::to_string(framesRead) + " frames";
            return ClipFrameOutcome::Failed;
        }
        if (got != 0) {
            failure.reason = "ffmpeg's output broke off inside frame " + std::to_string(framesRead + 1);
            return ClipFrameOutcome::Failed;
        }
        return ClipFrameOutcome::End;
    }
    if (read != PipeOutcome::Done) {
        failure.reason = "ffmpeg: " + decoder.lastError + " (after " + std::to_string(framesRead) + " frames)";
        decoder.Kill();
        return ClipFrameOutcome::Failed;
    }
    return ClipFrameOutcome::Frame;
}
