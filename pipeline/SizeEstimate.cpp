#include "pipeline/SizeEstimate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <new>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "gif/LzwEncoder.h"
#include "gif/QualityEncoder.h"
#include "gif/RasterGIF.h"
#include "imaging/ByteStream.h"
#include "imaging/PaletteKMeans.h"
#include "pipeline/ClipFrames.h"
#include "pipeline/FormatEstimate.h"
#include "pipeline/FrameAlpha.h"
#include "pipeline/FrameBuilder.h"
#include "pipeline/FrameChangeMeasure.h"
#include "pipeline/FramesInOrder.h"
#include "pipeline/LevelSearch.h"
#include "pipeline/RoadFrames.h"

namespace {

// Frames per run on the quality road: the first of a run is drawn over frame 0 and not counted,
// the others over their own predecessors. Of those, the first kQualityWarmUp are not counted
// either: the encoder keeps a pixel while it stays close enough to the picture, so in the file the
// screen drifts away from the pictures over several frames and a frame costs more than one drawn
// over a fresh screen (on a slow pan at level 50, several times as much). Runs started over would
// count only the fresh, cheap frames.
constexpr int kQualityRunLength = 6;
constexpr int kQualityWarmUp = 2;
constexpr int kLeastQualityRuns = 4;

// Lists of picture files of this many frames are estimated from every frame's cost on a coarse
// grid (`DrawCosts`) and a few short runs through the encoder, which tell what a unit of that cost
// comes to in bytes. Shorter lists are encoded whole; longer ones take the runs above, whose
// share of the frames is small by then, while decoding every frame would cost more than the make's
// decoding share allows for large pictures.
constexpr int kFewestFramesMeasured = 12;
constexpr int kMostFramesMeasured = 96;
int MeasuredRunCount(int total)
{
    return std::clamp(total / 12, 3, 8);
}

// Restore to background, as the exact road writes every frame.
constexpr uint8_t kExactDisposal = 2;

struct SampleFailure {
    int index = -1;
    std::string reason;
};

// Runs work(i) for i in [0, count) on the options' worker threads; stops early when keepGoing says
// so or a work fails. Returns false when it stopped; `failure` names the first failed sample.
template <class Work>
bool ForEachSample(int count, const MakeOptions& options, const EstimateKeepGoing& keepGoing, Work work,
                   SampleFailure& failure, bool& cancelled)
{
    std::atomic<bool> stop{false};
    std::vector<SampleFailure> failures(static_cast<size_t>(count));
    tbb::task_arena arena(FrameJobCount(options.jobs, count));
    arena.execute([&] {
        tbb::parallel_for(0, count, [&](int i) {
            if (stop.load())
                return;
            if (keepGoing && !keepGoing()) {
                stop = true;
                cancelled = true;
                return;
            }
            std::string reason;
            if (!work(i, reason)) {
                failures[static_cast<size_t>(i)] = SampleFailure{i, reason};
                stop = true;
            }
        });
    });
    for (const SampleFailure& f : failures)
        if (f.index >= 0) {
            failure = f;
            return false;
        }
    return !cancelled;
}

// The frames of clips among the sampled frames `indices`, one slot per index, empty for pictures.
// Each clip is read once, handing out only its sampled frames.
bool ReadClipSamples(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                     const std::vector<int>& indices, const MakeOptions& options, const EstimateKeepGoing& keepGoing,
                     std::vector<std::unique_ptr<CRaster>>& clipFrames, SampleFailure& failure, bool& cancelled)
{
    clipFrames.resize(indices.size());
    std::map<int, std::vector<size_t>> slotsOfClip;
    for (size_t slot = 0; slot < indices.size(); ++slot) {
        const int entry = sequence.frames[static_cast<size_t>(indices[slot])].entry;
        if (entries[static_cast<size_t>(entry)].clip)
            slotsOfClip[entry].push_back(slot);
    }
    if (slotsOfClip.empty())
        return true;
    const std::vector<std::pair<int, std::vector<size_t>>> clips(slotsOfClip.begin(), slotsOfClip.end());
    const std::function<bool()> stopTest = [&keepGoing] { return keepGoing && !keepGoing(); };
    SampleFailure clipFailure;
    std::atomic<bool> readStopped{false};
    const bool done = ForEachSample(
        static_cast<int>(clips.size()), options, keepGoing,
        [&](int c, std::string& reason) {
            const auto& [entry, slots] = clips[static_cast<size_t>(c)];
            std::vector<int> numbers;
            for (size_t slot : slots)
                numbers.push_back(sequence.frames[static_cast<size_t>(indices[slot])].frameOfEntry);
            std::vector<std::unique_ptr<CRaster>> read;
            bool programMissing = false;
            bool stopped = false;
            try {
                if (!ReadClipFrames(entries[static_cast<size_t>(entry)].FullPath(),
                                    *sequence.clips[static_cast<size_t>(entry)], numbers, read, reason, programMissing,
                                    stopped)) {
                    if (stopped)
                        readStopped = true;
                    return false;
                }
            } catch (const std::bad_alloc&) {
                reason = "out of memory";
                return false;
            }
            for (size_t i = 0; i < slots.size(); ++i)
                clipFrames[slots[i]] = std::move(read[i]);
            return true;
        },
        clipFailure, cancelled);
    if (readStopped) {
        cancelled = true;
        return false;
    }
    if (!done && clipFailure.index >= 0)
        failure = SampleFailure{static_cast<int>(clips[static_cast<size_t>(clipFailure.index)].second.front()),
                                clipFailure.reason};
    return done;
}

// `count` indices spread evenly over [0, total), the first one 0.
std::vector<int> EvenlySpaced(int count, int total)
{
    std::vector<int> indices;
    for (int i = 0; i < count; ++i)
        indices.push_back(static_cast<int>(static_cast<int64_t>(i) * total / count));
    return indices;
}

bool EstimateExact(const std::vector<ImageEntry>& entries, const FrameSequence& sequence, const AnimationSettings& settings,
                   const MakeOptions& options, const EstimateKeepGoing& keepGoing, SizeEstimate& estimate)
{
    const int total = static_cast<int>(sequence.frames.size());
    const std::vector<int> sample = EvenlySpaced(EstimateSampleSize(total), total);
    std::vector<uint64_t> frameBytes(sample.size());
    uint64_t firstFrameExtra = 0;  // the screen and loop blocks that frame 0 carries
    SampleFailure failure;
    std::vector<std::unique_ptr<CRaster>> clipFrames;
    const bool done = ReadClipSamples(entries, sequence, sample, options, keepGoing, clipFrames, failure,
                                      estimate.cancelled) &&
                      ForEachSample(
        static_cast<int>(sample.size()), options, keepGoing,
        [&](int i, std::string& reason) {
            const SequenceFrame& shown = sequence.frames[static_cast<size_t>(sample[static_cast<size_t>(i)])];
            try {
                CRaster frame;
                CRaster* clipFrame = clipFrames[static_cast<size_t>(i)].get();
                if (clipFrame != nullptr) {
                    frame.TakeOver(*clipFrame, false);
                    if (!BuildFrameFromPicture(frame, settings, reason, options))
                        return false;
                } else if (!(GifUsesOpacity(options)
                                 ? BuildFrameWithOpacity(entries[static_cast<size_t>(shown.entry)], settings, frame,
                                                         reason, options)
                                 : BuildFrame(entries[static_cast<size_t>(shown.entry)], settings, frame, reason,
                                              options))) {
                    return false;
                }
                frame.frameDelay = shown.delay;
                CRasterGIF writer;
                writer.disposalMethod = kExactDisposal;
                CLzwEncoder encoder;
                CMemoryStream asLater;
                if (!writer.WriteFrameBlocks(&asLater, frame, 1, true, false, encoder)) {
                    reason = writer.lastError;
                    return false;
                }
                frameBytes[static_cast<size_t>(i)] = asLater.Contents().size();
                if (i == 0) {
                    CLzwEncoder firstEncoder;
                    CMemoryStream asFirst;
                    if (!writer.WriteFrameBlocks(&asFirst, frame, 0, true, false, firstEncoder)) {
                        reason = writer.lastError;
                        return false;
                    }
                    firstFrameExtra = asFirst.Contents().size() - asLater.Contents().size();
                }
                return true;
            } catch (const std::bad_alloc&) {
                reason = "out of memory";
                return false;
            }
        },
        failure, estimate.cancelled);
    if (!done) {
        if (failure.index >= 0) {
            const int entry = sequence.frames[static_cast<size_t>(sample[static_cast<size_t>(failure.index)])].entry;
            estimate.failedPath = entries[static_cast<size_t>(entry)].FullPath();
            estimate.reason = failure.reason;
        }
        return false;
    }
    uint64_t sampled = 0;
    for (uint64_t bytes : frameBytes)
        sampled += bytes;
    // Mean frame size times the frame count, rounded; plus frame 0's extra blocks and the trailer.
    const uint64_t count = sample.size();
    estimate.bytes = (sampled * static_cast<uint64_t>(total) + count / 2) / count + firstFrameExtra + 1;
    estimate.sampledFrames = static_cast<int>(count);
    return true;
}

// The runs of consecutive frames the quality estimate encodes, spread over the animation; the
// first starts at frame 0.
std::vector<std::vector<int>> QualityRuns(int total)
{
    const int sampleSize = EstimateSampleSize(total);
    const int runLength = std::min(kQualityRunLength, total);
    // Content that changes in bursts (a screen that scrolls now and then) needs runs in several
    // places, whatever the animation's length.
    const int runs = std::max(kLeastQualityRuns, (sampleSize + runLength - 1) / runLength);
    std::vector<std::vector<int>> result;
    if (static_cast<int64_t>(runs) * runLength >= total) {
        std::vector<int> all(static_cast<size_t>(total));
        for (int i = 0; i < total; ++i)
            all[static_cast<size_t>(i)] = i;
        result.push_back(std::move(all));
        return result;
    }
    for (int r = 0; r < runs; ++r) {
        const int start = runs == 1 ? 0 : static_cast<int>(static_cast<int64_t>(r) * (total - runLength) / (runs - 1));
        std::vector<int> run;
        for (int i = 0; i < runLength; ++i)
            run.push_back(start + i);
        result.push_back(std::move(run));
    }
    return result;
}

struct QualitySample {
    std::vector<std::vector<int>> runs;
    std::vector<int> indices;           // every sampled frame once, in order; frame 0 first
    std::vector<PreparedFrame> frames;  // one per index
    std::map<int, std::vector<std::vector<RgbColour>>> palettesByColours;
    bool seeThrough = false;  // the make keeps see-through pixels (MakeOptions::transparent)

