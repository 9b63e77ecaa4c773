#include "pipeline/ClipFrames.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pipeline/FrameFit.h"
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
    if (read.empty() || (cutShort && clip.plan.frameCount - picked.onlyFrames[read.size()] > kFramesShortAllowed)) {
        const int lastRead = read.empty() ? -1 : picked.onlyFrames[read.size() - 1];
        reason = "the clip ended after frame " + std::to_string(lastRead + 1) + " of " +
                 std::to_string(clip.plan.frameCount) + " frames; it may be cut off or damaged";
        return false;
    }
    for (int number : numbers) {
        const size_t slot = static_cast<size_t>(
            std::lower_bound(picked.onlyFrames.begin(), picked.onlyFrames.end(), number) - picked.onlyFrames.begin());
        auto copy = std::make_unique<CRaster>();
        if (!CopyClipFrame(*read[std::min(slot, read.size() - 1)], *copy, reason))
            return false;
        frames.push_back(std::move(copy));
    }
    return true;
}

CClipFrameSource::CClipFrameSource(const std::vector<ImageEntry>& entries, const PreparedClips& clips,
                                   std::function<bool()> stopTest)
    : entries(entries), clips(clips), stopTest(std::move(stopTest))
{
}

CClipFrameSource::~CClipFrameSource() = default;

bool CClipFrameSource::StartEntry(int entry, std::string& reason, bool& programMissing)
{
    reader.reset();
    lastFrame.Release();
    readerEntry = -1;
    const PreparedClip& clip = *clips[static_cast<size_t>(entry)];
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

CClipFrameSource::Outcome CClipFrameSource::Take(int entry, int frameOfEntry, CRaster& frame, std::string& reason,
                                                 bool& programMissing)
{
    programMissing = false;
    if (entry != readerEntry || frameOfEntry < nextFrame - 1 || (frameOfEntry == nextFrame - 1 && !lastFrame.HasPixels())) {
        if (!StartEntry(entry, reason, programMissing))
            return Outcome::Failed;
    }
    const PreparedClip& clip = *clips[static_cast<size_t>(entry)];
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

void AcquireClipFrame(CClipFrameSource& source, const std::vector<ImageEntry>& entries, int entry, int frameOfEntry,
                      AcquiredFrame& acquired)
{
    if (!entries[static_cast<size_t>(entry)].clip)
        return;
    acquired.fromClip = true;
    bool programMissing = false;
    std::string reason;
    try {
        switch (source.Take(entry, frameOfEntry, acquired.picture, reason, programMissing)) {
        case CClipFrameSource::Outcome::Frame: return;
        case CClipFrameSource::Outcome::Cancelled: acquired.cancelled = true; return;
        case CClipFrameSource::Outcome::Failed: acquired.error = reason.empty() ? "the clip cannot be read" : reason; return;
        }
    } catch (const std::bad_alloc&) {
        acquired.error = "out of memory";
    }
}
