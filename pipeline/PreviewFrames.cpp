#include "pipeline/PreviewFrames.h"

#include <algorithm>
#include <new>

#include "gif/QualityEncoder.h"
#include "imaging/ByteStream.h"
#include "pipeline/ClipFrames.h"
#include "pipeline/FramesInOrder.h"
#include "pipeline/RoadFrames.h"

CPreviewFrames::CPreviewFrames(std::vector<ImageEntry> entries, AnimationSettings settings, MakeOptions options,
                               std::size_t memoryBudget)
    : entries(std::move(entries)),
      settings(settings),
      options(options),
      memoryBudget(memoryBudget),
      qualityRoad(options.quality.level > 0)
{
    // A clip's frames are known only once ffprobe has answered, which is no work for the caller's
    // thread: the worker does it first.
    clipsPending = std::any_of(this->entries.begin(), this->entries.end(), [](const ImageEntry& entry) { return entry.clip.has_value(); });
    if (!clipsPending)
        SetSequence(ShapeFrameSequence(this->entries, settings, options.shape));
}

void CPreviewFrames::SetSequence(FrameSequence shaped)
{
    sequence = std::move(shaped);
    const int count = static_cast<int>(sequence.frames.size());
    frames.assign(static_cast<size_t>(count), nullptr);
    madeOnce.assign(static_cast<size_t>(count), false);
    // The shown and the original picture of each kept frame.
    const std::size_t frameBytes =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::max(1, settings.outputWidth)) *
                                     static_cast<std::size_t>(std::max(1, settings.outputHeight)) * 3 * 2);
    keptFrames = static_cast<int>(std::clamp<std::size_t>(memoryBudget / frameBytes, 2, static_cast<std::size_t>(std::max(count, 2))));
    keptFrames = std::min(keptFrames, std::max(count, 1));
    FindWantedFrame();
    frameCount = count;
}

void CPreviewFrames::FindWantedFrame()
{
    if (wantedEntry < 0)
        return;
    const auto found = std::find_if(sequence.frames.begin(), sequence.frames.end(),
                                    [this](const SequenceFrame& frame) { return frame.entry == wantedEntry; });
    wantedFrame = found == sequence.frames.end() ? -1 : static_cast<int>(found - sequence.frames.begin());
    playhead = std::max(0, wantedFrame.load());
}

void CPreviewFrames::MakeOnlyFirstFrameOf(int entry)
{
    std::lock_guard<std::mutex> guard(lock);
    wantedEntry = entry;
    if (!clipsPending)
        FindWantedFrame();
}

int CPreviewFrames::LastFrameWanted() const
{
    return wantedEntry >= 0 ? wantedFrame.load() : FrameCount() - 1;
}

bool CPreviewFrames::PrepareClipSequence()
{
    MakeOptions probing = options;
    probing.stopTest.test = [this] {
        std::lock_guard<std::mutex> guard(lock);
        return stopping;
    };
    PreparedClips clips;
    MakeResult failure;
    if (PrepareClips(entries, settings, probing, clips, failure)) {
        FrameSequence shaped = ShapeFrameSequence(entries, settings, options.shape, &clips);
        std::lock_guard<std::mutex> guard(lock);
        clipsPending = false;
        SetSequence(std::move(shaped));
    } else {
        if (failure.cancelled)
            return false;
        // One frame that says why, shown as a frame that cannot be made.
        FrameSequence failed;
        failed.frames.push_back(SequenceFrame{0, 0, 100});
        auto frame = std::make_shared<PreviewFrame>();
        frame->failedPath = failure.failedPath;
        frame->reason = failure.reason;
        frame->delay = 100;
        frame->madeOn = std::this_thread::get_id();
        std::lock_guard<std::mutex> guard(lock);
        clipsPending = false;
        SetSequence(std::move(failed));
        frames[0] = std::move(frame);
        madeOnce[0] = true;
        // The reason stands for whichever frame was wanted.
        if (wantedEntry >= 0) {
            wantedFrame = 0;
            playhead = 0;
        }
    }
    changed.notify_all();
    if (onFrameReady)
        onFrameReady(0);
    return true;
}

CPreviewFrames::~CPreviewFrames()
{
    Stop();
}

void CPreviewFrames::Start()
{
    if (producer.joinable() || (!clipsPending && sequence.frames.empty()))
        return;
    producer = std::thread([this] { Run(); });
}

void CPreviewFrames::Stop()
{
    RequestStop();
    if (producer.joinable())
        producer.join();
}

void CPreviewFrames::RequestStop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
}

int CPreviewFrames::DelayOf(int index) const
{
    return sequence.frames[static_cast<size_t>(index)].delay;
}

