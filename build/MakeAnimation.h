#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frames/FrameList.h"
#include "ui/model/AnimationSettings.h"

// Called after each frame is finished (framesDone of total); returning false cancels the run.
using MakeProgress = std::function<bool(int framesDone, int total)>;

struct MakeResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;  // names the file and the reason when !ok and !cancelled
};

struct MakeOptions {
    int jobs = 0;  // worker threads; 0 = one per core
};

// Builds the animation of `entries` with `settings` and writes it to targetPath. The file at
// targetPath is replaced only after the whole animation was written without error; on failure or
// cancel it is left as it was and no partial file remains.
MakeResult MakeAnimationFile(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                             const std::string& targetPath, const MakeProgress& progress = {},
                             const MakeOptions& options = {});

// For a process that makes animations: frames allocate and free working images of the same few
// sizes over and over, and the C library would hand that memory back to the kernel after every
// frame and fault it in again (a tenth of the time of small frames). Keeps it in the process
// instead; the peak stays that of the frames in flight. Call once, before any thread starts.
void KeepFrameMemoryInProcess();
