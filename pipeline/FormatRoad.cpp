/*
 * Makes WebP, APNG, MP4 and WebM files from a frame sequence. FeedFrames drives every format:
 * through RunFramesInOrder, each sequence frame is taken from its clip by a CClipFrameSource in an
 * acquire stage, fitted and turned into RGBA in a build stage, then handed in list order to a
 * format-specific `add` callback. WebP and APNG collect the writer's bytes in memory and write
 * them through CSafeFileWriter. A WebP byte limit instead keeps every frame and searches the
 * quality. Video has ffmpeg write the safe writer's partial path, which Commit then puts in place;
 * MakeVideoSample and VideoFrameStartsMs let the size estimate force key frames and match packet
 * times.
 */
#include "pipeline/FormatRoad.h"

#include <algorithm>
#include <new>

#include "formats/ApngWriter.h"
#include "formats/VideoWriter.h"
#include "formats/WebpWriter.h"
#include "imaging/AlphaPlane.h"
#include "imaging/Decoders.h"
#include "imaging/SafeFileWriter.h"
#include "pipeline/FrameAlpha.h"
#include "pipeline/FrameBuilder.h"
#include "pipeline/FrameFit.h"
#include "pipeline/FramesInOrder.h"
#include "pipeline/LevelSearch.h"
#include "pipeline/OutputFormat.h"

namespace {

// Used whenever quality.level is 0 or below, which asks for the default.
constexpr int kDefaultVideoQuality = 90;

// Delays are hundredths of a second.
int DurationMs(const SequenceFrame& frame)
{
    // For example, a delay of 7 gives 70 ms.
    return frame.delay * 10;
}

// What every format's make starts from.
struct Frames {
    // All four are references: the caller's objects must outlive the make that reads them.
    const std::vector<ImageEntry>& entries;
    const FrameSequence& sequence;
    const AnimationSettings& settings;
    const MakeOptions& options;
};

// One frame's state through the FeedFrames stages: shown and acquired are set by the acquire
// stage, ok, error and picture by the build stage, and the last stage consumes picture.
struct FrameWork {
    int index = 0;
    SequenceFrame shown;
    AcquiredFrame acquired;
    bool ok = false;
    std::string error;
    RgbaPicture picture;
};

// A fitted 24-bit frame as RGBA, opaque where `opacity` is empty.
void FillRgba(const CRaster& frame, const OpacityPlane& opacity, RgbaPicture& picture)
{
    picture.width = frame.Width();
    picture.height = frame.Height();
    picture.pixels.resize(picture.PixelCount() * 4);
    uint8_t* out = picture.pixels.data();
    // The opacity plane is used only when it has exactly one byte per pixel; any other size,
    // including empty, makes every pixel 255.
    const uint8_t* a = opacity.size() == picture.PixelCount() ? opacity.data() : nullptr;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* bgr = frame.RowFromTop(y);
        for (int x = 0; x < picture.width; ++x, out += 4) {
            // The raster stores blue, green, red; for example source bytes (10, 20, 30) become
            // R=30, G=20, B=10.
            out[0] = bgr[x * 3 + 2];
            out[1] = bgr[x * 3 + 1];
            out[2] = bgr[x * 3];
            out[3] = a != nullptr ? *a++ : 255;
        }
    }
}

// A clip's frame, taken in order by the acquire stage, brought to the output size as an opaque
// picture.
bool RgbaFromClipFrame(AcquiredFrame& acquired, const AnimationSettings& settings, const MakeOptions& options,
                       RgbaPicture& picture, std::string& reason)
{
    // A cancelled frame also returns false here; FeedFrames then reports Cancelled from
    // acquired.cancelled rather than this reason.
    if (acquired.cancelled || !acquired.error.empty()) {
        reason = acquired.error;
        return false;
    }
    CRaster& frame = acquired.picture;
    // FitPicture can succeed yet leave another depth or size, so the result is checked below.
    if (!FitPicture(frame, settings, reason, options))
        return false;
    if (frame.BitsPerPixel() != 24 || frame.Width() != settings.outputWidth || frame.Height() != settings.outputHeight) {
        reason = frame.lastError.empty() ? "the clip's frame cannot be resized to the output size" : frame.lastError;
        return false;
    }
    FillRgba(frame, OpacityPlane(), picture);
    // The RGBA copy holds the pixels now, so the decoded frame is freed early.
    frame.Release();
    return true;
}

