/*
 * Prepares video clips for the animation and supplies their frames in sequence order. PrepareClips
 * probes and plans every clip entry once up front, fixing its scaled size. CClipFrameSource serves
 * each sequence frame in one of two ways. It reads forward on a single open CClipReader, keeping
 * the last decoded frame for repeats. For runs that step backwards through a clip, it instead
 * reads the whole descending block at once with ReadClipFrames and hands frames out of the held
 * map. Failures come back as reason text, with a missing decoder program and cancellation reported
 * separately.
 */
#include "pipeline/ClipFrames.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pipeline/FrameFit.h"
#include "pipeline/FrameSequence.h"
#include "pipeline/MakeAnimation.h"

namespace {

// The container's duration and the rate's rounding may promise a frame more than ffmpeg gives;
// the last frame read then stands in for it. A clip ending shorter than this was cut off or broken.
constexpr int kFramesShortAllowed = 1;

// Copies a clip's 24-bit frame; false with reason when there is no memory for it.
bool CopyClipFrame(const CRaster& from, CRaster& to, std::string& reason)
{
    to.Release();
    if (to.Create(from.Width(), from.Height(), 24, kFormatRaw) == nullptr) {
        reason = to.lastError;
        return false;
    }
    for (int row = 0; row < from.Height(); ++row)
        std::memcpy(to.Row(row), from.Row(row), static_cast<size_t>(from.Width()) * 3);
    return true;
}

}  // namespace

// Gives clips one slot per entry, left empty for entries that are not clips, and stops at the
// first clip that fails. A probe failure with no reason and no missing program is reported as a
// cancellation.
bool PrepareClips(const std::vector<ImageEntry>& entries, const AnimationSettings& settings, const MakeOptions& options,
                  PreparedClips& clips, MakeResult& failure)
{
    clips.assign(entries.size(), std::nullopt);
    for (size_t i = 0; i < entries.size(); ++i) {
        const ImageEntry& entry = entries[i];
        if (!entry.clip)
            continue;
        PreparedClip prepared;
        ClipFailure probeFailure;
        if (!ProbeClip(entry.FullPath(), prepared.probe, probeFailure, options.stopTest.test)) {
            if (probeFailure.programMissing)
                failure = MakeResult::Failed({}, MissingClipProgramsReason("ffprobe"));
            else if (probeFailure.reason.empty())
                failure = MakeResult::Cancelled();
            else
                failure = MakeResult::Failed(entry.FullPath(), probeFailure.reason);
            return false;
        }
        std::string reason;
        if (!PlanClip(prepared.probe, *entry.clip, prepared.plan, reason)) {
            failure = MakeResult::Failed(entry.FullPath(), reason);
            return false;
        }
        // The scaled size is worked out once here from the display size, the output size and the
        // fit mode, and every later reader of this clip is opened with it.
        SizeBeforeFit(prepared.probe.DisplayWidth(), prepared.probe.DisplayHeight(), settings.outputWidth,
                      settings.outputHeight, options.fit, prepared.scaledWidth, prepared.scaledHeight);
        clips[i] = prepared;
    }
    return true;
}

std::vector<int32_t> ClipFrameTimes(const PreparedClip& clip)
{
    std::vector<int32_t> times(static_cast<size_t>(clip.plan.frameCount));
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = ClipFrameDelay(clip.plan.rate, static_cast<int64_t>(i));
    return times;
}