    size_t SlotOf(int index) const
    {
        return static_cast<size_t>(std::lower_bound(indices.begin(), indices.end(), index) - indices.begin());
    }
};

// The sampled frames' palettes for `params`: frames with their own colours keep them, the others
// get a palette of params.colours, which only the lower levels change.
const std::vector<std::vector<RgbColour>>& SamplePalettes(QualitySample& sample, const QualityLevelParams& params)
{
    auto found = sample.palettesByColours.find(params.colours);
    if (found != sample.palettesByColours.end())
        return found->second;
    std::vector<std::vector<RgbColour>> palettes(sample.frames.size());
    tbb::parallel_for(size_t{0}, sample.frames.size(), [&](size_t i) {
        const PreparedFrame& frame = sample.frames[i];
        if (frame.exactColours) {
            palettes[i] = frame.palette;
            return;
        }
        PreparedFrame copy;
        copy.picture = frame.picture;
        copy.leavesTransparentEntry = frame.leavesTransparentEntry;
        PreparePalette(copy, params);
        palettes[i] = std::move(copy.palette);
    });
    return sample.palettesByColours.emplace(params.colours, std::move(palettes)).first->second;
}

// Encodes the sampled runs at `level` and scales their cost to `total` frames. Each run is drawn
// after frame 0, so the encoder's global palette is the one the file will have; a frame counts
// only when drawn over its own predecessor, since that is what it costs in the file.
bool EncodeQualitySample(QualitySample& sample, int level, int total, uint64_t& bytes, std::string& error)
{
    const QualityLevelParams params = ParamsForLevel(level);
    const auto& palettes = SamplePalettes(sample, params);
    struct RunCost {
        bool ok = false;
        std::string error;
        uint64_t header = 0;
        uint64_t firstFrame = 0;
        uint64_t laterFrames = 0;
        uint64_t laterCount = 0;
    };
    std::vector<RunCost> costs(sample.runs.size());
    // A single run is the whole animation, whose frames all count.
    const int warmUp = sample.runs.size() > 1 ? kQualityWarmUp : 0;
    // The runs are independent files, each on its own encoder.
    tbb::parallel_for(size_t{0}, sample.runs.size(), [&](size_t r) {
        RunCost& cost = costs[r];
        std::vector<int> feed = sample.runs[r];
        if (feed.front() != 0)
            feed.insert(feed.begin(), 0);
        const RgbPicture& first = sample.frames[0].picture;
        CQualityEncoder encoder(first.width, first.height, params);
        if (sample.seeThrough)
            encoder.KeepSeeThroughPixels();
        CMemoryStream stream;
        try {
            if (!encoder.Begin(stream)) {
                cost.error = encoder.lastError;
                return;
            }
            // Each frame's blocks reach the stream when the next frame is added; the last with
            // Finish, before the one-byte trailer.
            std::vector<uint64_t> sizes{stream.Contents().size()};
            for (size_t i = 0; i < feed.size(); ++i) {
                const size_t slot = sample.SlotOf(feed[i]);
                // A copy with this level's palette: frame 0 is drawn in every run at once.
                PreparedFrame frame = sample.frames[slot];
                frame.palette = palettes[slot];
                if (!encoder.AddFrame(frame, stream)) {
                    cost.error = encoder.lastError;
                    return;
                }
                if (i > 0)
                    sizes.push_back(stream.Contents().size());
            }
            if (!encoder.Finish(stream)) {
                cost.error = encoder.lastError;
                return;
            }
            sizes.push_back(stream.Contents().size() - 1);
            cost.header = sizes[0];
            cost.firstFrame = sizes[1] - sizes[0];
            int drawnOverPredecessor = 0;
            for (size_t i = 1; i < feed.size(); ++i)
                if (feed[i] == feed[i - 1] + 1 && ++drawnOverPredecessor > warmUp) {
                    cost.laterFrames += sizes[i + 1] - sizes[i];
                    ++cost.laterCount;
                }
            cost.ok = true;
        } catch (const std::bad_alloc&) {
            cost.error = "out of memory";
        }
    });
    uint64_t laterFrames = 0;
    uint64_t laterCount = 0;
    for (const RunCost& cost : costs) {
        if (!cost.ok) {
            error = cost.error;
            return false;
        }
        laterFrames += cost.laterFrames;
        laterCount += cost.laterCount;
    }
    const uint64_t later = static_cast<uint64_t>(total) - 1;
    const uint64_t scaledLater = laterCount == 0 ? 0 : (laterFrames * later + laterCount / 2) / laterCount;
    bytes = costs[0].header + costs[0].firstFrame + scaledLater + 1;
    return true;
}

// Decodes the frames of the runs of six and gives them the asked level's palettes.
bool PrepareRunsSample(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                       const AnimationSettings& settings, const MakeOptions& options, const EstimateKeepGoing& keepGoing,
                       QualitySample& sample, SizeEstimate& estimate)
{
    const int total = static_cast<int>(sequence.frames.size());
    const QualityLevelParams topParams = ParamsForLevel(std::clamp(options.quality.level, 1, 100));
    sample.seeThrough = options.transparent;
    sample.runs = QualityRuns(total);
    std::vector<int>& indices = sample.indices;
    indices.push_back(0);
    for (const auto& run : sample.runs)
        indices.insert(indices.end(), run.begin(), run.end());
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    sample.frames.resize(indices.size());
    SampleFailure failure;
    std::vector<std::unique_ptr<CRaster>> clipFrames;
    const bool done = ReadClipSamples(entries, sequence, indices, options, keepGoing, clipFrames, failure,
                                      estimate.cancelled) &&
                      ForEachSample(
        static_cast<int>(indices.size()), options, keepGoing,
        [&](int i, std::string& reason) {
            const SequenceFrame& shown = sequence.frames[static_cast<size_t>(indices[static_cast<size_t>(i)])];
            return PrepareQualityFrame(entries[static_cast<size_t>(shown.entry)], shown.delay, settings, options,
                                       topParams, sample.frames[static_cast<size_t>(i)], reason,
                                       clipFrames[static_cast<size_t>(i)].get());
        },
        failure, estimate.cancelled);
    if (!done) {
        if (failure.index >= 0) {
            const int entry = sequence.frames[static_cast<size_t>(indices[static_cast<size_t>(failure.index)])].entry;
            estimate.failedPath = entries[static_cast<size_t>(entry)].FullPath();
            estimate.reason = failure.reason;
        }
        return false;
    }
    estimate.sampledFrames = static_cast<int>(indices.size());
    {
        std::vector<std::vector<RgbColour>> palettes;
        for (const PreparedFrame& frame : sample.frames)
            palettes.push_back(frame.palette);
        sample.palettesByColours.emplace(topParams.colours, std::move(palettes));
    }
    return true;
}

bool EstimateQuality(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                     const AnimationSettings& settings, const MakeOptions& options, const EstimateKeepGoing& keepGoing,
                     SizeEstimate& estimate)
{
    const int total = static_cast<int>(sequence.frames.size());
    const int topLevel = std::clamp(options.quality.level, 1, 100);
    QualitySample sample;
    if (!PrepareRunsSample(entries, sequence, settings, options, keepGoing, sample, estimate))
        return false;
    tbb::task_arena arena(FrameJobCount(options.jobs, total));
    bool encoded = true;
    arena.execute([&] {
        const auto sizeAt = [&](int level, uint64_t& bytes) {
            if (keepGoing && !keepGoing()) {
                estimate.cancelled = true;
                return false;
            }
            return EncodeQualitySample(sample, level, total, bytes, estimate.reason);
        };
        // As the make's size search, over the sample.
        const LevelSearch search = SearchLevelUnderLimit(topLevel, 1, options.quality.maxFileBytes, sizeAt);
        encoded = search.made;
        estimate.level = search.level;
        estimate.bytes = search.bytes;
        estimate.fitsLimit = search.fits;
    });
    return encoded;
}

// See-through pixels are kept by rules of their own the measure does not follow.
bool EveryFrameIsMeasured(const std::vector<ImageEntry>& entries, const FrameSequence& sequence, const MakeOptions& options)
{
    const int total = static_cast<int>(sequence.frames.size());
    if (options.transparent || total < kFewestFramesMeasured || total > kMostFramesMeasured)
        return false;
    return std::none_of(entries.begin(), entries.end(), [](const ImageEntry& entry) { return entry.clip; });
}

// The quality road's estimate for lists whose every frame is looked at: each frame's cost by
// `DrawCosts` on a coarse grid, and a chain of short runs placed where that cost is, encoded with
// their palettes. The bytes a unit of cost comes to, measured on the runs' counted frames (their
// cost taken as the chain drew them), scale the whole animation's cost. When the counted frames
// disagree on that, the runs of six above take over.
class CMeasuredQualityEstimate {
public:
    CMeasuredQualityEstimate(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                             const AnimationSettings& settings, const MakeOptions& options)
        : entries(entries), sequence(sequence), settings(settings), options(options)
    {
    }