std::shared_ptr<const PreviewFrame> CPreviewFrames::Frame(int index) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= FrameCount())
        return nullptr;
    return frames[static_cast<size_t>(index)];
}

void CPreviewFrames::SetPlayhead(int index)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (FrameCount() == 0)
            return;
        playhead = std::clamp(index, 0, std::max(0, FrameCount() - 1));
        if (keptFrames < FrameCount())
            for (int i = 0; i < FrameCount(); ++i)
                if (AheadOfPlayhead(i) >= keptFrames)
                    frames[static_cast<size_t>(i)].reset();
    }
    changed.notify_all();
}

bool CPreviewFrames::AllMade() const
{
    std::lock_guard<std::mutex> guard(lock);
    return FrameCount() > 0 && std::all_of(madeOnce.begin(), madeOnce.end(), [](bool made) { return made; });
}

int CPreviewFrames::AheadOfPlayhead(int index) const
{
    return (index - playhead + FrameCount()) % FrameCount();
}

void CPreviewFrames::Store(std::shared_ptr<PreviewFrame> frame)
{
    const int index = frame->index;
    madeOnce[static_cast<size_t>(index)] = true;
    // The frames a wanted frame is drawn over are not shown.
    if (wantedEntry >= 0 && index != wantedFrame.load())
        return;
    if (AheadOfPlayhead(index) < keptFrames)
        frames[static_cast<size_t>(index)] = std::move(frame);
}

bool CPreviewFrames::IsBehindPlayhead(int index) const
{
    return index < playhead && AheadOfPlayhead(index) >= keptFrames;
}

bool CPreviewFrames::WindowLacksAFrameBetween(int first, int index) const
{
    if (wantedEntry >= 0)
        return false;
    for (int ahead = 0; ahead < keptFrames; ++ahead) {
        const int kept = (playhead + ahead) % FrameCount();
        if (kept >= first && kept < index && !frames[static_cast<size_t>(kept)])
            return true;
    }
    return false;
}

int CPreviewFrames::FirstMissingFromPlayhead() const
{
    if (wantedEntry >= 0) {
        const int wanted = wantedFrame.load();
        return wanted >= 0 && !frames[static_cast<size_t>(wanted)] ? wanted : -1;
    }
    for (int ahead = 0; ahead < keptFrames; ++ahead) {
        const int index = (playhead + ahead) % FrameCount();
        if (!frames[static_cast<size_t>(index)])
            return index;
    }
    return -1;
}

void CPreviewFrames::Run()
{
    struct MarkFinished {
        std::atomic<bool>& finished;
        ~MarkFinished() { finished = true; }
    } markFinished{finished};
    if (clipsPending && !PrepareClipSequence())
        return;
    if (wantedEntry >= 0 && wantedFrame.load() < 0) {
        if (onFrameReady)
            onFrameReady(-1);
        return;
    }
    for (;;) {
        int first = 0;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return stopping || FirstMissingFromPlayhead() >= 0; });
            if (stopping)
                return;
            // The quality road draws each frame over the one before, from the first frame on.
            first = qualityRoad ? 0 : FirstMissingFromPlayhead();
        }
        if (!RunPass(first))
            return;
    }
}

bool CPreviewFrames::MakeExact(int index, PreviewFrame& frame, CRaster* clipFrame) const
{
    const ImageEntry& entry = entries[static_cast<size_t>(sequence.frames[static_cast<size_t>(index)].entry)];
    if (!ExactFrameAsShown(entry, settings, options, frame.shown, &frame.original, frame.reason, clipFrame)) {
        frame.failedPath = entry.FullPath();
        return false;
    }
    return true;
}

namespace {

// The encoder's screen keeps a pixel's colour when it turns see-through; the file disposes of it
// only once a later frame shows that it must, so the viewer always sees nothing (black here)
// under a see-through pixel.
void ShowNothingWhereClear(const std::vector<uint8_t>& clear, std::vector<RgbColour>& shown)
{
    if (clear.size() != shown.size())
        return;
    for (size_t i = 0; i < clear.size(); ++i)
        if (clear[i] != 0)
            shown[i] = RgbColour{};
}

struct PreviewWork {
    int index = 0;
    AcquiredFrame acquired;  // a clip's frame, read in order
    bool ok = false;
    std::string reason;
    std::shared_ptr<PreviewFrame> frame;
    PreparedFrame prepared;  // the quality road's picture and palette
};

}  // namespace

