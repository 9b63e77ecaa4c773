#include "pipeline/MakeAnimation.h"

#include <algorithm>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "gif/LzwEncoder.h"
#include "gif/RasterGIF.h"
#include "imaging/ByteStream.h"
#include "imaging/SafeFileWriter.h"
#include "pipeline/FormatRoad.h"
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
    bool ok = false;
    MakeResult failure;
    CMemoryStream blocks;
};

// Restore to background: every frame is a whole picture of the output size.
constexpr uint8_t kDisposalMethod = 2;

// Builds the work's frame and writes its GIF blocks into memory; the frame itself is released
// here, so a finished frame costs only its compressed bytes until it is written.
void BuildAndCompress(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                      const MakeOptions& options, const std::string& targetPath, FrameWork& work)
{
    const ImageEntry& entry = entries[static_cast<size_t>(work.shown.entry)];
    try {
        CRaster frame;
        std::string reason;
        if (!BuildFrame(entry, settings, frame, reason, options)) {
            work.failure = Failure(FileAction::Use, entry.FullPath(), reason);
            return;
        }
        frame.frameDelay = work.shown.delay;
        CRasterGIF writer;
        writer.disposalMethod = kDisposalMethod;
        CLzwEncoder encoder;
        if (!writer.WriteFrameBlocks(&work.blocks, frame, work.index, true, false, encoder)) {
            work.failure = Failure(FileAction::Use, targetPath, writer.lastError);
            return;
        }
        work.ok = true;
    } catch (const std::bad_alloc&) {
        work.failure = Failure(FileAction::Use, entry.FullPath(), "out of memory");
    }
}

// The exact road: every frame with its own octree palette, in sequence order into `file`, as the
// frames are finished. Returns ok, or the first failure in sequence order, or cancelled.
MakeResult WriteExactFrames(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                            const AnimationSettings& settings, const std::string& targetPath,
                            const MakeProgress& progress, const MakeOptions& options, CByteStream& file)
{
    const int total = static_cast<int>(sequence.frames.size());
    MakeResult result = MakeResult::Done();
    const auto acquire = [&](FrameWork& work) { work.shown = sequence.frames[static_cast<size_t>(work.index)]; };
    const auto build = [&](FrameWork& work) { BuildAndCompress(entries, settings, options, targetPath, work); };
    const auto writeInOrder = [&](FrameWork& work) {
        if (!work.ok) {
            result = std::move(work.failure);
            return false;
        }
        const std::vector<uint8_t>& bytes = work.blocks.Contents();
        if (file.Write(bytes.data(), 1, bytes.size()) != bytes.size() || file.Error()) {
            result = Failure(FileAction::Write, targetPath, "the disk did not take all bytes");
            return false;
        }
        if (progress && !progress(work.index + 1, total)) {
            result = MakeResult::Cancelled();
            return false;
        }
        return true;
    };
    RunFramesInOrder<FrameWork>(total, FrameJobCount(options.jobs, total), acquire, build, writeInOrder);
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

MakeResult MakeAnimationFile(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                             const std::string& targetPath, const MakeProgress& progress, const MakeOptions& options)
{
    if (entries.empty())
        return Failure(FileAction::Use, {}, "Please add image files to list");
    const FrameSequence sequence = ShapeFrameSequence(entries, settings, options.shape);
    if (options.format != OutputFormat::Gif)
        return MakeOtherFormatFile(entries, sequence, settings, targetPath, progress, options);
    if (options.quality.level > 0)
        return MakeQualityAnimationFile(entries, sequence, settings, targetPath, progress, options);
    // Frames are written as they are finished, in list order, into a new file that replaces the
    // target only at the end; so memory stays flat in the number of frames and a failure at any
    // point leaves the old file as it was.
    CSafeFileWriter file;
    if (!file.Open(targetPath))
        return WriterFailure(file);
    const MakeResult frames = WriteExactFrames(entries, sequence, settings, targetPath, progress, options, file.Stream());
    if (!frames.ok)
        return frames;
    return FinishFile(file, targetPath);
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
