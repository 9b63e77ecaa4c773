/*
 * Builds every frame in list order into rasters owned here, then writes them all as one GIF
 * through a file writer that replaces the target only at Commit. An empty list, a frame that
 * fails, a cancel from the progress callback, a failed write or running out of memory each returns
 * early with the reason in the result, before Commit runs.
 */
#include "build/MakeAnimation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "build/FrameBuilder.h"
#include "build/SafeFileWriter.h"
#include "gif/RasterGIF.h"

MakeResult MakeAnimationFile(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                             const std::string& targetPath, const MakeProgress& progress, const MakeOptions&)
{
    MakeResult result;
    if (entries.empty()) {
        result.error = "Please add image files to list";
        return result;
    }
    const int total = static_cast<int>(entries.size());
    try {
        // frames owns the rasters; framePointers holds the same rasters in the same order as the
        // plain pointer array that Encode takes.
        std::vector<std::unique_ptr<CRaster>> frames;
        std::vector<CRaster*> framePointers;
        frames.reserve(entries.size());
        for (int i = 0; i < total; ++i) {
            auto frame = std::make_unique<CRaster>();
            std::string error;
            if (!BuildFrame(entries[static_cast<size_t>(i)], settings, *frame, error)) {
                result.error = error;
                return result;
            }
            framePointers.push_back(frame.get());
            frames.push_back(std::move(frame));
            // A false answer returns cancelled before the target file is even opened, so nothing
            // on disk changes.
            if (progress && !progress(i + 1, total)) {
                result.cancelled = true;
                return result;
            }
        }

        CSafeFileWriter file;
        if (!file.Open(targetPath, result.error))
            return result;
        CRasterGIF writer;
        writer.disposalMethod = 2;
        if (!writer.Encode(&file.Stream(), framePointers.data(), total, true, false)) {
            result.error = targetPath + ": " + writer.lastError;
            return result;
        }
        if (!file.Commit(result.error))
            return result;
    } catch (const std::bad_alloc&) {
        result.error = "out of memory while making " + targetPath;
        return result;
    }
    result.ok = true;
    return result;
}