MakeResult WriteBytes(const std::string& targetPath, const std::vector<uint8_t>& bytes)
{
    CSafeFileWriter file;
    if (!file.Open(targetPath))
        return MakeResult::Failed(file.failedPath, file.lastError, file.failedAction);
    // A short write and a set stream error flag both count as failure.
    if (file.Stream().Write(bytes.data(), 1, bytes.size()) != bytes.size() || file.Stream().Error())
        return MakeResult::Failed(targetPath, "the disk did not take all bytes", FileAction::Write);
    if (!file.Commit())
        return MakeResult::Failed(file.failedPath, file.lastError, file.failedAction);
    return MakeResult::Done();
}

// Runs the frames through `add` in list order. Returns ok, the first failure, or cancelled.
template <class Add>
MakeResult FeedFrames(const Frames& frames, bool keepAlpha, const MakeProgress& progress, Add add)
{
    const int total = static_cast<int>(frames.sequence.frames.size());
    MakeResult result = MakeResult::Done();
    // Made anew for each feed, so every make reads its clips from the start; it stops on
    // options.stopTest.
    CClipFrameSource clipFrames(frames.entries, frames.sequence, frames.options.stopTest.test);
    // First lambda acquires each frame in order, second builds its picture (with the job count
    // FrameJobCount gives), third consumes it in order; returning false from the third ends the
    // run with `result` as set.
    RunFramesInOrder<FrameWork>(
        total, FrameJobCount(frames.options.jobs, total),
        [&](FrameWork& work) {
            work.shown = frames.sequence.frames[static_cast<size_t>(work.index)];
            clipFrames.Acquire(work.index, work.acquired);
        },
        [&](FrameWork& work) {
            const ImageEntry& entry = frames.entries[static_cast<size_t>(work.shown.entry)];
            work.ok = work.acquired.fromClip
                          ? RgbaFromClipFrame(work.acquired, frames.settings, frames.options, work.picture, work.error)
                          : LoadRgbaFrame(entry, frames.settings, frames.options, keepAlpha, work.picture, work.error);
        },
        [&](FrameWork& work) {
            const ImageEntry& entry = frames.entries[static_cast<size_t>(work.shown.entry)];
            if (!work.ok) {
                // A cancelled acquire is reported as Cancelled; any other failure names the
                // entry's file.
                result = work.acquired.cancelled ? MakeResult::Cancelled() : MakeResult::Failed(entry.FullPath(), work.error);
                return false;
            }
            // `add` may set `result` to its own failure before returning false.
            if (!add(work, DurationMs(work.shown), result))
                return false;
            // Freed once consumed, so only the frames in flight stay in memory.
            work.picture = RgbaPicture{};
            // Reports frames done so far; a false answer cancels the make.
            if (progress && !progress(work.index + 1, total)) {
                result = MakeResult::Cancelled();
                return false;
            }
            return true;
        });
    return result;
}

bool AnyEntryHasAlpha(const std::vector<ImageEntry>& entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const ImageEntry& entry) {
        // Only png, gif and tif entries are checked for alpha; one such entry makes the whole file
        // keep alpha.
        const std::string key = TypeKeyOf(entry.fileName);
        return (key == "png" || key == "gif" || key == "tif") && FileHasAlpha(entry.FullPath());
    });
}

