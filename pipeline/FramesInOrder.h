#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <tbb/global_control.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

// The worker threads for `frames` frames: the count asked for (0: one per core), at least one and
// no more than there are frames.
inline int FrameJobCount(int requestedJobs, int frames)
{
    const int jobs = requestedJobs > 0 ? requestedJobs : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(jobs, 1, std::max(1, frames));
}

// Runs build(work) for the frames 0 .. total-1 on up to `jobs` threads and hands each finished work
// to deliver(work) on one thread at a time, in list order. deliver returns false to stop: no frame
// is started after that, and the frames in flight are dropped. Work needs a field `int index`.
// With one job everything runs on the calling thread, one frame after the other.
//
// acquire(work) runs first, on one thread at a time and in frame order, before build(work): the
// place to take what only comes in order, such as the next frame of a source read from a pipe.
// Decoding and everything after it belongs in build, which runs in parallel.
template <class Work, class Acquire, class Build, class Deliver>
void RunFramesInOrder(int total, int jobs, Acquire acquire, Build build, Deliver deliver)
{
    std::atomic<bool> stop{false};
    if (jobs <= 1) {
        for (int i = 0; i < total && !stop.load(); ++i) {
            Work work;
            work.index = i;
            acquire(work);
            build(work);
            stop = !deliver(work);
        }
        return;
    }
    int next = 0;
    // The arena alone bounds this run's threads. The scheduler's process-wide limit is only ever
    // raised, for a job count above the number of cores (the caller's choice, which the scheduler
    // would otherwise cut to the cores): lowering it would also cap every other run in the
    // process, such as a second make started from the window.
    std::optional<tbb::global_control> raisedLimit;
    if (static_cast<size_t>(jobs) > tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism))
        raisedLimit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(jobs));
    tbb::task_arena arena(jobs);
    arena.execute([&] {
        tbb::parallel_pipeline(
            static_cast<size_t>(jobs) * 2,
            tbb::make_filter<void, std::shared_ptr<Work>>(
                tbb::filter_mode::serial_in_order,
                [&](tbb::flow_control& control) -> std::shared_ptr<Work> {
                    if (next >= total || stop.load()) {
                        control.stop();
                        return nullptr;
                    }
                    auto work = std::make_shared<Work>();
                    work->index = next++;
                    acquire(*work);
                    return work;
                }) &
                tbb::make_filter<std::shared_ptr<Work>, std::shared_ptr<Work>>(
                    tbb::filter_mode::parallel,
                    [&](std::shared_ptr<Work> work) {
                        if (!stop.load())
                            build(*work);
                        return work;
                    }) &
                tbb::make_filter<std::shared_ptr<Work>, void>(tbb::filter_mode::serial_in_order,
                                                              [&](std::shared_ptr<Work> work) {
                                                                  if (!stop.load() && !deliver(*work))
                                                                      stop = true;
                                                              }));
    });
}

template <class Work, class Build, class Deliver>
void RunFramesInOrder(int total, int jobs, Build build, Deliver deliver)
{
    RunFramesInOrder<Work>(total, jobs, [](Work&) {}, build, deliver);
}
