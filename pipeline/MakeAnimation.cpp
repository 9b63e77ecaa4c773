#include "pipeline/MakeAnimation.h"

#include <algorithm>
#include <optional>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "gif/LzwEncoder.h"
#include "gif/RasterGIF.h"
#include "imaging/ByteStream.h"
#include "imaging/SafeFileWriter.h"
#include "pipeline/FormatRoad.h"
#include "pipeline/FrameAlpha.h"
#include "pipeline/FrameBuilder.h"
#include "pipeline/FramesInOrder.h"
#include "pipeline/QualityRoad.h"

MakeResult MakeResult::Done()
{
    MakeResult result;
    result.ok = true;
    return result;
}

MakeResult MakeResult::Cancelled()
{
    MakeResult result;
    result.cancelled = true;
    return result;
}

MakeResult MakeResult::Failed(std::string failedPath, std::string reason, FileAction action)
{
    MakeResult result;
    result.failedPath = std::move(failedPath);
    result.reason = std::move(reason);
    result.failedAction = action;
    return result;
}

namespace {

MakeResult Failure(FileAction action, std::string path, std::string reason)
{
    return MakeResult::Failed(std::move(path), std::move(reason), action);
}

MakeResult WriterFailure(const CSafeFileWriter& file)
{
    return Failure(file.failedAction, file.failedPath, file.lastError);
}

// One frame on its way: built and compressed on any thread, written in sequence order.
struct FrameWork {
    int index = 0;
    SequenceFrame shown;
    AcquiredFrame acquired;
    bool ok = false;
    MakeResult failure;
    CMemoryStream blocks;
    int64_t controlBlockOffset = 0;  // where in `blocks` the frame's graphic control extension starts
    CRaster frame;                   // kept only while duplicates are merged, to compare the next frame with
};

// Restore to background: every frame is a whole picture of the output size.
constexpr uint8_t kDisposalMethod = 2;

// Builds the work's frame and writes its GIF blocks into memory; the frame itself is released
// here unless duplicates are merged, so a finished frame costs only its compressed bytes until it
// is written.
void BuildAndCompress(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                      const MakeOptions& options, const std::string& targetPath, FrameWork& work)
{
    const ImageEntry& entry = entries[static_cast<size_t>(work.shown.entry)];
    if (work.acquired.cancelled) {
        work.failure = MakeResult::Cancelled();
        return;
    }
    if (!work.acquired.error.empty()) {
        work.failure = Failure(FileAction::Use, entry.FullPath(), work.acquired.error);
        return;
    }
    try {
        CRaster frame;
        std::string reason;
        bool cropLeftNothing = false;
        bool built = false;
        if (work.acquired.fromClip) {
            frame.TakeOver(work.acquired.picture, false);
            built = BuildFrameFromPicture(frame, settings, reason, options);
        } else if (GifUsesOpacity(options)) {
            built = BuildFrameWithOpacity(entry, settings, frame, reason, options, &cropLeftNothing);
        } else {
            built = BuildFrame(entry, settings, frame, reason, options, &cropLeftNothing);
        }
        if (!built) {
            work.failure = Failure(FileAction::Use, entry.FullPath(), reason);
            work.failure.cropLeftNothing = cropLeftNothing;
            return;
        }
        frame.frameDelay = work.shown.delay;
        CRasterGIF writer;
        writer.disposalMethod = kDisposalMethod;
        writer.loopCount = options.plays;
        CLzwEncoder encoder;
        if (!writer.WriteFrameBlocks(&work.blocks, frame, work.index, true, false, encoder)) {
            work.failure = Failure(FileAction::Use, targetPath, writer.lastError);
            return;
        }
        work.controlBlockOffset = writer.controlBlockOffset;
        if (options.shape.mergeDuplicates)
            work.frame.TakeOver(frame, false);
        work.ok = true;
    } catch (const std::bad_alloc&) {
        work.failure = Failure(FileAction::Use, entry.FullPath(), "out of memory");
    }
}

// Whether two built frames show the same picture: the colour of every pixel, not the palette
// index, since two frames of the same picture may order their palettes differently.
bool ShowSamePixels(const CRaster& a, const CRaster& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != 8 || b.BitsPerPixel() != 8)
        return false;
    const RGBQuad* paletteA = a.Palette();
    const RGBQuad* paletteB = b.Palette();
    const auto sameColour = [](const RGBQuad& x, const RGBQuad& y) {
        return x.red == y.red && x.green == y.green && x.blue == y.blue;
    };
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t* rowA = a.Row(y);
        const uint8_t* rowB = b.Row(y);
        for (int x = 0; x < a.Width(); ++x) {
            if (!sameColour(paletteA[rowA[x]], paletteB[rowB[x]]))
                return false;
        }
    }
    return true;
}

// A written frame held back while duplicates are merged, until the next frame shows whether it
// takes over that frame's time.
struct HeldFrame {
    std::vector<uint8_t> blocks;
    int64_t controlBlockOffset = 0;
    CRaster frame;
    int32_t delay = 0;