// Reads arbitrary frames of a clip in one forward pass. The requested numbers are sorted and
// deduplicated into onlyFrames, read in that order, and then mapped back to the caller's order, so
// frames[k] matches numbers[k], repeats included. Empty numbers succeed without opening a reader.
bool ReadClipFrames(const std::string& path, const PreparedClip& clip, const std::vector<int>& numbers,
                    std::vector<std::unique_ptr<CRaster>>& frames, std::string& reason, bool& programMissing,
                    bool& cancelled, const std::function<bool()>& stopTest)
{
    frames.clear();
    programMissing = false;
    cancelled = false;
    ClipPlan picked = clip.plan;
    picked.onlyFrames = numbers;
    std::sort(picked.onlyFrames.begin(), picked.onlyFrames.end());
    picked.onlyFrames.erase(std::unique(picked.onlyFrames.begin(), picked.onlyFrames.end()), picked.onlyFrames.end());
    if (picked.onlyFrames.empty())
        return true;
    CClipReader reader;
    if (stopTest)
        reader.SetStopTest(stopTest);
    ClipFailure failure;
    if (!reader.Open(path, clip.probe, picked, clip.scaledWidth, clip.scaledHeight, failure)) {
        programMissing = failure.programMissing;
        reason = programMissing ? MissingClipProgramsReason(kClipDecoderProgram) : failure.reason;
        return false;
    }
    std::vector<std::unique_ptr<CRaster>> read;
    // The loop stops at End or once every distinct frame has been read, and read[i] holds
    // onlyFrames[i].
    for (bool ended = false; !ended && read.size() < picked.onlyFrames.size();) {
        auto frame = std::make_unique<CRaster>();
        switch (reader.ReadFrame(*frame, failure)) {
        case ClipFrameOutcome::Frame: read.push_back(std::move(frame)); break;
        case ClipFrameOutcome::Cancelled: cancelled = true; return false;
        case ClipFrameOutcome::Failed: reason = failure.reason; return false;
        case ClipFrameOutcome::End: ended = true; break;
        }
    }
    // As in the make, the plan may promise a frame or so beyond the end: the last one read stands in.
    const bool cutShort = read.size() < picked.onlyFrames.size();
    // With frameCount 100 and onlyFrames {97, 98, 99}, ending after two frames leaves 100 - 99 = 1
    // missing, within the allowance, so frame 98's picture stands in for 99. Ending after one
    // frame gives 100 - 98 = 2 missing and fails.
    if (read.empty() || (cutShort && clip.plan.frameCount - picked.onlyFrames[read.size()] > kFramesShortAllowed)) {
        const int lastRead = read.empty() ? -1 : picked.onlyFrames[read.size() - 1];
        reason = "the clip ended after frame " + std::to_string(lastRead + 1) + " of " +
                 std::to_string(clip.plan.frameCount) + " frames; it may be cut off or damaged";
        return false;
    }
    std::vector<size_t> slots;
    std::vector<int> usesLeft(read.size(), 0);
    for (int number : numbers) {
        const size_t slot = static_cast<size_t>(
            std::lower_bound(picked.onlyFrames.begin(), picked.onlyFrames.end(), number) - picked.onlyFrames.begin());
        slots.push_back(std::min(slot, read.size() - 1));
        ++usesLeft[slots.back()];
    }
    // A frame asked for once is handed over as read: a copy of every frame would double what a
    // stretch read ahead holds.
    for (size_t slot : slots) {
        // The last use of a slot takes the raster itself and every earlier use takes a copy, so a
        // moved-out pointer is never read again.
        if (--usesLeft[slot] == 0) {
            frames.push_back(std::move(read[slot]));
            continue;
        }
        auto copy = std::make_unique<CRaster>();
        if (!CopyClipFrame(*read[slot], *copy, reason))
            return false;
        frames.push_back(std::move(copy));
    }
    return true;
}

// Collects the frame numbers of consecutive sequence frames from index onward, as long as they
// stay in the same entry and strictly decrease, up to maxFrames. For frames showing entry 2's
// frames 9, 8, 7, 8 it returns {9, 8, 7}.
std::vector<int> BackwardClipBlock(const FrameSequence& sequence, int index, int maxFrames)
{
    std::vector<int> block;
    const int entry = sequence.frames[static_cast<size_t>(index)].entry;
    for (size_t i = static_cast<size_t>(index); i < sequence.frames.size() && static_cast<int>(block.size()) < maxFrames; ++i) {
        const SequenceFrame& frame = sequence.frames[i];
        if (frame.entry != entry || (!block.empty() && frame.frameOfEntry >= block.back()))
            break;
        block.push_back(frame.frameOfEntry);
    }
    return block;
}

CClipFrameSource::CClipFrameSource(const std::vector<ImageEntry>& entries, const FrameSequence& sequence,
                                   std::function<bool()> stopTest, std::size_t backwardBytes)
    : entries(entries), sequence(sequence), stopTest(std::move(stopTest)), backwardBytes(backwardBytes)
{
}

CClipFrameSource::~CClipFrameSource() = default;

bool CClipFrameSource::StartEntry(int entry, std::string& reason, bool& programMissing)
{
    // The old reader and last frame are dropped before opening, so after a failure no reader is
    // current and readerEntry is -1.
    reader.reset();
    lastFrame.Release();
    readerEntry = -1;
    const PreparedClip& clip = *sequence.clips[static_cast<size_t>(entry)];
    auto started = std::make_unique<CClipReader>();
    if (stopTest)
        started->SetStopTest(stopTest);
    ClipFailure failure;
    if (!started->Open(entries[static_cast<size_t>(entry)].FullPath(), clip.probe, clip.plan, clip.scaledWidth,
                       clip.scaledHeight, failure)) {
        programMissing = failure.programMissing;
        reason = programMissing ? MissingClipProgramsReason(kClipDecoderProgram) : failure.reason;
        return false;
    }
    reader = std::move(started);
    readerEntry = entry;
    nextFrame = 0;
    return true;
}

CClipFrameSource::Outcome CClipFrameSource::Take(int index, CRaster& frame, std::string& reason, bool& programMissing)
{
    programMissing = false;
    if (const std::optional<Outcome> backwards = TakeBackwards(index, frame, reason, programMissing))
        return *backwards;
    const SequenceFrame& shown = sequence.frames[static_cast<size_t>(index)];
    return TakeForwards(shown.entry, shown.frameOfEntry, frame, reason, programMissing);
}