WebpOptions WebpOptionsFor(const MakeOptions& options, bool keepAlpha)
{
    WebpOptions webp;
    webp.lossless = options.lossless;
    // Lossless takes 75 as its quality setting; lossy takes the requested or default level.
    webp.quality = options.lossless ? 75 : LossyWebpQuality(options);
    webp.keepAlpha = keepAlpha;
    // Both formats count plays the way MakeOptions does: 0 for ever, N for N plays in all.
    webp.loopCount = options.plays;
    return webp;
}

bool EncodeWebp(const std::vector<TimedPicture>& frames, const WebpOptions& webp, std::vector<uint8_t>& bytes,
                std::string& error)
{
    CWebpWriter writer;
    // The first frame's size sets the canvas; every frame has been fitted to the output size.
    bool ok = writer.Begin(frames[0].picture.width, frames[0].picture.height, webp);
    for (size_t i = 0; ok && i < frames.size(); ++i)
        ok = writer.AddFrame(frames[i].picture, frames[i].durationMs);
    ok = ok && writer.Finish(bytes);
    if (!ok)
        error = writer.lastError;
    return ok;
}

// The best lossy quality whose file fits options.quality.maxFileBytes, found by halving the range
// between a quality known to fit and one known not to (the size falls with the quality).
MakeResult WebpWithinSize(const Frames& source, const std::string& targetPath, const MakeProgress& progress, bool keepAlpha)
{
    const MakeOptions& options = source.options;
    const int total = static_cast<int>(source.sequence.frames.size());
    std::vector<TimedPicture> frames;
    MakeResult kept;
    // Keeping every frame at once can exhaust memory, so bad_alloc from the resize or the feed
    // becomes a failure.
    try {
        frames.resize(source.sequence.frames.size());
        kept = FeedFrames(source, keepAlpha, progress, [&](FrameWork& work, int durationMs, MakeResult&) {
            // Stored by sequence index, so frames land in their place whatever order they arrive
            // in.
            frames[static_cast<size_t>(work.index)] = TimedPicture{std::move(work.picture), durationMs};
            return true;
        });
    } catch (const std::bad_alloc&) {
        return MakeResult::Failed({}, "out of memory while keeping the frames for the size search");
    }
    if (!kept.ok)
        return kept;
    const uint64_t limit = options.quality.maxFileBytes;
    WebpOptions webp = WebpOptionsFor(options, keepAlpha);
    std::vector<uint8_t> best, tried;
    std::string error;
    MakeResult result;
    const auto sizeAt = [&](int quality, uint64_t& bytes) {
        // Called before each encode so a cancel is honoured between attempts, reported as all
        // frames done.
        if (progress && !progress(total, total)) {
            result = MakeResult::Cancelled();
            return false;
        }
        webp.quality = quality;
        if (!EncodeWebp(frames, webp, tried, error)) {
            result = MakeResult::Failed(targetPath, error, FileAction::Write);
            return false;
        }
        bytes = tried.size();
        // best holds the most recently encoded file that fits; swap moves it without copying, and
        // tried is overwritten by the next attempt.
        if (bytes <= limit)
            best.swap(tried);
        return true;
    };
    // Lossless has one size; only the lossy qualities down to 0 can be searched.
    const LevelSearch search = SearchLevelUnderLimit(webp.quality, options.lossless ? webp.quality : 0, limit, sizeAt);
    if (!search.made)
        return result;
    if (!search.fits) {
        const std::string what = options.lossless ? "the lossless file has " : "even quality 0 gives ";
        return MakeResult::Failed(targetPath, what + std::to_string(search.bytes) + " bytes, more than the limit of " +
                                                  std::to_string(limit) + " bytes; nothing was written");
    }
    return WriteBytes(targetPath, best);
}

