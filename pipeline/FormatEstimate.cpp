#include "pipeline/FormatEstimate.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "formats/VideoWriter.h"
#include "pipeline/FormatRoad.h"
#include "pipeline/LevelSearch.h"

namespace {

// Consecutive frames per run: enough that a frame after its predecessor is measured several
// times in each, few enough that the runs reach across the animation.
constexpr int kRunLength = 4;
constexpr int kFewestRuns = 5;

// A folder of mode 0700 that only this estimate writes into, removed with everything in it.
class PrivateFolder {
public:
    PrivateFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/brelvon-estimate-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    std::string path;
};

// The runs, each a list of frame indices; the first starts at frame 0. One run of every frame
// when the sample would cover the animation anyway.
std::vector<std::vector<int>> SampleRuns(int total)
{
    // Each run is made twice (its first frame alone, then whole), so the runs are few; but
    // never fewer than kFewestRuns, since one part of an animation may be still and another not.
    const int runs = std::max(kFewestRuns, EstimateSampleSize(total) / kRunLength);
    std::vector<std::vector<int>> result;
    if (static_cast<int64_t>(runs) * kRunLength >= total) {
        result.emplace_back();
        for (int i = 0; i < total; ++i)
            result.back().push_back(i);
        return result;
    }
    for (int r = 0; r < runs; ++r) {
        const int start = static_cast<int>(static_cast<int64_t>(r) * (total - kRunLength) / std::max(1, runs - 1));
        result.emplace_back();
        for (int i = 0; i < kRunLength; ++i)
            result.back().push_back(start + i);
    }
    return result;
}

// A video's runs, all in one file: each starts on a key frame, and the frames after it are coded
// against their predecessors as in the whole video between two key frames.
constexpr int kVideoRunLength = 16;
constexpr int kFewestVideoRuns = 4;
// The last frames of a run are coded against the next run's key frame (x264's B-frames, VP9's
// hidden reference frames), unlike anywhere in the whole video: they are not counted.
constexpr int kVideoRunTail = 4;

// The longest stretch between key frames of each codec as ffmpeg runs it here (x264's keyint,
// libvpx's kf_max_dist): a long video has a key frame at least this often beyond the scene cuts
// that the runs meet at their own rate.
int KeyFrameDistance(OutputFormat format)
{
    return format == OutputFormat::Mp4 ? 250 : 128;
}

std::vector<std::vector<int>> VideoRuns(int total)
{
    const int runs = std::max(kFewestVideoRuns, EstimateSampleSize(total) / kVideoRunLength);
    std::vector<std::vector<int>> result;
    if (static_cast<int64_t>(runs) * kVideoRunLength >= total) {
        result.emplace_back();
        for (int i = 0; i < total; ++i)
            result.back().push_back(i);
        return result;
    }
    for (int r = 0; r < runs; ++r) {
        const int start = static_cast<int>(static_cast<int64_t>(r) * (total - kVideoRunLength) / std::max(1, runs - 1));
        result.emplace_back();
        for (int i = 0; i < kVideoRunLength; ++i)
            result.back().push_back(start + i);
    }
    return result;
}

class CSampleMaker {
public:
    CSampleMaker(const std::vector<ImageEntry>& entries, const FrameSequence& sequence, const AnimationSettings& settings,
                 const EstimateKeepGoing& keepGoing, SizeEstimate& estimate)
        : entries(entries), sequence(sequence), settings(settings), keepGoing(keepGoing), estimate(estimate)
    {
    }

    // The size of the file made of the frames `indices` of the sequence; false when the make
    // failed (the estimate says why) or was stopped. `keyFrames` (positions in `indices`) asks a
    // video for key frames there.
    bool SizeOf(const std::vector<int>& indices, const MakeOptions& options, uint64_t& bytes,
                const std::vector<int>* keyFrames = nullptr)
    {
        if (folder.path.empty()) {
            estimate.reason = "no private temporary folder for the sample could be made";
            return false;
        }
        FrameSequence part;
        for (int index : indices)
            part.frames.push_back(sequence.frames[static_cast<size_t>(index)]);
        part.clips = sequence.clips;
        const std::string target = SamplePath();
        const MakeProgress progress = [this](int, int) { return !keepGoing || keepGoing(); };
        const MakeResult made = keyFrames != nullptr
                                    ? MakeVideoSample(entries, part, settings, target, progress, options, *keyFrames)
                                    : MakeOtherFormatFile(entries, part, settings, target, progress, options);
        if (made.cancelled) {
            estimate.cancelled = true;
            return false;
        }
        if (!made.ok) {
            estimate.failedPath = made.failedPath;
            estimate.reason = made.reason;
            return false;
        }
        std::error_code error;
        bytes = std::filesystem::file_size(target, error);
        if (error) {
            estimate.reason = "the sample file cannot be measured: " + error.message();
            return false;
        }
        return true;
    }

    std::string SamplePath() const { return folder.path + "/sample"; }