std::optional<CClipFrameSource::Outcome> CClipFrameSource::TakeBackwards(int index, CRaster& frame,
                                                                         std::string& reason, bool& programMissing)
{
    const SequenceFrame& shown = sequence.frames[static_cast<size_t>(index)];
    // Held frames count only for the entry they were read from, so a frame number from another
    // clip never matches.
    auto found = shown.entry == heldEntry ? held.find(shown.frameOfEntry) : held.end();
    if (found == held.end()) {
        const PreparedClip& clip = *sequence.clips[static_cast<size_t>(shown.entry)];
        const std::size_t frameBytes = static_cast<std::size_t>(std::max(1, clip.scaledWidth)) *
                                       static_cast<std::size_t>(std::max(1, clip.scaledHeight)) * 3;
        // The block size is the byte budget divided by one frame's size, kept between 2 and 4096
        // frames. For example, 256x192 frames (147456 bytes) with a 16 MiB budget give 113.
        const int room = static_cast<int>(std::clamp<std::size_t>(backwardBytes / frameBytes, 2, 4096));
        const std::vector<int> block = BackwardClipBlock(sequence, index, room);
        // One frame, or none, is not a backward run, so it goes the forward way.
        if (block.size() < 2)
            return std::nullopt;
        // The frames of the stretch before are all handed out or will not be asked for again.
        held.clear();
        heldEntry = shown.entry;
        std::vector<std::unique_ptr<CRaster>> read;
        bool cancelled = false;
        if (!ReadClipFrames(entries[static_cast<size_t>(shown.entry)].FullPath(), clip, block, read, reason,
                            programMissing, cancelled, stopTest))
            return cancelled ? Outcome::Cancelled : Outcome::Failed;
        // ReadClipFrames returns one raster per requested number, in order, so read[i] belongs to
        // block[i].
        for (size_t i = 0; i < block.size(); ++i)
            held[block[i]] = std::move(read[i]);
        found = held.find(shown.frameOfEntry);
    }
    // The held raster is handed over and its entry erased, so each held frame is given out only
    // once.
    frame.TakeOver(*found->second, false);
    held.erase(found);
    return Outcome::Frame;
}

CClipFrameSource::Outcome CClipFrameSource::TakeForwards(int entry, int frameOfEntry, CRaster& frame,
                                                         std::string& reason, bool& programMissing)
{
    // A new reader is needed for another entry, for a frame earlier than the last one read, or to
    // repeat the last frame when lastFrame no longer holds its pixels.
    if (entry != readerEntry || frameOfEntry < nextFrame - 1 || (frameOfEntry == nextFrame - 1 && !lastFrame.HasPixels())) {
        if (!StartEntry(entry, reason, programMissing))
            return Outcome::Failed;
    }
    const PreparedClip& clip = *sequence.clips[static_cast<size_t>(entry)];
    // Decodes forward into lastFrame up to the wanted frame, so frames the sequence skips are read
    // and dropped.
    while (nextFrame <= frameOfEntry) {
        ClipFailure failure;
        const ClipFrameOutcome read = reader->ReadFrame(lastFrame, failure);
        if (read == ClipFrameOutcome::Cancelled)
            return Outcome::Cancelled;
        if (read == ClipFrameOutcome::Failed) {
            reason = failure.reason;
            return Outcome::Failed;
        }
        if (read == ClipFrameOutcome::End) {
            const int got = reader->FramesRead();
            if (got == 0 || clip.plan.frameCount - got > kFramesShortAllowed) {
                reason = "the clip ended after " + std::to_string(got) + " of " +
                         std::to_string(clip.plan.frameCount) + " frames; it may be cut off or damaged";
                return Outcome::Failed;
            }
            // The few frames the plan promised beyond the end show the last one again.
            nextFrame = frameOfEntry + 1;
            break;
        }
        ++nextFrame;
    }
    // The frame is copied: the same picture may be needed again for a frame the clip lacks.
    return CopyClipFrame(lastFrame, frame, reason) ? Outcome::Frame : Outcome::Failed;
}

// Fills acquired only for frames whose entry is a clip and leaves it untouched otherwise. An
// allocation failure while taking the frame becomes an out-of-memory error instead of an
// exception.
void CClipFrameSource::Acquire(int index, AcquiredFrame& acquired)
{
    if (!entries[static_cast<size_t>(sequence.frames[static_cast<size_t>(index)].entry)].clip)
        return;
    acquired.fromClip = true;
    bool programMissing = false;
    std::string reason;
    try {
        switch (Take(index, acquired.picture, reason, programMissing)) {
        case Outcome::Frame: return;
        case Outcome::Cancelled: acquired.cancelled = true; return;
        // A failure with no reason still gets a message, so the caller always sees an error text.
        case Outcome::Failed: acquired.error = reason.empty() ? "the clip cannot be read" : reason; return;
        }
    } catch (const std::bad_alloc&) {
        acquired.error = "out of memory";
    }
}