// Streams the frames into a begun writer (CWebpWriter, CApngWriter) and writes its file.
template <class Writer>
MakeResult FinishWithWriter(Writer& writer, const Frames& source, const std::string& targetPath, const MakeProgress& progress,
                            bool keepAlpha)
{
    // Each picture goes straight to the writer; nothing is kept after it is added.
    const MakeResult frames =
        FeedFrames(source, keepAlpha, progress, [&](FrameWork& work, int durationMs, MakeResult& failure) {
            if (writer.AddFrame(work.picture, durationMs))
                return true;
            failure = MakeResult::Failed(targetPath, writer.lastError, FileAction::Write);
            return false;
        });
    if (!frames.ok)
        return frames;
    std::vector<uint8_t> bytes;
    // Finish gives the whole file as bytes, which WriteBytes then puts on disk.
    if (!writer.Finish(bytes))
        return MakeResult::Failed(targetPath, writer.lastError, FileAction::Write);
    return WriteBytes(targetPath, bytes);
}

MakeResult MakeWebp(const Frames& source, const std::string& targetPath, const MakeProgress& progress)
{
    // Alpha is decided from the entries before any frame is loaded, so every frame is built the
    // same way.
    const bool keepAlpha = AnyEntryHasAlpha(source.entries);
    // A limit needs all frames kept for several encodes; without one the frames stream into a
    // single writer.
    if (source.options.quality.maxFileBytes > 0)
        return WebpWithinSize(source, targetPath, progress, keepAlpha);
    CWebpWriter writer;
    if (!writer.Begin(source.settings.outputWidth, source.settings.outputHeight, WebpOptionsFor(source.options, keepAlpha)))
        return MakeResult::Failed(targetPath, writer.lastError, FileAction::Write);
    return FinishWithWriter(writer, source, targetPath, progress, keepAlpha);
}

MakeResult MakeApng(const Frames& source, const std::string& targetPath, const MakeProgress& progress)
{
    ApngOptions apng;
    apng.keepAlpha = AnyEntryHasAlpha(source.entries);
    apng.loopCount = source.options.plays;
    CApngWriter writer;
    // The APNG writer is given the frame count before any frame is added.
    if (!writer.Begin(source.settings.outputWidth, source.settings.outputHeight,
                      static_cast<int>(source.sequence.frames.size()), apng))
        return MakeResult::Failed(targetPath, writer.lastError, FileAction::Write);
    return FinishWithWriter(writer, source, targetPath, progress, apng.keepAlpha);
}

// When each of `frames` (indices into the sequence) starts, on the writers' millisecond timeline.
std::vector<int64_t> FrameStartsMs(const FrameSequence& sequence, const std::vector<int>& frames)
{
    std::vector<int64_t> starts;
    int64_t at = 0;
    size_t next = 0;
    // Indices in `frames` must ascend: matching only advances on equality, so an index out of
    // order or repeated stops the matching and the rest get no start. With delays 5, 0, 3 and
    // frames {0, 2}, the starts are 0 and 50 + 1 = 51.
    for (int i = 0; i < static_cast<int>(sequence.frames.size()) && next < frames.size(); ++i) {
        if (frames[next] == i) {
            starts.push_back(at);
            ++next;
        }
        // As the video writer counts: no frame shows for less than a millisecond.
        at += std::max(DurationMs(sequence.frames[static_cast<size_t>(i)]), 1);
    }
    return starts;
}

