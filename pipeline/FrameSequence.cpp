#include "pipeline/FrameSequence.h"

#include <algorithm>
#include <cmath>

std::vector<int32_t> FrameTimesOfEntry(const ImageEntry& entry, const AnimationSettings& settings,
                                       const ShapeOptions& shape, const PreparedClip* clip)
{
    if (entry.clip)
        return clip ? ClipFrameTimes(*clip) : std::vector<int32_t>{};
    if (shape.keepGifTimes && entry.sourceDelay != ImageEntry::kNoSourceDelay)
        return {entry.sourceDelay};
    return {entry.DisplayTimeWith(settings.displayTime)};
}

namespace {

int32_t ClampDelay(int64_t delay)
{
    return static_cast<int32_t>(std::clamp<int64_t>(delay, 0, kLongestDelay));
}

std::vector<SequenceFrame> EveryFrameInListOrder(const std::vector<ImageEntry>& entries,
                                                 const AnimationSettings& settings, const ShapeOptions& shape,
                                                 const PreparedClips* clips)
{
    std::vector<SequenceFrame> frames;
    frames.reserve(entries.size());
    for (size_t entry = 0; entry < entries.size(); ++entry) {
        const PreparedClip* clip = clips && entry < clips->size() && (*clips)[entry] ? &*(*clips)[entry] : nullptr;
        const std::vector<int32_t> times = FrameTimesOfEntry(entries[entry], settings, shape, clip);
        for (size_t frame = 0; frame < times.size(); ++frame)
            frames.push_back(SequenceFrame{static_cast<int>(entry), static_cast<int>(frame), times[frame]});
    }
    return frames;
}

// The total time stays: what is dropped is shown by the kept frame before it for as long.
std::vector<SequenceFrame> KeepEveryStep(const std::vector<SequenceFrame>& frames, int step)
{
    if (step <= 1)
        return frames;
    std::vector<SequenceFrame> kept;
    int64_t keptDelay = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i % static_cast<size_t>(step) == 0) {
            if (!kept.empty())
                kept.back().delay = ClampDelay(keptDelay);
            kept.push_back(frames[i]);
            keptDelay = 0;
        }
        keptDelay += frames[i].delay;
    }
    if (!kept.empty())
        kept.back().delay = ClampDelay(keptDelay);
    return kept;
}

// Ping-pong plays 1..n and then n-1..2: the turn frames are shown once each, and the loop back to
// frame 1 does not show frame 1 twice.
std::vector<SequenceFrame> InOrder(std::vector<SequenceFrame> frames, ShapeOptions::Order order)
{
    switch (order) {
    case ShapeOptions::Order::Forward:
        break;
    case ShapeOptions::Order::Reverse:
        std::reverse(frames.begin(), frames.end());
        break;
    case ShapeOptions::Order::PingPong:
        if (frames.size() >= 3) {
            const size_t count = frames.size();
            frames.reserve(2 * count - 2);
            for (size_t i = count - 2; i >= 1; --i)
                frames.push_back(frames[i]);
        }
        break;
    }
    return frames;
}

// Each time divided by the speed and rounded, the rounding error carried to the next frame so
// that the whole animation lasts as long as the exact division says. The raise to the shortest
// played delay is not carried: it would shorten the frames after a short one in turn.
bool ApplySpeed(std::vector<SequenceFrame>& frames, double speed)
{
    if (speed == 1.0)
        return false;
    bool raised = false;
    double carried = 0.0;
    for (SequenceFrame& frame : frames) {
        const double exact = frame.delay / speed + carried;
        const double rounded = std::floor(exact + 0.5);
        carried = exact - rounded;
        int64_t delay = static_cast<int64_t>(std::min(rounded, static_cast<double>(kLongestDelay)));
        if (delay < kShortestPlayedDelay) {
            delay = kShortestPlayedDelay;
            raised = true;
        }
        frame.delay = ClampDelay(delay);
    }
    return raised;
}

}  // namespace

FrameSequence ShapeFrameSequence(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                                 const ShapeOptions& shape, const PreparedClips* clips)
{
    FrameSequence sequence;
    sequence.frames =
        InOrder(KeepEveryStep(EveryFrameInListOrder(entries, settings, shape, clips), shape.step), shape.order);
    sequence.delaysRaised = ApplySpeed(sequence.frames, shape.speed);
    if (clips)
        sequence.clips = *clips;
    return sequence;
}
