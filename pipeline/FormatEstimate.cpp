#include "pipeline/FormatEstimate.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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

class CSampleMaker {
public:
    CSampleMaker(const std::vector<ImageEntry>& entries, const FrameSequence& sequence, const AnimationSettings& settings,
                 const EstimateKeepGoing& keepGoing, SizeEstimate& estimate)
        : entries(entries), sequence(sequence), settings(settings), keepGoing(keepGoing), estimate(estimate)
    {
    }

    // The size of the file made of the frames `indices` of the sequence; false when the make
    // failed (the estimate says why) or was stopped.
    bool SizeOf(const std::vector<int>& indices, const MakeOptions& options, uint64_t& bytes)
    {
        if (folder.path.empty()) {
            estimate.reason = "no private temporary folder for the sample could be made";
            return false;
        }
        FrameSequence part;
        for (int index : indices)
            part.frames.push_back(sequence.frames[static_cast<size_t>(index)]);
        part.clips = sequence.clips;
        const std::string target = folder.path + "/sample";
        const MakeProgress progress = [this](int, int) { return !keepGoing || keepGoing(); };
        const MakeResult made = MakeOtherFormatFile(entries, part, settings, target, progress, options);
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

    // The estimated size of the whole animation with `options`.
    bool Estimate(const MakeOptions& options, uint64_t& bytes)
    {
        const int total = static_cast<int>(sequence.frames.size());
        // A video encoder's cost of a frame depends on the frames long before it (its reference
        // frames, its rate control), which short runs do not reproduce, and each run would start
        // the encoder program anew; the video is made whole instead.
        const bool video = options.format == OutputFormat::Mp4 || options.format == OutputFormat::Webm;
        std::vector<std::vector<int>> runs = SampleRuns(total);
        if (video) {
            runs.assign(1, {});
            for (int i = 0; i < total; ++i)
                runs[0].push_back(i);
        }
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