    // Decodes every entry the sequence shows once, keeping its grid.
    bool MeasureFrames(const EstimateKeepGoing& keepGoing, SizeEstimate& estimate)
    {
        std::vector<int> shownEntries;
        for (const SequenceFrame& frame : sequence.frames)
            shownEntries.push_back(frame.entry);
        std::sort(shownEntries.begin(), shownEntries.end());
        shownEntries.erase(std::unique(shownEntries.begin(), shownEntries.end()), shownEntries.end());
        gridOfEntry.assign(entries.size(), ChangeGrid{});
        SampleFailure failure;
        const bool done = ForEachSample(
            static_cast<int>(shownEntries.size()), options, keepGoing,
            [&](int i, std::string& reason) {
                const int entry = shownEntries[static_cast<size_t>(i)];
                try {
                    RgbPicture picture;
                    if (!LoadQualityPicture(entries[static_cast<size_t>(entry)], settings, options, picture, reason))
                        return false;
                    ChangeGrid& grid = gridOfEntry[static_cast<size_t>(entry)];
                    grid = MakeChangeGrid(picture, ChangeGridStep(picture.width, picture.height), false);
                    // Exact mapping is the encoder's choice for frames of at most 256 colours; the
                    // grid's colours stand in for the frame's.
                    RgbPicture cells{grid.width, grid.height, grid.cells};
                    std::vector<RgbColour> colours;
                    grid.exactColours = CollectDistinctColours(cells, options.transparent ? 255 : 256, colours);
                    return true;
                } catch (const std::bad_alloc&) {
                    reason = "out of memory";
                    return false;
                }
            },
            failure, estimate.cancelled);
        if (!done && failure.index >= 0) {
            estimate.failedPath = entries[static_cast<size_t>(shownEntries[static_cast<size_t>(failure.index)])].FullPath();
            estimate.reason = failure.reason;
        }
        return done;
    }

