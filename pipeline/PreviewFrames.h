#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frames/FrameList.h"
#include "imaging/RgbPicture.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/FrameSequence.h"
#include "pipeline/MakeAnimation.h"

// One frame of the animation as a viewer of the made file will show it.
struct PreviewFrame {
    int index = 0;
    bool ok = false;
    std::string failedPath;  // when !ok: the entry's file and why it gave no frame
    std::string reason;
    RgbPicture shown;     // what the viewer shows while this frame is on screen
    RgbPicture original;  // the entry's picture at the output size, before any palette
    int delay = 0;        // hundredths of a second, as the file will carry it
    std::thread::id madeOn;
};

// Makes the frames of an animation for playing it before it is made: by the road the options
// choose (the exact road's own palette per frame; the quality level's palettes, dithering, kept
// pixels and lossy strings, drawn over the previous frame as the viewer does), on worker threads
// of its own, in the order of the shaped frame sequence, ahead of a playhead that the player moves. When all frames fit in `memoryBudget`
// every frame is kept once made, so later plays cost nothing; otherwise only a window of frames
// ahead of the playhead is kept and the frames are made again on the next play.
class CPreviewFrames {
public:
    CPreviewFrames(std::vector<ImageEntry> entries, AnimationSettings settings, MakeOptions options,
                   std::size_t memoryBudget = kDefaultMemoryBudget);
    // Stops the workers and waits for them; a frame in the middle of its making is dropped.
    ~CPreviewFrames();
    CPreviewFrames(const CPreviewFrames&) = delete;
    CPreviewFrames& operator=(const CPreviewFrames&) = delete;

    static constexpr std::size_t kDefaultMemoryBudget = std::size_t{384} << 20;

    // Called on a worker thread each time a frame is ready; set before Start.
    std::function<void(int index)> onFrameReady;

    // Makes only the first frame of entry `entry` in the sequence (on the quality road also the
    // frames before it, which it is drawn over) and nothing after; call before Start. Once the
    // sequence is known, WantedFrame() names that frame; when the entry gives no frame (a step
    // left it out) onFrameReady is called with -1 and nothing is made.
    void MakeOnlyFirstFrameOf(int entry);
    int WantedFrame() const { return wantedFrame.load(); }

    void Start();
    void Stop();
    // Asks the workers to stop without waiting for them: for a caller that must not block. The
    // object may be destroyed at once (that waits) or later, once Finished().
    void RequestStop();
    // The worker has returned, or was never started.
    bool Finished() const { return !producer.joinable() || finished.load(); }

    // 0 while the clips among the entries are being probed on the worker thread; a list whose
    // clips cannot be read has one frame that says why.
    int FrameCount() const { return frameCount.load(); }
    // Known before the frame is made: the sequence's delay of the frame.
    int DelayOf(int index) const;
    // Some delay fell under the shortest one that viewers play and was raised.
    bool DelaysRaised() const { return sequence.delaysRaised; }
    // The frame when it is ready, else null. Any thread.
    std::shared_ptr<const PreviewFrame> Frame(int index) const;
    // The frame on screen; frames behind it may be dropped, frames ahead are made first.
    void SetPlayhead(int index);
    // Every frame has been made at least once.
    bool AllMade() const;

private:
    void Run();
    void SetSequence(FrameSequence shaped);  // under the lock once the workers run
    // The last frame a pass makes: all of them, or the wanted one.
    int LastFrameWanted() const;
    void FindWantedFrame();  // under the lock, once the sequence is known
    // Probes the clips and shapes the sequence with their frames; false when stopped.
    bool PrepareClipSequence();
    // Makes the frames first .. FrameCount()-1 in order; false when stopped.
    bool RunPass(int first);
    bool MakeExact(int index, PreviewFrame& frame, CRaster* clipFrame) const;
    int AheadOfPlayhead(int index) const;  // under the lock
    bool IsBehindPlayhead(int index) const;  // under the lock: not kept, made again next play
    void Store(std::shared_ptr<PreviewFrame> frame);  // under the lock
    int FirstMissingFromPlayhead() const;              // under the lock; -1: none
    // Under the lock: a frame of the kept window is missing among first .. index-1.
    bool WindowLacksAFrameBetween(int first, int index) const;

    const std::vector<ImageEntry> entries;
    const AnimationSettings settings;
    const MakeOptions options;
    const std::size_t memoryBudget;
    // Set once, before frameCount says it holds frames, and never changed after.
    FrameSequence sequence;
    std::atomic<int> frameCount{0};
    const bool qualityRoad;
    int keptFrames = 0;  // how many frames the budget holds; FrameCount() when all fit

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<const PreviewFrame>> frames;
    std::vector<bool> madeOnce;
    int playhead = 0;
    bool stopping = false;
    bool clipsPending = false;
    int wantedEntry = -1;  // >= 0: only the first frame of this entry is wanted
    std::atomic<int> wantedFrame{-1};
    std::atomic<bool> finished{false};
    std::thread producer;
};