    // The delay field of the graphic control extension: 0x21 0xF9 0x04, packed fields, delay.
    void SetDelay(int32_t newDelay)
    {
        delay = newDelay;
        blocks[static_cast<size_t>(controlBlockOffset) + 4] = static_cast<uint8_t>(newDelay & 0xFF);
        blocks[static_cast<size_t>(controlBlockOffset) + 5] = static_cast<uint8_t>((newDelay >> 8) & 0xFF);
    }
};

// The exact road: every frame with its own octree palette, in sequence order into `file`, as the
// frames are finished. Returns ok, or the first failure in sequence order, or cancelled.
MakeResult WriteExactFrames(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                            const AnimationSettings& settings, const std::string& targetPath,
                            const MakeProgress& progress, const MakeOptions& options, CByteStream& file)
{
    const int total = static_cast<int>(sequence.frames.size());
    MakeResult result = MakeResult::Done();
    std::optional<HeldFrame> held;
    const auto write = [&](const std::vector<uint8_t>& bytes) {
        if (file.Write(bytes.data(), 1, bytes.size()) != bytes.size() || file.Error()) {
            result = Failure(FileAction::Write, targetPath, "the disk did not take all bytes");
            return false;
        }
        return true;
    };
    // A frame that shows what the held one shows adds its time to it, as far as the delay field
    // reaches; otherwise the held frame is written and this one is held.
    const auto mergeOrHold = [&](FrameWork& work) {
        if (held && ShowSamePixels(held->frame, work.frame)) {
            const int64_t delay = static_cast<int64_t>(held->delay) + work.shown.delay;
            if (delay <= kLongestDelay) {
                held->SetDelay(static_cast<int32_t>(delay));
                return true;
            }
        }
        if (held && !write(held->blocks))
            return false;
        held.emplace();
        held->blocks = work.blocks.Contents();
        held->controlBlockOffset = work.controlBlockOffset;
        held->frame.TakeOver(work.frame, false);
        held->delay = work.shown.delay;
        return true;
    };
    CClipFrameSource clipFrames(entries, sequence, options.stopTest.test);
    const auto acquire = [&](FrameWork& work) {
        work.shown = sequence.frames[static_cast<size_t>(work.index)];
        clipFrames.Acquire(work.index, work.acquired);
    };
    const auto build = [&](FrameWork& work) { BuildAndCompress(entries, settings, options, targetPath, work); };
    const auto writeInOrder = [&](FrameWork& work) {
        if (!work.ok) {
            result = std::move(work.failure);
            return false;
        }
        if (!(options.shape.mergeDuplicates ? mergeOrHold(work) : write(work.blocks.Contents())))
            return false;
        if (progress && !progress(work.index + 1, total)) {
            result = MakeResult::Cancelled();
            return false;
        }
        return true;
    };
    RunFramesInOrder<FrameWork>(total, FrameJobCount(options.jobs, total), acquire, build, writeInOrder);
    if (result.ok && held)
        write(held->blocks);
    return result;
}

// The trailer, then the new file takes the target's place.
MakeResult FinishFile(CSafeFileWriter& file, const std::string& targetPath)
{
    CRasterGIF writer;
    if (!writer.WriteTrailer(&file.Stream()))
        return Failure(FileAction::Write, targetPath, writer.lastError);
    if (!file.Commit())
        return WriterFailure(file);
    return MakeResult::Done();
}

}  // namespace

namespace {

MakeResult MakeSequence(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                        const AnimationSettings& settings, const std::string& targetPath, const MakeProgress& progress,
                        const MakeOptions& options)
{
    if (options.format != OutputFormat::Gif)
        return MakeOtherFormatFile(entries, sequence, settings, targetPath, progress, options);
    if (options.quality.level > 0)
        return MakeQualityAnimationFile(entries, sequence, settings, targetPath, progress, options);
    // Frames are written as they are finished, in sequence order, into a new file that replaces
    // the target only at the end; so memory stays flat in the number of frames and a failure at
    // any point leaves the old file as it was.
    CSafeFileWriter file;
    if (!file.Open(targetPath))
        return WriterFailure(file);
    const MakeResult frames = WriteExactFrames(entries, sequence, settings, targetPath, progress, options, file.Stream());
    if (!frames.ok)
        return frames;
    return FinishFile(file, targetPath);
}

}  // namespace

MakeResult MakeAnimationFile(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                             const std::string& targetPath, const MakeProgress& progress, const MakeOptions& options)
{
    MakeResult result;
    if (entries.empty()) {
        result = Failure(FileAction::Use, {}, "Please add image files to list");
    } else {
        PreparedClips clips;
        if (PrepareClips(entries, settings, options, clips, result)) {
            const FrameSequence sequence = ShapeFrameSequence(entries, settings, options.shape, &clips);
            result = MakeSequence(entries, sequence, settings, targetPath, progress, options);
            result.delaysRaised = result.ok && sequence.delaysRaised;
        }
    }
    result.problem = ClassifyMakeFailure(result, entries, targetPath);
    return result;
}

void KeepFrameMemoryInProcess()
{
#if defined(__GLIBC__)
    // Working images up to 32 MiB come from the heap rather than from their own mappings, and a
    // free top of the heap is kept up to 256 MiB.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}
