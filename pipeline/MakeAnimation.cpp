#include "pipeline/MakeAnimation.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <tbb/global_control.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include "pipeline/FrameBuilder.h"
#include "pipeline/QualityRoad.h"
#include "imaging/SafeFileWriter.h"
#include "imaging/ByteStream.h"
#include "gif/LzwEncoder.h"
#include "gif/RasterGIF.h"

namespace {

// One frame on its way: built and compressed on any thread, written in list order.
struct FrameWork {
    int index = 0;
    bool ok = false;
    std::string error;
    CMemoryStream blocks;
};

// Restore to background: every frame is a whole picture of the output size.
constexpr uint8_t kDisposalMethod = 2;

// Builds entry `index` and writes its GIF blocks into memory; the frame itself is released here,
// so a finished frame costs only its compressed bytes until it is written.
void BuildAndCompress(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                      const std::string& targetPath, FrameWork& work)
{
    try {
        CRaster frame;
        if (!BuildFrame(entries[static_cast<size_t>(work.index)], settings, frame, work.error))
            return;
        CRasterGIF writer;
        writer.disposalMethod = kDisposalMethod;
        CLzwEncoder encoder;
        if (!writer.WriteFrameBlocks(&work.blocks, frame, work.index, true, false, encoder)) {
            work.error = targetPath + ": " + writer.lastError;
            return;
        }
        work.ok = true;
    } catch (const std::bad_alloc&) {
        work.error = entries[static_cast<size_t>(work.index)].FullPath() + ": out of memory";
    }
}

bool WriteBlocks(CByteStream& file, const FrameWork& work, const std::string& targetPath, std::string& error)
{
    const std::vector<uint8_t>& bytes = work.blocks.Contents();
    if (file.Write(bytes.data(), 1, bytes.size()) != bytes.size() || file.Error()) {
        error = "cannot write " + targetPath + ": the disk did not take all bytes";
        return false;
    }
    return true;
}

int JobCount(const MakeOptions& options, int frames)
{
    int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(jobs, 1, std::max(1, frames));
}

}  // namespace

MakeResult MakeAnimationFile(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                             const std::string& targetPath, const MakeProgress& progress, const MakeOptions& options)
{
    MakeResult result;
    if (entries.empty()) {
        result.error = "Please add image files to list";
        return result;
    }
    if (options.quality.level > 0)
        return MakeQualityAnimationFile(entries, settings, targetPath, progress, options);
    const int total = static_cast<int>(entries.size());
    CSafeFileWriter file;
    if (!file.Open(targetPath, result.error))
        return result;

    // Frames are written as they are finished, in list order, into a new file that replaces the
    // target only at the end; so memory stays flat in the number of frames and a failure at any
    // point leaves the old file as it was.
    std::atomic<bool> stop{false};
    auto writeInOrder = [&](FrameWork& work) {
        if (stop.load())
            return;
        if (!work.ok) {
            result.error = work.error;
            stop = true;
            return;
        }
        if (!WriteBlocks(file.Stream(), work, targetPath, result.error)) {
            stop = true;
            return;
        }
        if (progress && !progress(work.index + 1, total)) {
            result.cancelled = true;
            stop = true;
        }
    };

    const int jobs = JobCount(options, total);
    if (jobs == 1) {
        for (int i = 0; i < total && !stop.load(); ++i) {
            FrameWork work;
            work.index = i;
            BuildAndCompress(entries, settings, targetPath, work);
            writeInOrder(work);
        }
    } else {
        int next = 0;
        // A job count above the number of cores is the caller's choice; without raising the
        // limit the scheduler would refuse the extra threads with a warning on standard error.
        tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(jobs));
        tbb::task_arena arena(jobs);
        arena.execute([&] {
            tbb::parallel_pipeline(
                static_cast<size_t>(jobs) * 2,
                tbb::make_filter<void, std::shared_ptr<FrameWork>>(
                    tbb::filter_mode::serial_in_order,
                    [&](tbb::flow_control& control) -> std::shared_ptr<FrameWork> {
                        if (next >= total || stop.load()) {
                            control.stop();
                            return nullptr;
                        }
                        auto work = std::make_shared<FrameWork>();
                        work->index = next++;
                        return work;
                    }) &
                    tbb::make_filter<std::shared_ptr<FrameWork>, std::shared_ptr<FrameWork>>(
                        tbb::filter_mode::parallel,
                        [&](std::shared_ptr<FrameWork> work) {
                            if (!stop.load())
                                BuildAndCompress(entries, settings, targetPath, *work);
                            return work;
                        }) &
                    tbb::make_filter<std::shared_ptr<FrameWork>, void>(
                        tbb::filter_mode::serial_in_order, [&](std::shared_ptr<FrameWork> work) { writeInOrder(*work); }));
        });
    }
    if (stop.load())
        return result;

    CRasterGIF writer;
    if (!writer.WriteTrailer(&file.Stream())) {
        result.error = "cannot write " + targetPath + ": " + writer.lastError;
        return result;
    }
    if (!file.Commit(result.error))
        return result;
    result.ok = true;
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