    // False with `unmeasurable` set when the runs show that the measure does not describe the
    // animation at this level.
    bool SizeAt(int level, uint64_t& bytes, std::string& error)
    {
        unmeasurable = false;
        const QualityLevelParams params = ParamsForLevel(level);
        const int total = static_cast<int>(sequence.frames.size());
        std::vector<const ChangeGrid*> grids;
        for (const SequenceFrame& frame : sequence.frames)
            grids.push_back(&gridOfEntry[static_cast<size_t>(frame.entry)]);
        const std::vector<double> costs = DrawCosts(grids, params);
        double totalCost = 0;
        for (double cost : costs)
            totalCost += cost;
        // Frame 0, then runs of two frames: the first drawn over what the run before left, the
        // second over it, and counted.
        std::vector<int> chain{0};
        for (int start : RunStartsByCost(costs, MeasuredRunCount(total), 2)) {
            chain.push_back(start);
            chain.push_back(start + 1);
        }
        if (!PrepareFrames(chain, params, error))
            return false;
        sampledFrames = std::max(sampledFrames, static_cast<int>(chain.size()));
        std::vector<uint64_t> sizes;
        if (!EncodeChain(chain, params, sizes, error))
            return false;

        // The counted frames' cost as the chain drew them, over what its earlier frames left.
        std::vector<const ChangeGrid*> chainGrids;
        for (int index : chain)
            chainGrids.push_back(grids[static_cast<size_t>(index)]);
        const std::vector<double> chainCosts = DrawCosts(chainGrids, params);
        uint64_t countedBytes = 0;
        double countedCost = 0;
        double leastRatio = 0;
        double mostRatio = 0;
        for (size_t i = 2; i < chain.size(); i += 2) {
            const uint64_t frameBytes = sizes[i + 1] - sizes[i];
            if (chainCosts[i] <= 0) {
                // A frame the measure sees as unchanged must cost nothing in the file, merged
                // into its predecessor's delay.
                if (frameBytes > 0)
                    return Unmeasurable();
                continue;
            }
            const double ratio = static_cast<double>(frameBytes) / chainCosts[i];
            leastRatio = countedCost > 0 ? std::min(leastRatio, ratio) : ratio;
            mostRatio = std::max(mostRatio, ratio);
            countedBytes += frameBytes;
            countedCost += chainCosts[i];
        }
        // Where a unit of cost comes to very different bytes in different places, the measure
        // misses what drives this animation's size (palettes changing every frame, colours the
        // encoder keeps differently from the measure's rule).
        if (countedCost > 0 && mostRatio > kMostRatioSpread * leastRatio)
            return Unmeasurable();
        // The runs' first frames, drawn over a distant frame, come to about as many bytes a unit
        // as the counted ones (a pan's drift costs up to twice as much). Far apart, the counted
        // frames found a screen the measure does not describe: after a frame drawn over a distant
        // one, the LZW's kept colours lie farther from the pictures than in the file.
        uint64_t firstBytes = 0;
        double firstCost = 0;
        for (size_t i = 1; i < chain.size(); i += 2) {
            firstBytes += sizes[i + 1] - sizes[i];
            firstCost += chainCosts[i];
        }
        if (countedCost > 0 && firstCost > 0) {
            const double apart = (static_cast<double>(countedBytes) / countedCost) / (static_cast<double>(firstBytes) / firstCost);
            if (apart > kMostRatioSpread || apart * kMostRatioSpread < 1)
                return Unmeasurable();
        }
        const double later = countedCost > 0 ? static_cast<double>(countedBytes) / countedCost * totalCost : 0.0;
        bytes = sizes[1] + static_cast<uint64_t>(std::llround(later)) + 1;
        return true;
    }

