/*
 * Tests ShapeFrameSequence, which turns a list of image entries into the frames to play, each with
 * an entry index and a delay in centiseconds. The cases cover the default, the reverse and
 * ping-pong orders, step, speed, and all three together. The helpers below give each entry a time
 * that tells it apart, then read back the played entry indices and delays so the whole sequence
 * can be compared in one check.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "pipeline/FrameSequence.h"

namespace {

// n entries whose times tell them apart: entry i is shown (i + 1) * 10 cs.
std::vector<ImageEntry> EntriesWithTimes(int n)
{
    std::vector<ImageEntry> entries;
    for (int i = 0; i < n; ++i)
        entries.push_back(ImageEntry{"/nowhere/", "f" + std::to_string(i) + ".png", (i + 1) * 10});
    return entries;
}

// Lists the source entry of each frame in play order, so a test can check the order apart from the
// delays.
std::vector<int> EntryOrder(const FrameSequence& sequence)
{
    std::vector<int> order;
    for (const SequenceFrame& frame : sequence.frames)
        order.push_back(frame.entry);
    return order;
}

std::vector<int32_t> Delays(const FrameSequence& sequence)
{
    std::vector<int32_t> delays;
    for (const SequenceFrame& frame : sequence.frames)
        delays.push_back(frame.delay);
    return delays;
}

TEST(FrameSequence, DefaultIsEveryEntryOnceWithItsOwnOrTheCommonTime)
{
    std::vector<ImageEntry> entries = EntriesWithTimes(3);
    // Entry 1 asks for the common time, so it takes settings.displayTime (77), while entries 0 and
    // 2 keep their own 10 and 30.
    entries[1].displayTime = ImageEntry::kCommonDisplayTime;
    AnimationSettings settings;
    settings.displayTime = 77;
    const FrameSequence sequence = ShapeFrameSequence(entries, settings);
    EXPECT_EQ(EntryOrder(sequence), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Delays(sequence), (std::vector<int32_t>{10, 77, 30}));
    for (const SequenceFrame& frame : sequence.frames)
        EXPECT_EQ(frame.frameOfEntry, 0);
    EXPECT_FALSE(sequence.delaysRaised);
}

TEST(FrameSequence, OrdersKeepEachFrameItsOwnTime)
{
    using Order = ShapeOptions::Order;
    struct Case {
        int n;
        Order order;
        std::vector<int> expected;
    };
    // Ping-pong goes up and back without repeating either end, so n entries give 2n - 2 frames
    // when n is at least 2: n = 3 gives 0, 1, 2, 1.
    const Case cases[] = {
        {1, Order::Reverse, {0}},
        {2, Order::Reverse, {1, 0}},
        {3, Order::Reverse, {2, 1, 0}},
        {7, Order::Reverse, {6, 5, 4, 3, 2, 1, 0}},
        {1, Order::PingPong, {0}},
        {2, Order::PingPong, {0, 1}},
        {3, Order::PingPong, {0, 1, 2, 1}},
        {7, Order::PingPong, {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + (c.order == Order::Reverse ? " reverse" : " ping-pong"));
        ShapeOptions shape;
        shape.order = c.order;
        const FrameSequence sequence = ShapeFrameSequence(EntriesWithTimes(c.n), {}, shape);
        EXPECT_EQ(EntryOrder(sequence), c.expected);
        // Whatever its place in the order, each frame keeps the time of its own entry, (entry + 1)
        // * 10.
        for (const SequenceFrame& frame : sequence.frames)
            EXPECT_EQ(frame.delay, (frame.entry + 1) * 10);
    }
}

TEST(FrameSequence, StepAddsTheDroppedTimesToTheKeptFrameBefore)
{
    struct Case {
        int n;
        int step;
        std::vector<int> entries;
        std::vector<int32_t> delays;
    };
    // Step keeps entries 0, step, 2 * step and so on. For n = 6 and step 2, the kept delays are 10
    // + 20 = 30, 30 + 40 = 70 and 50 + 60 = 110. A step past the end keeps only entry 0, which
    // takes every time: 10 + 20.
    const Case cases[] = {
        {7, 3, {0, 3, 6}, {10 + 20 + 30, 40 + 50 + 60, 70}},
        {6, 2, {0, 2, 4}, {30, 70, 110}},
        {2, 5, {0}, {30}},
        {3, 1, {0, 1, 2}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " step=" + std::to_string(c.step));
        ShapeOptions shape;
        shape.step = c.step;
        const FrameSequence sequence = ShapeFrameSequence(EntriesWithTimes(c.n), {}, shape);
        EXPECT_EQ(EntryOrder(sequence), c.entries);
        EXPECT_EQ(Delays(sequence), c.delays);
    }
}

TEST(FrameSequence, SpeedCarriesTheRoundingAndRaisesShortTimes)
{
    struct Case {
        std::vector<int32_t> times;
        double speed;
        std::vector<int32_t> delays;
        bool raised;
    };
    // 5 / 2 = 2.5 each: the carry alternates 3 and 2 so the total stays 10. With {3, 30} at speed
    // 4 the first time would drop below 2 cs, so it is raised and delaysRaised is set. 65535 at
    // speed 0.1 stays at 65535 and does not count as raised.
    const Case cases[] = {
        // 10/3 = 3.33 each: rounding alone would give 9 cs in all, the carry gives the exact 10.
        {{10, 10, 10}, 3.0, {3, 4, 3}, false},
        {{5, 5, 5, 5}, 2.0, {3, 2, 3, 2}, false},
        {{7, 1}, 0.5, {14, 2}, false},
        {{3, 30}, 4.0, {2, 7}, true},
        {{65535}, 0.1, {65535}, false},
        // Untouched at speed 1, a 1 cs time included.
        {{1, 3}, 1.0, {1, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        std::vector<ImageEntry> entries;
        for (int32_t time : c.times)
            entries.push_back(ImageEntry{"/nowhere/", "f.png", time});
        ShapeOptions shape;
        shape.speed = c.speed;
        const FrameSequence sequence = ShapeFrameSequence(entries, {}, shape);
        EXPECT_EQ(Delays(sequence), c.delays);
        EXPECT_EQ(sequence.delaysRaised, c.raised);
    }
}

// Step works on the list as given, then the order, then the speed over the played order.
TEST(FrameSequence, StepThenPingPongThenSpeed)
{
    // Step 2 on 7 entries keeps 0, 2, 4 and 6 with times 30, 70, 110 and 70. Ping-pong gives 0, 2,
    // 4, 6, 4, 2, and speed 2 halves each time.
    ShapeOptions shape;
    shape.step = 2;
    shape.order = ShapeOptions::Order::PingPong;
    shape.speed = 2.0;
    const FrameSequence sequence = ShapeFrameSequence(EntriesWithTimes(7), {}, shape);
    EXPECT_EQ(EntryOrder(sequence), (std::vector<int>{0, 2, 4, 6, 4, 2}));
    EXPECT_EQ(Delays(sequence), (std::vector<int32_t>{15, 35, 55, 35, 55, 35}));
}

}  // namespace
