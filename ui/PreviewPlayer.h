#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QWidget>

#include "frames/FrameList.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"

class CPreviewFrames;
struct PreviewFrame;
class QTimer;

// Plays the animation as the make will write it, in the preview's place. The frames come from
// CPreviewFrames, made on its worker threads ahead of the playhead; this widget only keeps the
// clock and paints. A frame shows for its delay; when the next frame is not made yet the current
// one stays and the next one gets its whole delay once it comes, so the times stay right and the
// clock never jumps. Delays under 2 hundredths play as 10, as browsers play them.
class CPreviewPlayer : public QWidget {
    Q_OBJECT

public:
    explicit CPreviewPlayer(QWidget* parent = nullptr);
    ~CPreviewPlayer() override;

    // Milliseconds of a steady clock; tests give their own and call Tick themselves.
    using Clock = std::function<qint64()>;
    void SetClock(Clock clock);

    // Starts making the frames of these entries and plays them from the first.
    void Play(const std::vector<ImageEntry>& entries, const AnimationSettings& settings, const MakeOptions& options);
    // Holds the frame on screen; Resume goes on from it.
    void Pause();
    void Resume();
    // Stops the workers and forgets the frames.
    void Stop();
    bool IsPlaying() const { return playing; }
    bool HasAnimation() const { return frames != nullptr; }

    // The source beside the result, both with the same timing.
    void SetShowOriginal(bool show);
    bool ShowsOriginal() const { return showOriginal; }

    // Moves the playhead as the clock says; the timer calls it, and each finished frame.
    void Tick();

    int ShownIndex() const { return shownIndex; }
    // The frame on screen as the workers made it; null before the first frame.
    std::shared_ptr<const PreviewFrame> ShownFrame() const { return shown; }
    int FrameCount() const;
    bool AllFramesMade() const;
    // The frame on screen as the viewer shows it, or its source; null before the first frame.
    QImage ShownResult() const;
    QImage ShownOriginal() const;
    // How long a frame plays, in milliseconds.
    static int PlayedMilliseconds(int delayCs);
    // Some frame of the animation plays longer than its delay says.
    bool HasRaisedDelays() const { return raisedDelays; }

signals:
    // A new frame went on screen at `atMs` of the clock.
    void FrameShown(int index, qint64 atMs);
    // The frame could not be made: its file and the reason.
    void FrameFailed(const QString& path, const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Show(int index, qint64 atMs);
    void NoteRaisedDelays();

    std::unique_ptr<CPreviewFrames> frames;
    std::shared_ptr<const PreviewFrame> shown;
    Clock clock;
    QTimer* timer = nullptr;
    bool ownClock = true;
    bool playing = false;
    bool showOriginal = false;
    bool raisedDelays = false;
    bool waitingForFrame = false;  // the shown frame's time is up and the next is not made yet
    int shownIndex = -1;
    qint64 shownSince = 0;  // clock time the shown frame went on screen
    qint64 pausedAt = 0;
};