    int sampledFrames = 0;
    // Set when the runs show that the measure does not describe the animation.
    bool unmeasurable = false;

private:
    static constexpr double kMostRatioSpread = 4.0;

    bool Unmeasurable()
    {
        unmeasurable = true;
        return false;
    }

    // Decodes the chain's frames not prepared yet and gives every one a palette for the level's
    // colour count (the lower levels have fewer colours).
    bool PrepareFrames(const std::vector<int>& chain, const QualityLevelParams& params, std::string& error)
    {
        std::vector<int> missing;
        for (int index : chain)
            if (prepared.find(index) == prepared.end() && std::find(missing.begin(), missing.end(), index) == missing.end())
                missing.push_back(index);
        std::vector<PreparedFrame> frames(missing.size());
        std::vector<std::string> reasons(missing.size());
        std::vector<char> ok(missing.size(), 0);
        tbb::parallel_for(size_t{0}, missing.size(), [&](size_t i) {
            const SequenceFrame& shown = sequence.frames[static_cast<size_t>(missing[i])];
            ok[i] = PrepareQualityFrame(entries[static_cast<size_t>(shown.entry)], shown.delay, settings, options, params,
                                        frames[i], reasons[i]);
        });
        for (size_t i = 0; i < missing.size(); ++i) {
            if (!ok[i]) {
                error = reasons[i];
                return false;
            }
            paletteColours[missing[i]] = params.colours;
            prepared.emplace(missing[i], std::move(frames[i]));
        }
        std::vector<PreparedFrame*> repaint;
        for (int index : chain) {
            int& colours = paletteColours[index];
            if (colours != params.colours) {
                repaint.push_back(&prepared.at(index));
                colours = params.colours;
            }
        }
        std::vector<char> painted(repaint.size(), 0);
        tbb::parallel_for(size_t{0}, repaint.size(), [&](size_t i) {
            try {
                PreparePalette(*repaint[i], params);
                painted[i] = 1;
            } catch (const std::bad_alloc&) {
            }
        });
        if (std::find(painted.begin(), painted.end(), 0) != painted.end()) {
            error = "out of memory";
            return false;
        }
        return true;
    }

