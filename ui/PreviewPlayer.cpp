#include "ui/PreviewPlayer.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "pipeline/PreviewFrames.h"

namespace {

// Browsers play a delay under 2 hundredths as a tenth of a second.
constexpr int kShortestPlayedCs = 2;
constexpr int kBrowserDelayCs = 10;

// A clock stopped for longer than this (a suspended machine) starts the frame afresh.
constexpr qint64 kLongestCatchUpMs = 1000;

// The picture as a QImage over the frame's own memory; valid while the frame is held.
QImage ImageOf(const RgbPicture& picture)
{
    static_assert(sizeof(RgbColour) == 3, "RgbColour is packed as RGB888");
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels.empty())
        return {};
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                  picture.width * 3, QImage::Format_RGB888);
}

// The largest rectangle of the image's aspect inside `area`, centred.
QRect FittedRect(const QSize& image, const QRect& area)
{
    const QSize size = image.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

}  // namespace

CPreviewPlayer::CPreviewPlayer(QWidget* parent) : QWidget(parent)
{
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    clock = [steady] { return steady->elapsed(); };
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(5);
    connect(timer, &QTimer::timeout, this, &CPreviewPlayer::Tick);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CPreviewPlayer::~CPreviewPlayer()
{
    Stop();
}

void CPreviewPlayer::SetClock(Clock newClock)
{
    clock = std::move(newClock);
    ownClock = false;
    timer->stop();
}

int CPreviewPlayer::PlayedMilliseconds(int delayCs)
{
    return 10 * (delayCs < kShortestPlayedCs ? kBrowserDelayCs : delayCs);
}

void CPreviewPlayer::Play(const std::vector<ImageEntry>& entries, const AnimationSettings& settings,
                          const MakeOptions& options)
{
    Stop();
    frames = std::make_unique<CPreviewFrames>(entries, settings, options);
    NoteRaisedDelays();
    // Each finished frame may be the one the playhead waits for; the call crosses to this thread.
    QPointer<CPreviewPlayer> self(this);
    frames->onFrameReady = [self](int) {
        QMetaObject::invokeMethod(self.data(), [self] {
            if (self)
                self->Tick();
        }, Qt::QueuedConnection);
    };
    playing = true;
    frames->Start();
    if (ownClock)
        timer->start();
    Tick();
}

void CPreviewPlayer::NoteRaisedDelays()
{
    raisedDelays = false;
    for (int i = 0; i < frames->FrameCount(); ++i)
        raisedDelays = raisedDelays || frames->DelayOf(i) < kShortestPlayedCs;
}

void CPreviewPlayer::Pause()
{
    if (!playing)
        return;
    playing = false;
    pausedAt = clock();
    timer->stop();
}

void CPreviewPlayer::Resume()
{
    if (playing || !frames)
        return;
    playing = true;
    // The frame on screen keeps what was left of its time.
    shownSince += clock() - pausedAt;
    if (ownClock)
        timer->start();
    Tick();
}

void CPreviewPlayer::Stop()
{
    timer->stop();
    playing = false;
    // The workers end before the frames go; a frame finished meanwhile finds no player to tell.
    frames.reset();
    shown.reset();
    shownIndex = -1;
    waitingForFrame = false;
    update();
}

void CPreviewPlayer::SetShowOriginal(bool show)
{
    showOriginal = show;
    update();
}

void CPreviewPlayer::Show(int index, qint64 atMs)
{
    shown = frames->Frame(index);
    shownIndex = index;
    shownSince = atMs;
    frames->SetPlayhead(index);
    if (!shown->ok)
        emit FrameFailed(QString::fromStdString(shown->failedPath), QString::fromStdString(shown->reason));
    emit FrameShown(index, atMs);
    update();
}

void CPreviewPlayer::Tick()
{
    if (!frames || !playing || frames->FrameCount() == 0)
        return;
    const qint64 now = clock();
    if (shownIndex < 0) {
        if (frames->Frame(0)) {
            // A list with clips knows its frames only now, once they were probed.
            NoteRaisedDelays();
            Show(0, now);
        }
        return;
    }
    for (;;) {
        const qint64 due = shownSince + PlayedMilliseconds(frames->DelayOf(shownIndex));
        if (now < due)
            return;
        const int next = (shownIndex + 1) % frames->FrameCount();
        if (!frames->Frame(next)) {
            waitingForFrame = true;  // the frame on screen stays until the next one is made
            return;
        }
        // A frame made in time goes on screen when its predecessor's time is up, however late
        // the tick; one that kept the playhead waiting gets its whole time from now.
        const bool fromNow = waitingForFrame || now - due > kLongestCatchUpMs;
        waitingForFrame = false;
        Show(next, fromNow ? now : due);
    }
}

int CPreviewPlayer::FrameCount() const
{
    return frames ? frames->FrameCount() : 0;
}

bool CPreviewPlayer::AllFramesMade() const
{
    return frames && frames->AllMade();
}

QImage CPreviewPlayer::ShownResult() const
{
    return shown ? ImageOf(shown->shown).copy() : QImage();
}

QImage CPreviewPlayer::ShownOriginal() const
{
    return shown ? ImageOf(shown->original).copy() : QImage();
}

void CPreviewPlayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (!shown)
        return;
    if (!shown->ok) {
        painter.setPen(palette().color(QPalette::BrightText));
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("Frame %1 cannot be made:\n%2").arg(shown->index + 1).arg(QString::fromStdString(shown->reason)));
        return;
    }
    const QImage result = ImageOf(shown->shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!showOriginal) {
        painter.drawImage(FittedRect(result.size(), rect()), result);
        return;
    }
    const QImage original = ImageOf(shown->original);
    const int half = width() / 2;
    const int caption = fontMetrics().height() + 2;
    const QRect left(0, caption, half - 2, height() - caption);
    const QRect right(half + 2, caption, width() - half - 2, height() - caption);
    painter.setPen(palette().color(QPalette::BrightText));
    painter.drawText(QRect(0, 0, half, caption), Qt::AlignCenter, tr("Original"));
    painter.drawText(QRect(half, 0, width() - half, caption), Qt::AlignCenter, tr("Result"));
    if (!original.isNull())
        painter.drawImage(FittedRect(original.size(), left), original);
    painter.drawImage(FittedRect(result.size(), right), result);
}
