/*
 * Makes the GIF on the quality road in one of two ways. Both acquire the sequence's frames in
 * order from a CClipFrameSource. Worker jobs then decode, resize and palette each frame through
 * PrepareWork, and a serial callback takes each finished FrameWork in sequence order. When
 * streaming, that callback hands each frame straight to one CQualityEncoder writing the target.
 * When a size limit is set, it keeps every prepared frame instead. Each tried level then
 * re-encodes the kept frames into memory, with palettes cached per colour count, and only the last
 * try that fits is written to the target.
 */
#include "pipeline/QualityRoad.h"

#include <algorithm>
#include <map>
#include <new>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "gif/QualityEncoder.h"
#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/LastError.h"
#include "imaging/SafeFileWriter.h"
#include "pipeline/FrameAlpha.h"
#include "pipeline/FrameBuilder.h"
#include "pipeline/FrameFit.h"
#include "pipeline/FramesInOrder.h"
#include "pipeline/LevelSearch.h"

namespace {

// A source picture (decoded and cropped) brought to the output size as a 24-bit picture.
bool PictureFromFrame(CRaster& frame, const AnimationSettings& settings, const MakeOptions& options,
                      RgbPicture& picture, std::string& error)
{
    try {
        // Only a 24-bit raster is fitted. Any other depth, a fit that did not reach the exact
        // output size, or a failed conversion all end in the same error, which is the raster's own
        // reason when it has one.
        if (frame.BitsPerPixel() == 24)
            FitToOutputSize(frame, settings.outputWidth, settings.outputHeight, options.fit, options.background);
        if (frame.BitsPerPixel() != 24 || frame.Width() != settings.outputWidth || frame.Height() != settings.outputHeight ||
            !RgbPictureFromRaster(frame, picture)) {
            error = frame.lastError.empty() ? "the picture cannot be resized to the output size" : frame.lastError;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Memory failure while fitting or converting becomes an error text instead of leaving the
        // make by exception.
        return Fail(error, errortext::kOutOfMemory);
    }
}

// Decodes the entry and resizes it to the output size as the exact road does, into a picture;
// with a GIF that uses opacity, flattened as the exact road flattens it, its see-through pixels
// marked in `clear`.
bool LoadPicture(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                 RgbPicture& picture, std::vector<uint8_t>& clear, std::string& error, bool& cropLeftNothing)
{
    try {
        CRaster frame;
        // When the GIF keeps opacity, the loader already fits the picture and its opacity plane
        // together. Flattening then fills `clear`, and PictureFromFrame still checks the size and
        // depth. Without opacity, `clear` is left untouched.
        if (GifUsesOpacity(options)) {
            OpacityPlane opacity;
            if (!LoadFittedPictureWithOpacity(entry, settings, options, frame, opacity, error, &cropLeftNothing))
                return false;
            FlattenOpacityForGif(frame, opacity, options, clear);
            return PictureFromFrame(frame, settings, options, picture, error);
        }
        // The loader reports whether the crop left nothing, so a failure can say so to the caller.
        if (!LoadSourcePicture(entry, options, frame, error, &cropLeftNothing))
            return false;
        return PictureFromFrame(frame, settings, options, picture, error);
    } catch (const std::bad_alloc&) {
        return Fail(error, errortext::kOutOfMemory);
    }
}

// A clip's frame, cropped and resized as a decoded picture is.
bool ClipPicture(CRaster& frame, const AnimationSettings& settings, const MakeOptions& options, RgbPicture& picture,
                 std::string& error)
{
    try {
        // A clip frame is already decoded, so it only needs the crop and fit that a decoded file
        // gets.
        if (!CropSourcePicture(frame, options, error))
            return false;
        return PictureFromFrame(frame, settings, options, picture, error);
    } catch (const std::bad_alloc&) {
        return Fail(error, errortext::kOutOfMemory);
    }
}

// One frame's slot as it passes through acquiring, preparing and the serial step. `ok` is set only
// when the picture and its palette were both made, and `error` holds the reason otherwise.
struct FrameWork {
    int index = 0;
    SequenceFrame shown;
    AcquiredFrame acquired;
    bool ok = false;
    bool cropLeftNothing = false;
    std::string error;
    PreparedFrame frame;
};

// Decodes and resizes the work's entry and builds its palette with `params`, on a worker thread.
void PrepareWork(const std::vector<ImageEntry>& entries, const AnimationSettings& settings, const MakeOptions& options,
                 const QualityLevelParams& params, FrameWork& work)
{
    const ImageEntry& entry = entries[static_cast<size_t>(work.shown.entry)];
    // A cancelled acquire leaves `error` empty and `ok` false, so FrameFailure reports a cancel
    // rather than a failure.
    if (work.acquired.cancelled)
        return;
    if (!work.acquired.error.empty()) {
        work.error = work.acquired.error;
        return;
    }
    // A clip frame comes already decoded in `acquired.picture`. Any other entry is decoded from
    // its file, and only that path can fill `clear` and `cropLeftNothing`.
    const bool loaded = work.acquired.fromClip
                            ? ClipPicture(work.acquired.picture, settings, options, work.frame.picture, work.error)
                            : LoadPicture(entry, settings, options, work.frame.picture, work.frame.clear, work.error,
                                          work.cropLeftNothing);
    // The acquired raster is released whether or not loading worked. The slot then never holds
    // both the raster and the RgbPicture after this point.
    work.acquired.picture.Release();
    if (!loaded)
        return;
    work.frame.delay = work.shown.delay;
    // The palette step is told whether see-through pixels are kept, matching KeepSeeThroughPixels
    // on the encoder.
    work.frame.leavesTransparentEntry = options.transparent;
    try {
        // The palette is built with the given level's parameters. Streaming passes the chosen
        // level, and the size search passes its top level.
        PreparePalette(work.frame, params);
        work.ok = true;
    } catch (const std::bad_alloc&) {
        Fail(work.error, errortext::kOutOfMemory);
    }
}

MakeResult FrameFailure(const std::vector<ImageEntry>& entries, const FrameWork& work)
{
    // A cancel takes precedence, so a stopped make is never reported as a failed file.
    if (work.acquired.cancelled)
        return MakeResult::Cancelled();
    MakeResult failure = MakeResult::Failed(entries[static_cast<size_t>(work.shown.entry)].FullPath(), work.error);
    failure.cropLeftNothing = work.cropLeftNothing;
    return failure;
}

// The work's frame of the sequence, taken in sequence order.
auto AcquireFrom(const FrameSequence& sequence, CClipFrameSource& clipFrames)
{
    // Both references are captured, so the sequence and the clip source must outlive the run; each
    // caller keeps them as locals or parameters around it.
    return [&sequence, &clipFrames](FrameWork& work) {
        // The slot's index picks its sequence frame, so frame N of the sequence always lands in
        // slot N.
        work.shown = sequence.frames[static_cast<size_t>(work.index)];
        clipFrames.Acquire(work.index, work.acquired);
    };
}

// The encoder's failure: a stream that did not take the bytes is a write failure of the target;
// anything else (memory, a refused frame) is the make's, with the encoder's reason.
MakeResult EncoderFailure(const CQualityEncoder& encoder, const std::string& targetPath)
{
    // The stream failure is told apart from the others only by comparing the encoder's error text
    // with these two reasons.
    if (encoder.lastError == errortext::kStreamShort || encoder.lastError == errortext::kCannotSeek)
        return MakeResult::Failed(targetPath, encoder.lastError, FileAction::Write);
    return MakeResult::Failed({}, encoder.lastError);
}

MakeResult StreamToFile(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                        const AnimationSettings& settings, const std::string& targetPath, const MakeProgress& progress,
                        const MakeOptions& options)
{
    MakeResult result;
    const int total = static_cast<int>(sequence.frames.size());
    CSafeFileWriter file;
    // The target is opened before any frame is made, so an unwritable target fails before decoding
    // starts.
    if (!file.Open(targetPath))
        return MakeResult::Failed(file.failedPath, file.lastError, file.failedAction);
    const QualityLevelParams params = ParamsForLevel(options.quality.level);
    CQualityEncoder encoder(settings.outputWidth, settings.outputHeight, params);
    if (options.transparent)
        encoder.KeepSeeThroughPixels();
    // The frames are delivered inside the make's task arena, whose threads then share each frame's bands.
    encoder.SetParallel(FrameJobCount(options.jobs, total) > 1);
    if (!encoder.Begin(file.Stream(), options.plays))
        return EncoderFailure(encoder, targetPath);
    bool failed = false;
    CClipFrameSource clipFrames(entries, sequence, options.stopTest.test);
    try {
        RunFramesInOrder<FrameWork>(
            total, FrameJobCount(options.jobs, total), AcquireFrom(sequence, clipFrames),
            [&](FrameWork& work) { PrepareWork(entries, settings, options, params, work); },
            [&](FrameWork& work) {
                // Returning false ends the run. `failed` marks an error, while a cancel is seen
                // later through `result.cancelled`.
                if (!work.ok) {
                    result = FrameFailure(entries, work);
                    failed = true;
                    return false;
                }
                if (!encoder.AddFrame(work.frame, file.Stream())) {
                    result = EncoderFailure(encoder, targetPath);
                    failed = true;
                    return false;
                }
                // The encoded frame's pictures and palette are freed at once, so memory does not
                // grow with the frame count.
                work.frame = PreparedFrame{};
                // Progress is counted from one: after the third of ten frames it gets (3, 10). A
                // false answer cancels the make.
                if (progress && !progress(work.index + 1, total)) {
                    result = MakeResult::Cancelled();
                    return false;
                }
                return true;
            });
    } catch (const std::bad_alloc&) {
        return MakeResult::Failed({}, std::string(errortext::kOutOfMemory));
    }
    // The encoder is finished only when every frame was added, and the file is committed only
    // after that.
    if (failed || result.cancelled)
        return result;
    if (!encoder.Finish(file.Stream()))
        return EncoderFailure(encoder, targetPath);
    if (!file.Commit())
        return MakeResult::Failed(file.failedPath, file.lastError, file.failedAction);
    result.ok = true;
    return result;
}

// The frames of a size-limited make, decoded once; palettes are kept per colour count, since
// only the lower levels ask for fewer colours.
struct SearchFrames {
    std::vector<PreparedFrame> frames;
    std::map<int, std::vector<std::vector<RgbColour>>> palettesByColours;
};

const std::vector<std::vector<RgbColour>>& PalettesFor(SearchFrames& cache, const QualityLevelParams& params, int jobs)
{
    // Levels that share a colour count share one set of palettes, so those palettes are built once
    // per search.
    auto found = cache.palettesByColours.find(params.colours);
    if (found != cache.palettesByColours.end())
        return found->second;
    std::vector<std::vector<RgbColour>> palettes(cache.frames.size());
    tbb::task_arena arena(jobs);
    arena.execute([&] {
        tbb::parallel_for(size_t{0}, cache.frames.size(), [&](size_t i) {
            const PreparedFrame& frame = cache.frames[i];
            // Frames with their own colours keep them; the others get a palette of this size.
            if (frame.exactColours) {
                palettes[i] = frame.palette;
            } else {
                PreparedFrame copy;
                copy.picture = frame.picture;
                copy.leavesTransparentEntry = frame.leavesTransparentEntry;
                PreparePalette(copy, params);
                palettes[i] = std::move(copy.palette);
            }
        });
    });
    // The returned reference stays valid, because emplacing later colour counts into a std::map
    // does not move existing elements.
    return cache.palettesByColours.emplace(params.colours, std::move(palettes)).first->second;
}

// One try of the search: the serial step over the kept frames into memory.
bool EncodeKeptFrames(SearchFrames& cache, int level, int jobs, int32_t plays, bool seeThrough, std::vector<uint8_t>& gif,
                      std::string& lastError)
{
    const QualityLevelParams params = ParamsForLevel(level);
    const auto& palettes = PalettesFor(cache, params, jobs);
    const RgbPicture& first = cache.frames[0].picture;
    CMemoryStream stream;
    CQualityEncoder encoder(first.width, first.height, params);
    if (seeThrough)
        encoder.KeepSeeThroughPixels();
    encoder.SetParallel(jobs > 1);
    if (!encoder.Begin(stream, plays))
        return Fail(lastError, encoder.lastError);
    bool added = true;
    tbb::task_arena arena(jobs);
    arena.execute([&] {
        for (size_t i = 0; i < cache.frames.size() && added; ++i) {
            PreparedFrame& frame = cache.frames[i];
            // The frame lends its palette slot for this try.
            std::vector<RgbColour> own = std::move(frame.palette);
            frame.palette = palettes[i];
            added = encoder.AddFrame(frame, stream);
            frame.palette = std::move(own);
        }
    });
    if (!added)
        return Fail(lastError, encoder.lastError);
    if (!encoder.Finish(stream))
        return Fail(lastError, encoder.lastError);
    // `gif` is replaced only by a complete file. On any failure it keeps its earlier contents.
    gif = stream.Contents();
    return true;
}

MakeResult SearchForSize(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                         const AnimationSettings& settings, const std::string& targetPath,
                         const MakeProgress& progress, const MakeOptions& options)
{
    MakeResult result;
    const int total = static_cast<int>(sequence.frames.size());
    const int jobs = FrameJobCount(options.jobs, total);
    // The top level is held to 1..100 and is the starting point of the search.
    const int topLevel = std::clamp(options.quality.level, 1, 100);
    const QualityLevelParams topParams = ParamsForLevel(topLevel);
    SearchFrames cache;
    cache.frames.resize(sequence.frames.size());
    bool failed = false;
    CClipFrameSource clipFrames(entries, sequence, options.stopTest.test);
    try {
        RunFramesInOrder<FrameWork>(
            total, jobs, AcquireFrom(sequence, clipFrames),
            [&](FrameWork& work) { PrepareWork(entries, settings, options, topParams, work); },
            [&](FrameWork& work) {
                if (!work.ok) {
                    result = FrameFailure(entries, work);
                    failed = true;
                    return false;
                }
                // Frames are stored by their sequence index, so the cache matches the sequence's
                // order.
                cache.frames[static_cast<size_t>(work.index)] = std::move(work.frame);
                if (progress && !progress(work.index + 1, total)) {
                    result = MakeResult::Cancelled();
                    return false;
                }
                return true;
            });
    } catch (const std::bad_alloc&) {
        result = MakeResult::Failed({}, "out of memory while keeping the frames for the size search");
        return result;
    }
    if (failed || result.cancelled)
        return result;
    {
        // The top-level palettes already made during preparation seed the cache, so a try at the
        // top level rebuilds none.
        std::vector<std::vector<RgbColour>> palettes;
        for (const PreparedFrame& frame : cache.frames)
            palettes.push_back(frame.palette);
        cache.palettesByColours.emplace(topParams.colours, std::move(palettes));
    }

    const uint64_t limit = options.quality.maxFileBytes;
    std::vector<uint8_t> best;
    std::vector<uint8_t> tried;
    // Called by the search once per tried level. Calling progress with (total, total) only asks
    // whether to cancel, since all frames are already made.
    const auto sizeAt = [&](int level, uint64_t& bytes) {
        if (progress && !progress(total, total)) {
            result = MakeResult::Cancelled();
            return false;
        }
        std::string encodeError;
        if (!EncodeKeptFrames(cache, level, jobs, options.plays, options.transparent, tried, encodeError)) {
            result = MakeResult::Failed({}, encodeError);
            return false;
        }
        bytes = tried.size();
        // A try within the limit swaps into `best`. `tried` then holds the older buffer, which the
        // next try overwrites, so `best` is always the last try that fit.
        if (bytes <= limit)
            best.swap(tried);
        return true;
    };
    try {
        const LevelSearch search = SearchLevelUnderLimit(topLevel, 1, limit, sizeAt);
        // Nothing was made only when a try returned false, and `result` already holds that cancel
        // or failure.
        if (!search.made)
            return result;
        // Even level 1 went over the limit. `search.bytes` is the size it reached, and the target
        // is never opened.
        if (!search.fits) {
            result = MakeResult::Failed(targetPath, "even quality 1 gives " + std::to_string(search.bytes) +
                                                        " bytes, more than the limit of " + std::to_string(limit) +
                                                        " bytes; nothing was written");
            return result;
        }
    } catch (const std::bad_alloc&) {
        result = MakeResult::Failed({}, "out of memory while searching for a file within the size limit");
        return result;
    }

    // The target is opened only after a fitting file exists in memory, so a failed or cancelled
    // search does not touch it.
    CSafeFileWriter file;
    if (!file.Open(targetPath))
        return MakeResult::Failed(file.failedPath, file.lastError, file.failedAction);
    // A short write or a stream error is reported as a write failure of the target, with the
    // short-stream reason.
    if (file.Stream().Write(best.data(), 1, best.size()) != best.size() || file.Stream().Error()) {
        result = MakeResult::Failed(targetPath, std::string(errortext::kStreamShort), FileAction::Write);
        return result;
    }
    if (!file.Commit())
        return MakeResult::Failed(file.failedPath, file.lastError, file.failedAction);
    result.ok = true;
    return result;
}

}  // namespace

MakeResult MakeQualityAnimationFile(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                                    const AnimationSettings& settings, const std::string& targetPath,
                                    const MakeProgress& progress, const MakeOptions& options)
{
    // Any non-zero byte limit selects the kept-frames search. Zero streams the frames straight to
    // the file.
    if (options.quality.maxFileBytes > 0)
        return SearchForSize(entries, sequence, settings, targetPath, progress, options);
    return StreamToFile(entries, sequence, settings, targetPath, progress, options);
}