    // sizes[0]: the header; sizes[k + 1]: the header and chain frames 0..k. A frame's blocks are
    // held back until the next one shows whether its delay grows, so each size counts them too: an
    // unchanged frame, merged into its predecessor's delay, then costs nothing.
    bool EncodeChain(const std::vector<int>& chain, const QualityLevelParams& params, std::vector<uint64_t>& sizes,
                     std::string& error)
    {
        const RgbPicture& first = prepared.at(0).picture;
        CQualityEncoder encoder(first.width, first.height, params);
        if (options.transparent)
            encoder.KeepSeeThroughPixels();
        CMemoryStream stream;
        try {
            if (!encoder.Begin(stream)) {
                error = encoder.lastError;
                return false;
            }
            sizes.assign(1, stream.Contents().size());
            for (int index : chain) {
                if (!encoder.AddFrame(prepared.at(index), stream)) {
                    error = encoder.lastError;
                    return false;
                }
                sizes.push_back(stream.Contents().size() + encoder.HeldBackBytes());
            }
            return true;
        } catch (const std::bad_alloc&) {
            error = "out of memory";
            return false;
        }
    }

    const std::vector<ImageEntry>& entries;
    const FrameSequence& sequence;
    const AnimationSettings& settings;
    const MakeOptions& options;
    std::vector<ChangeGrid> gridOfEntry;
    std::map<int, PreparedFrame> prepared;
    std::map<int, int> paletteColours;  // the colour count each prepared frame's palette was made for
};

bool EstimateQualityByMeasuredFrames(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                                     const AnimationSettings& settings, const MakeOptions& options,
                                     const EstimateKeepGoing& keepGoing, SizeEstimate& estimate)
{
    const int total = static_cast<int>(sequence.frames.size());
    CMeasuredQualityEstimate measured(entries, sequence, settings, options);
    // Levels the measure does not describe take the runs of six, prepared once when first needed,
    // so that a level's estimate is the same whichever levels a size search tried before it.
    QualitySample runs;
    bool runsPrepared = false;
    tbb::task_arena arena(FrameJobCount(options.jobs, total));
    bool done = false;
    arena.execute([&] {
        if (!measured.MeasureFrames(keepGoing, estimate))
            return;
        const auto sizeAt = [&](int level, uint64_t& bytes) {
            if (keepGoing && !keepGoing()) {
                estimate.cancelled = true;
                return false;
            }
            if (measured.SizeAt(level, bytes, estimate.reason))
                return true;
            if (!measured.unmeasurable)
                return false;
            if (!runsPrepared && !PrepareRunsSample(entries, sequence, settings, options, keepGoing, runs, estimate))
                return false;
            runsPrepared = true;
            return EncodeQualitySample(runs, level, total, bytes, estimate.reason);
        };
        const LevelSearch search =
            SearchLevelUnderLimit(std::clamp(options.quality.level, 1, 100), 1, options.quality.maxFileBytes, sizeAt);
        done = search.made;
        estimate.level = search.level;
        estimate.bytes = search.bytes;
        estimate.fitsLimit = search.fits;
    });
    estimate.sampledFrames = std::max(measured.sampledFrames, runsPrepared ? static_cast<int>(runs.indices.size()) : 0);
    return done;
}

}  // namespace