// MP4 and WebM: ffmpeg writes the new file in place of the partial one, which then replaces the
// target as any other make's file does.
MakeResult MakeVideo(const Frames& source, const std::string& targetPath, const MakeProgress& progress,
                     const std::vector<int>& keyFrames = {})
{
    // Opened first for its partial path, which ffmpeg writes to.
    CSafeFileWriter file;
    if (!file.Open(targetPath))
        return MakeResult::Failed(file.failedPath, file.lastError, file.failedAction);
    VideoOptions video;
    video.codec = source.options.format == OutputFormat::Webm ? VideoCodec::Vp9 : VideoCodec::H264;
    video.quality = source.options.quality.level > 0 ? source.options.quality.level : kDefaultVideoQuality;
    // A normal make passes no key frames, so none are forced; the sample passes positions in its
    // sequence.
    video.keyFramesAtMs = FrameStartsMs(source.sequence, keyFrames);
    const int total = static_cast<int>(source.sequence.frames.size());
    int framesDone = 0;
    // Polled while ffmpeg works, so a cancel does not wait for the encoder.
    const auto stopTest = [&] { return progress && !progress(framesDone, total); };
    CVideoWriter writer;
    // Cancelled, a missing ffmpeg (no path named), or a failed write of the target, in that order
    // of checks.
    const auto writerFailure = [&] {
        if (writer.cancelled)
            return MakeResult::Cancelled();
        if (writer.programMissing)
            return MakeResult::Failed({}, writer.lastError);
        return MakeResult::Failed(targetPath, writer.lastError, FileAction::Write);
    };
    if (!writer.Begin(file.PartialPath(), source.settings.outputWidth, source.settings.outputHeight, video, stopTest))
        return writerFailure();
    // Video frames are always built opaque.
    const MakeResult frames = FeedFrames(source, false, progress, [&](FrameWork& work, int durationMs, MakeResult& failure) {
        if (!writer.AddFrame(work.picture, durationMs)) {
            failure = writerFailure();
            return false;
        }
        framesDone = work.index + 1;
        return true;
    });
    if (!frames.ok)
        return frames;
    // Finish must succeed before Commit puts the partial file in place of the target.
    if (!writer.Finish())
        return writerFailure();
    if (!file.Commit())
        return MakeResult::Failed(file.failedPath, file.lastError, file.failedAction);
    return MakeResult::Done();
}

}  // namespace

int LossyWebpQuality(const MakeOptions& options)
{
    constexpr int kDefaultWebpQuality = 90;
    // For example, level 0 gives 90 and level 40 stays 40.
    return options.quality.level > 0 ? options.quality.level : kDefaultWebpQuality;
}

bool LoadRgbaFrame(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options, bool keepAlpha,
                   RgbaPicture& picture, std::string& reason)
{
    try {
        CRaster frame;
        OpacityPlane opacity;
        // The same source picture as the GIF roads: expanded to 24 bits, cropped and fitted.
        const bool loaded = keepAlpha ? LoadFittedPictureWithOpacity(entry, settings, options, frame, opacity, reason)
                                      : LoadFittedPicture(entry, settings, frame, reason, options);
        if (!loaded)
            return false;
        // As for clip frames, a load can succeed without reaching 24 bits at the output size.
        if (frame.BitsPerPixel() != 24 || frame.Width() != settings.outputWidth || frame.Height() != settings.outputHeight) {
            reason = frame.lastError.empty() ? "the picture cannot be resized to the output size" : frame.lastError;
            return false;
        }
        FillRgba(frame, opacity, picture);
        return true;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
}

MakeResult MakeOtherFormatFile(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                               const AnimationSettings& settings, const std::string& targetPath,
                               const MakeProgress& progress, const MakeOptions& options)
{
    const Frames source{entries, sequence, settings, options};
    switch (options.format) {
    case OutputFormat::Webp:
        return MakeWebp(source, targetPath, progress);
    case OutputFormat::Apng:
        return MakeApng(source, targetPath, progress);
    case OutputFormat::Mp4:
    case OutputFormat::Webm:
        return MakeVideo(source, targetPath, progress);
    // GIF has no writer on this road and falls through to the failure below, as does any value not
    // listed.
    case OutputFormat::Gif:
        break;
    }
    return MakeResult::Failed({}, std::string("no writer for ") + FormatText(options.format) + " here");
}

MakeResult MakeVideoSample(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                           const AnimationSettings& settings, const std::string& targetPath,
                           const MakeProgress& progress, const MakeOptions& options, const std::vector<int>& keyFrames)
{
    // keyFrames are positions in `sequence`, turned into start times by MakeVideo.
    return MakeVideo(Frames{entries, sequence, settings, options}, targetPath, progress, keyFrames);
}

std::vector<int64_t> VideoFrameStartsMs(const FrameSequence& sequence, const std::vector<int>& frames)
{
    // The estimate matches packet times against these, so it uses the same timeline as the writer.
    return FrameStartsMs(sequence, frames);
}
