/*
 * Tests RunFramesInOrder, which runs a work callback for each frame on up to `jobs` threads and
 * passes each finished Work to a deliver callback in index order. When the deliver callback
 * returns false, delivery stops. The second test checks that the thread bound comes from the run's
 * own task arena and leaves the process-wide TBB limit unchanged.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <tbb/global_control.h>

#include "pipeline/FramesInOrder.h"

namespace {

// Both callbacks read index as the frame's position, and the work callback writes value for the
// deliver callback to check.
struct Work {
    int index = 0;
    int value = 0;
};

TEST(FramesInOrder, DeliversEveryFrameInOrderAndStopsWhenAsked)
{
    // One, two and five jobs must all deliver the same order.
    for (int jobs : {1, 2, 5}) {
        SCOPED_TRACE(jobs);
        std::vector<int> delivered;
        RunFramesInOrder<Work>(
            40, jobs, [](Work& work) { work.value = work.index * work.index; },
            [&](Work& work) {
                EXPECT_EQ(work.value, work.index * work.index);
                delivered.push_back(work.index);
                // Returning false after frame 24 ends delivery, so only frames 0 to 24 are
                // expected.
                return work.index < 24;
            });
        std::vector<int> expected;
        for (int i = 0; i <= 24; ++i)
            expected.push_back(i);
        EXPECT_EQ(delivered, expected);
    }
}

TEST(FramesInOrder, LeavesTheProcessWideThreadLimitAlone)
{
    // Another run in the process (or the program) allows 8 threads. A run of 2 jobs must take its
    // bound from its own arena, not lower the limit that the other run works under.
    tbb::global_control wide(tbb::global_control::max_allowed_parallelism, 8);
    std::mutex mutex;
    std::vector<size_t> limitsSeen;
    std::vector<int> arenaSizes;
    RunFramesInOrder<Work>(
        6, 2,
        [&](Work&) {
            // Work callbacks run at the same time on different threads, so the shared vectors are
            // filled under the mutex.
            const std::lock_guard lock(mutex);
            limitsSeen.push_back(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
            arenaSizes.push_back(tbb::this_task_arena::max_concurrency());
        },
        [](Work&) { return true; });
    ASSERT_EQ(limitsSeen.size(), 6u);
    for (size_t i = 0; i < limitsSeen.size(); ++i) {
        EXPECT_EQ(limitsSeen[i], 8u);
        EXPECT_EQ(arenaSizes[i], 2);
    }
    EXPECT_EQ(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism), 8u);
}

}  // namespace