int EstimateSampleSize(int frames)
{
    return std::min(frames, std::clamp((frames + 5) / 6, 6, 32));
}

SizeEstimate EstimateAnimationSize(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                                   const MakeOptions& options, const EstimateKeepGoing& keepGoing)
{
    SizeEstimate estimate;
    if (entries.empty()) {
        estimate.reason = "Please add image files to list";
        return estimate;
    }
    try {
        // Clips are probed and planned as the make does, so they count with the frames the make reads.
        MakeOptions probing = options;
        probing.stopTest.test = [&keepGoing] { return keepGoing && !keepGoing(); };
        PreparedClips clips;
        MakeResult clipFailure;
        if (!PrepareClips(entries, settings, probing, clips, clipFailure)) {
            estimate.cancelled = clipFailure.cancelled;
            estimate.failedPath = clipFailure.failedPath;
            estimate.reason = clipFailure.reason;
            return estimate;
        }
        const FrameSequence sequence = ShapeFrameSequence(entries, settings, options.shape, &clips);
        estimate.frames = static_cast<int>(sequence.frames.size());
        for (const SequenceFrame& frame : sequence.frames)
            estimate.durationCs += frame.delay;
        if (sequence.frames.empty()) {
            estimate.reason = "Please add image files to list";
            return estimate;
        }
        if (options.format != OutputFormat::Gif)
            return EstimateOtherFormatSize(entries, sequence, settings, options, keepGoing);
        if (options.quality.level <= 0)
            estimate.ok = EstimateExact(entries, sequence, settings, options, keepGoing, estimate);
        else if (EveryFrameIsMeasured(entries, sequence, options))
            estimate.ok = EstimateQualityByMeasuredFrames(entries, sequence, settings, options, keepGoing, estimate);
        else
            estimate.ok = EstimateQuality(entries, sequence, settings, options, keepGoing, estimate);
    } catch (const std::bad_alloc&) {
        estimate.ok = false;
        estimate.reason = "out of memory";
    }
    return estimate;
}