    // A video from one file of runs, each starting on a key frame: the runs' first frames give a
    // key frame's cost, the others a frame's coded against its predecessors, read off the file's
    // packets. One encoder for all runs, since starting the encoder program costs more than a
    // few frames.
    bool EstimateVideo(const MakeOptions& options, uint64_t& bytes)
    {
        const int total = static_cast<int>(sequence.frames.size());
        const std::vector<std::vector<int>> runs = VideoRuns(total);
        std::vector<int> indices;
        std::vector<int> runStarts;
        for (const std::vector<int>& run : runs) {
            runStarts.push_back(static_cast<int>(indices.size()));
            indices.insert(indices.end(), run.begin(), run.end());
        }
        if (static_cast<int>(indices.size()) == total) {
            estimate.sampledFrames = total;
            return SizeOf(indices, options, bytes);
        }
        uint64_t fileBytes = 0;
        if (!SizeOf(indices, options, fileBytes, &runStarts))
            return false;
        std::vector<VideoPacket> packets;
        if (!ReadVideoPackets(SamplePath(), packets, estimate.reason))
            return false;
        FrameSequence part;
        for (int index : indices)
            part.frames.push_back(sequence.frames[static_cast<size_t>(index)]);
        const std::vector<int64_t> keyTimes = VideoFrameStartsMs(part, runStarts);
        std::vector<int> counted;
        for (const int start : runStarts)
            for (int i = 1; i < kVideoRunLength - kVideoRunTail; ++i)
                counted.push_back(start + i);
        const std::vector<int64_t> frameTimes = VideoFrameStartsMs(part, counted);
        double keySum = 0, laterSum = 0;
        int keyCount = 0, laterCount = 0;
        uint64_t packetBytes = 0;
        for (const VideoPacket& packet : packets) {
            packetBytes += packet.size;
            if (std::binary_search(keyTimes.begin(), keyTimes.end(), packet.ptsMs)) {
                keySum += static_cast<double>(packet.size);
                ++keyCount;
            } else if (std::binary_search(frameTimes.begin(), frameTimes.end(), packet.ptsMs)) {
                laterSum += static_cast<double>(packet.size);
                ++laterCount;
            }
        }
        if (keyCount == 0 || laterCount == 0) {
            estimate.reason = "the sample video's frames could not be told apart";
            return false;
        }
        const double key = keySum / keyCount;
        const double later = laterSum / laterCount;
        // Container bytes (index, headers, the closing repeat of the last frame) grow with the
        // frame count.
        const double container = static_cast<double>(fileBytes > packetBytes ? fileBytes - packetBytes : 0);
        const int keyFramesByDistance = (total - 1) / KeyFrameDistance(options.format);
        const double estimated = key + later * (total - 1) + keyFramesByDistance * std::max(0.0, key - later) +
                                 container * total / static_cast<double>(indices.size());
        bytes = static_cast<uint64_t>(estimated + 0.5);
        estimate.sampledFrames = static_cast<int>(indices.size());
        return true;
    }

    // The estimated size of the whole animation with `options`.
    bool Estimate(const MakeOptions& options, uint64_t& bytes)
    {
        const int total = static_cast<int>(sequence.frames.size());
        if (options.format == OutputFormat::Mp4 || options.format == OutputFormat::Webm)
            return EstimateVideo(options, bytes);
        const std::vector<std::vector<int>> runs = SampleRuns(total);
        if (runs.size() == 1 && static_cast<int>(runs[0].size()) == total) {
            estimate.sampledFrames = total;
            return SizeOf(runs[0], options, bytes);
        }
        uint64_t first = 0;
        double laterSum = 0;
        int laterCount = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            uint64_t alone = 0, whole = 0;
            if (!SizeOf({runs[r][0]}, options, alone) || !SizeOf(runs[r], options, whole))
                return false;
            if (r == 0)
                first = alone;
            laterSum += static_cast<double>(whole) - static_cast<double>(alone);
            laterCount += static_cast<int>(runs[r].size()) - 1;
        }
        const double later = laterCount > 0 ? std::max(0.0, laterSum / laterCount) : 0.0;
        bytes = first + static_cast<uint64_t>(later * (total - 1) + 0.5);
        estimate.sampledFrames = static_cast<int>(runs.size() * runs[0].size());
        return true;
    }

private:
    const std::vector<ImageEntry>& entries;
    const FrameSequence& sequence;
    const AnimationSettings& settings;
    const EstimateKeepGoing& keepGoing;
    SizeEstimate& estimate;
    PrivateFolder folder;
};

}  // namespace

SizeEstimate EstimateOtherFormatSize(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                                     const AnimationSettings& settings, const MakeOptions& options,
                                     const EstimateKeepGoing& keepGoing)
{
    SizeEstimate estimate;
    estimate.frames = static_cast<int>(sequence.frames.size());
    for (const SequenceFrame& frame : sequence.frames)
        estimate.durationCs += frame.delay;
    CSampleMaker maker(entries, sequence, settings, keepGoing, estimate);
    // The samples are made without the limit: a limit would make each of them search its own quality.
    MakeOptions sampleOptions = options;
    sampleOptions.quality.maxFileBytes = 0;
    const uint64_t limit = options.quality.maxFileBytes;
    estimate.level = options.quality.level;
    uint64_t bytes = 0;
    if (!maker.Estimate(sampleOptions, bytes))
        return estimate;
    estimate.ok = true;
    estimate.bytes = bytes;
    if (limit == 0 || bytes <= limit || options.format != OutputFormat::Webp)
        return estimate;
    // The make's search, over samples; the top was sampled above. A quality level of 0 asks for the
    // default, so the samples cannot go down to quality 0 as the make can: they stop at 1. Lossless
    // has one size.
    const int top = LossyWebpQuality(options);
    const auto sizeAt = [&](int level, uint64_t& levelBytes) {
        if (level == top) {
            levelBytes = bytes;
            return true;
        }
        sampleOptions.quality.level = level;
        return maker.Estimate(sampleOptions, levelBytes);
    };
    const LevelSearch search = SearchLevelUnderLimit(top, options.lossless ? top : 1, limit, sizeAt);
    estimate.ok = search.made;
    if (!search.made)
        return estimate;
    if (!options.lossless)
        estimate.level = search.level;
    estimate.bytes = search.bytes;
    estimate.fitsLimit = search.fits;
    return estimate;
}