bool CPreviewFrames::RunPass(int first)
{
    const int count = LastFrameWanted() + 1 - first;
    const QualityLevelParams params = ParamsForLevel(std::clamp(options.quality.level, 1, 100));
    std::unique_ptr<CQualityEncoder> encoder;
    CMemoryStream discarded;
    if (qualityRoad) {
        encoder = std::make_unique<CQualityEncoder>(settings.outputWidth, settings.outputHeight, params);
        if (options.transparent)
            encoder->KeepSeeThroughPixels();
        // A screen the encoder cannot hold fails every frame with the encoder's reason below.
        encoder->Begin(discarded);
    }
    bool stopped = false;
    CClipFrameSource clipFrames(entries, sequence, [this] {
        std::lock_guard<std::mutex> guard(lock);
        return stopping;
    });
    const auto acquire = [&](PreviewWork& work) { clipFrames.Acquire(first + work.index, work.acquired); };
    const auto build = [&](PreviewWork& work) {
        const int index = first + work.index;
        {
            std::lock_guard<std::mutex> guard(lock);
            // A kept frame of the exact road needs no second making; the quality road needs
            // every picture again to draw the ones after it.
            if (!qualityRoad && (frames[static_cast<size_t>(index)] || IsBehindPlayhead(index)))
                return;
            if (stopping)
                return;
        }
        auto frame = std::make_shared<PreviewFrame>();
        frame->index = index;
        frame->delay = DelayOf(index);
        frame->madeOn = std::this_thread::get_id();
        const ImageEntry& entry = entries[static_cast<size_t>(sequence.frames[static_cast<size_t>(index)].entry)];
        if (work.acquired.cancelled)
            return;
        CRaster* clipFrame = work.acquired.fromClip ? &work.acquired.picture : nullptr;
        try {
            if (!work.acquired.error.empty()) {
                frame->failedPath = entry.FullPath();
                frame->reason = work.acquired.error;
            } else if (qualityRoad) {
                frame->ok = PrepareQualityFrame(entry, frame->delay, settings, options, params, work.prepared,
                                                frame->reason, clipFrame);
                if (!frame->ok)
                    frame->failedPath = entry.FullPath();
                else
                    frame->original = work.prepared.picture;
            } else {
                frame->ok = MakeExact(index, *frame, clipFrame);
            }
        } catch (const std::bad_alloc&) {
            frame->ok = false;
            frame->reason = "out of memory";
        }
        work.frame = std::move(frame);
    };
    const auto deliver = [&](PreviewWork& work) {
        const int index = first + work.index;
        if (!work.frame)
            return !stopped;  // kept from an earlier pass
        if (qualityRoad && work.frame->ok) {
            try {
                // What the viewer shows is the encoder's screen after drawing this frame; a
                // frame the encoder cannot take shows the screen as it was.
                if (encoder->AddFrame(work.prepared, discarded)) {
                    work.frame->shown.pixels = encoder->Shown();
                    ShowNothingWhereClear(work.prepared.clear, work.frame->shown.pixels);
                } else
                    work.frame->shown.pixels.clear();
                work.frame->shown.width = settings.outputWidth;
                work.frame->shown.height = settings.outputHeight;
                if (work.frame->shown.pixels.empty()) {
                    work.frame->ok = false;
                    work.frame->failedPath = entries[static_cast<size_t>(sequence.frames[static_cast<size_t>(index)].entry)].FullPath();
                    work.frame->reason = encoder->lastError;
                }
            } catch (const std::bad_alloc&) {
                work.frame->ok = false;
                work.frame->reason = "out of memory";
            }
            work.prepared = PreparedFrame{};
            // Only the screen is wanted; the blocks are not.
            discarded.Seek(0, SEEK_SET);
        }
        {
            std::unique_lock<std::mutex> guard(lock);
            // A frame past the kept window waits until the playhead comes closer; one behind the
            // playhead is not kept (the next play makes it again) and holds nothing up.
            const auto mayStore = [&] { return AheadOfPlayhead(index) < keptFrames || index < playhead; };
            changed.wait(guard, [&] { return stopping || mayStore() || WindowLacksAFrameBetween(first, index); });
            if (stopping) {
                stopped = true;
                return false;
            }
            // The playhead went back to a frame this pass has already gone by (or one that was
            // not kept when it was made): waiting here would hold it up for good, so the pass
            // ends and the next one starts from that frame.
            if (!mayStore())
                return false;
            Store(work.frame);
        }
        changed.notify_all();
        if (onFrameReady)
            onFrameReady(index);
        return true;
    };
    RunFramesInOrder<PreviewWork>(count, FrameJobCount(options.jobs, count), acquire, build, deliver);
    std::lock_guard<std::mutex> guard(lock);
    return !stopping && !stopped;
}
