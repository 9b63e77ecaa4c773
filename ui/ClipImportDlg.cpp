/*
 * Lets the user choose a span of a probed video clip and a frame rate, with a millisecond slider
 * and text fields kept in step. Every edit runs ShowPlan, which reads the fields, checks them with
 * PlanClip, enables OK and writes the summary; if the first or last frame's time changed, it
 * restarts a single-shot timer. The timer runs RequestFrames, which reads both end frames on a
 * two-thread pool and hands each back through FrameArrived, where answers of an older generation
 * are dropped.
 */
#include "ui/ClipImportDlg.h"

#include <algorithm>
#include <limits>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/DialogTexts.h"
#include "ui/RangeSlider.h"
#include "video/ClipStill.h"

namespace {

constexpr int kPreviewWidth = 240;
constexpr int kPreviewHeight = 135;
// The slider counts milliseconds; a clip longer than an int of them is shown up to that point.
constexpr ClipMicroseconds kMicrosecondsPerStep = 1000;
// Reading a frame costs a start of ffmpeg: a handle being dragged asks only once it rests.
constexpr int kFrameRequestDelayMs = 200;

// A whole rate is shown as an integer; any other rate gets three decimals with trailing zeros and
// the point cut: 25/2 gives 12.500, shown as 12.5, and 30000/1001 gives 29.970, shown as 29.97.
QString RateText(const FrameRate& rate)
{
    if (rate.den == 1) return QString::number(rate.num);
    return QString::number(rate.Value(), 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

QString Clock(ClipMicroseconds time, int decimals = 6)
{
    return QString::fromStdString(ClockText(time, decimals));
}

}  // namespace

CClipImportDlg::CClipImportDlg(const QString& clipPath, const ClipProbe& clipProbe, const ClipRange& startRange,
                               QWidget* parent)
    : QDialog(parent), path(clipPath), probe(clipProbe), range(startRange)
{
    setWindowTitle(tr("Import video clip"));
    // Two threads, one for each end of the range, so both previews can be read at once.
    frameReaders.setMaxThreadCount(2);

    auto* layout = new QVBoxLayout(this);
    QString facts = tr("%1 x %2 pixels").arg(probe.DisplayWidth()).arg(probe.DisplayHeight());
    if (probe.rate.Valid()) facts += QStringLiteral(", ") + tr("%1 frames a second").arg(RateText(probe.rate));
    if (probe.duration >= 0) facts += QStringLiteral(", ") + tr("%1 long").arg(Clock(probe.duration, 2));
    // The file name is escaped because the heading is rich text.
    auto* heading = new QLabel(QStringLiteral("<b>%1</b><br>%2").arg(QFileInfo(path).fileName().toHtmlEscaped(), facts));
    heading->setTextFormat(Qt::RichText);
    layout->addWidget(heading);

    auto* frames = new QGridLayout;
    const QString captions[2] = {tr("First frame"), tr("Last frame")};
    for (int end = 0; end < 2; ++end) {
        previews[end] = new QLabel;
        previews[end]->setFixedSize(kPreviewWidth, kPreviewHeight);
        previews[end]->setAlignment(Qt::AlignCenter);
        previews[end]->setFrameShape(QFrame::StyledPanel);
        previews[end]->setStyleSheet(QStringLiteral("background: black; color: white"));
        previewTimes[end] = new QLabel(captions[end]);
        previewTimes[end]->setAlignment(Qt::AlignCenter);
        frames->addWidget(previews[end], 0, end);
        frames->addWidget(previewTimes[end], 1, end);
    }
    layout->addLayout(frames);

    slider = new CRangeSlider;
    slider->setToolTip(tr("Drag the handles to choose where the clip starts and ends"));
    // Zero steps, and so a disabled slider, when the duration is unknown or zero; a 12.5-second
    // clip gives 12500 steps.
    const ClipMicroseconds steps = probe.duration > 0 ? probe.duration / kMicrosecondsPerStep : 0;
    slider->SetMaximum(static_cast<int>(std::min<ClipMicroseconds>(steps, std::numeric_limits<int>::max())));
    slider->setEnabled(steps > 0);
    layout->addWidget(slider);

    auto* form = new QFormLayout;
    startEdit = new QLineEdit(Clock(range.from));
    startEdit->setToolTip(tr("Seconds (12.5), MM:SS.fff or HH:MM:SS.fff"));
    // The end comes from the length when one is set, else from to: a start of 2 s with a length of
    // 3 s gives 5 s. An end past the clip, or none, becomes the clip's duration, and an unknown
    // duration leaves the field empty.
    ClipMicroseconds end = range.length >= 0 ? range.from + range.length : range.to;
    if (end < 0 || (probe.duration >= 0 && end > probe.duration)) end = probe.duration;
    endEdit = new QLineEdit(end >= 0 ? Clock(end) : QString());
    endEdit->setToolTip(startEdit->toolTip());
    rateEdit = new QLineEdit(range.rate.Valid() ? QString::fromStdString(std::to_string(range.rate.num) + "/" +
                                                                         std::to_string(range.rate.den))
                                                : QString());
    if (range.rate.Valid() && range.rate.den == 1) rateEdit->setText(QString::number(range.rate.num));
    // The whole clip is planned with no rate set, only to learn the rate PlanClip picks on its
    // own, which the empty rate field shows as its placeholder.
    ClipPlan ownRate;
    std::string unused;
    ClipRange whole;
    whole.length = probe.duration >= 0 ? -1 : 1000000;
    if (PlanClip(probe, whole, ownRate, unused)) {
        rateEdit->setPlaceholderText(tr("the clip's own: %1").arg(RateText(ownRate.rate)));
    }
    rateEdit->setToolTip(tr("Frames a second taken from the clip (15, 12.5 or 30000/1001; at most 100). "
                            "Empty: the clip's own rate, at most 25"));
    form->addRow(tr("&Start:"), startEdit);
    form->addRow(tr("&End:"), endEdit);
    form->addRow(tr("&Frame rate:"), rateEdit);
    layout->addLayout(form);

    summary = new QLabel;
    summary->setWordWrap(true);
    layout->addWidget(summary);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    frameDelay = new QTimer(this);
    frameDelay->setSingleShot(true);
    frameDelay->setInterval(kFrameRequestDelayMs);
    connect(frameDelay, &QTimer::timeout, this, &CClipImportDlg::RequestFrames);

    connect(slider, &CRangeSlider::Moved, this, &CClipImportDlg::SliderMoved);
    // textEdited fires on the user's typing but not on setText, so SliderMoved filling the fields
    // does not come back here and move the slider again.
    for (QLineEdit* field : {startEdit, endEdit, rateEdit}) {
        connect(field, &QLineEdit::textEdited, this, &CClipImportDlg::FieldsEdited);
    }
    // The first plan also places the slider; the frames are then asked for at once, and
    // RequestFrames stops the timer ShowPlan may have started.
    FieldsEdited();
    RequestFrames();
}

CClipImportDlg::~CClipImportDlg()
{
    // The readers use this dialog's fields: they stop (ffmpeg is killed) before those go.
    closing = true;
    // clear drops the reads not yet begun; the running ones see closing through their stop test,
    // and waitForDone waits for them to return.
    frameReaders.clear();
    frameReaders.waitForDone();
}

ClipRange CClipImportDlg::Range() const
{
    return range;
}

namespace {

// The clip reader words its refusals in English only: an English window shows them as they are,
// a window in another language says in its own words what was refused.
QString Refusal(const QString& english, const QString& own)
{
    return LanguageFileInUse().isEmpty() ? english : own;
}

}  // namespace

bool CClipImportDlg::ReadFields(ClipRange& read, QString& reason) const
{
    std::string why;
    // Reset first, so fields left empty keep ClipRange's defaults rather than values from an
    // earlier reading.
    read = ClipRange{};
    if (!ParseTimeText(startEdit->text().trimmed().toStdString(), read.from, why)) {
        reason = Refusal(tr("Start: %1").arg(QString::fromStdString(why)), tr("Start: this time cannot be read"));
        return false;
    }
    const std::string endText = endEdit->text().trimmed().toStdString();
    if (!endText.empty()) {
        if (!ParseTimeText(endText, read.to, why)) {
            reason = Refusal(tr("End: %1").arg(QString::fromStdString(why)), tr("End: this time cannot be read"));
            return false;
        }
        // Up to the clip's end is kept as "to the end", so the entry follows the clip it names.
        if (probe.duration >= 0 && read.to >= probe.duration) read.to = -1;
    }
    const std::string rateText = rateEdit->text().trimmed().toStdString();
    if (!rateText.empty() && !ParseRateText(rateText, read.rate, why)) {
        reason = Refusal(tr("Frame rate: %1").arg(QString::fromStdString(why)),
                         tr("Frame rate: this rate cannot be used (more than 0, at most 100)"));
        return false;
    }
    return true;
}

void CClipImportDlg::SliderMoved(int lowerStep, int upperStep)
{
    // One step is a millisecond: step 2500 gives 2 500 000 microseconds, that is 2.5 s.
    startEdit->setText(Clock(lowerStep * kMicrosecondsPerStep));
    // The handle at the far end means the clip's very end, not the millisecond before it.
    endEdit->setText(upperStep >= slider->Maximum() ? Clock(probe.duration) : Clock(upperStep * kMicrosecondsPerStep));
    // setText raises no textEdited, so the plan is refreshed here directly, and the slider stays
    // as the user placed it.
    ShowPlan();
}

void CClipImportDlg::FieldsEdited()
{
    ShowPlan();
    // While the fields are unusable the slider stays where it was.
    if (!usable) return;
    // A range running to the clip's end puts the upper handle at the duration; an unknown duration
    // clamps to 0.
    const ClipMicroseconds end = range.to >= 0 ? range.to : probe.duration;
    slider->SetValues(static_cast<int>(range.from / kMicrosecondsPerStep),
                      static_cast<int>(std::max<ClipMicroseconds>(0, end) / kMicrosecondsPerStep));
}

void CClipImportDlg::ShowPlan()
{
    ClipRange read;
    QString reason;
    ClipPlan plan;
    usable = ReadFields(read, reason);
    if (usable) {
        std::string why;
        usable = PlanClip(probe, read, plan, why);
        if (!usable) {
            reason = Refusal(QString::fromStdString(why),
                             tr("This range cannot be used: the start must lie before the end and within the clip, the end must be "
                                "known, and the frames must stay within the limit"));
        }
    }
    buttons->button(QDialogButtonBox::Ok)->setEnabled(usable);
    if (!usable) {
        summary->setStyleSheet(QStringLiteral("color: #b00000"));
        summary->setText(reason);
        return;
    }
    // Only a range that planned is kept, so Range() returns the last usable one even while the
    // fields hold an error.
    range = read;
    // The GIF's time is the frames' delays added up, which the rounding keeps within a hundredth
    // of the range.
    int64_t hundredths = 0;
    for (int64_t i = 0; i < plan.frameCount; ++i) hundredths += ClipFrameDelay(plan.rate, i);
    summary->setStyleSheet(QString());
    const QString frames = plan.frameCount == 1 ? tr("1 frame") : tr("%1 frames").arg(plan.frameCount);
    // Hundredths times 10000 are microseconds: 150 hundredths give 1 500 000, shown as 1.50 s.
    summary->setText(tr("%1 at %2 a second, %3 long").arg(frames, RateText(plan.rate), Clock(hundredths * 10000, 2)));
    // The last frame lies frameCount-1 frame periods after the first, multiplied out before the
    // division: 10 frames at 25/1 from 0 give 9 x 1 000 000 x 1 / 25 = 360 000 microseconds.
    const ClipMicroseconds lastFrame =
        plan.from + (static_cast<ClipMicroseconds>(plan.frameCount - 1) * 1000000 * plan.rate.den) / plan.rate.num;
    // Edits that keep both end frames read nothing again; each restart of the single-shot timer
    // pushes its timeout back.
    if (frameTimes[0] != plan.from || frameTimes[1] != lastFrame) {
        frameTimes[0] = plan.from;
        frameTimes[1] = lastFrame;
        frameDelay->start();
    }
}

void CClipImportDlg::RequestFrames()
{
    frameDelay->stop();
    const QString captions[2] = {tr("First frame"), tr("Last frame")};
    for (int end = 0; end < 2; ++end) {
        // The new generation makes older reads of this end stop early and their answers be
        // ignored.
        const int generation = ++generations[end];
        const ClipMicroseconds at = frameTimes[end];
        previewTimes[end]->setText(QStringLiteral("%1: %2").arg(captions[end], Clock(at, 3)));
        // Counted per request and lowered in FrameArrived for stale answers too, so FramesPending
        // stays true until every read has come back.
        ++pendingFrames;
        const std::string file = path.toStdString();
        frameReaders.start([this, end, generation, at, file] {
            ClipStill still;
            ClipFailure failure;
            // Handed to ReadClipStill; true once the dialog is closing or a newer request for this
            // end was made.
            const auto stop = [this, end, generation] { return closing || generations[end] != generation; };
            QImage image;
            if (ReadClipStill(file, probe, at, kPreviewWidth, kPreviewHeight, still, failure, stop)) {
                // A QImage built on still.rgb does not own that buffer, which ends with this task;
                // copy() gives the image its own pixels.
                image = QImage(still.rgb.data(), still.width, still.height, still.width * 3, QImage::Format_RGB888)
                            .copy();
            }
            const QString reason = QString::fromStdString(failure.reason);
            // Queued onto the dialog's thread, where the labels may be touched.
            QMetaObject::invokeMethod(
                this, [this, end, generation, image, reason] { FrameArrived(end, generation, image, reason); },
                Qt::QueuedConnection);
        });
    }
}

void CClipImportDlg::FrameArrived(int end, int generation, const QImage& image, const QString& reason)
{
    --pendingFrames;
    // A stale answer only lowers the count; the previews wait for the newer request.
    if (generation != generations[end]) return;
    // Stored even when null, so StartFrame and EndFrame reflect a failed read too.
    shownFrames[end] = image;
    if (image.isNull()) {
        previews[end]->setPixmap(QPixmap());
        // An empty reason shows No frame; otherwise the reader's English reason, or No frame when
        // another language is in use.
        previews[end]->setText(reason.isEmpty() ? tr("No frame") : Refusal(reason, tr("No frame")));
        previews[end]->setWordWrap(true);
        return;
    }
    previews[end]->setPixmap(QPixmap::fromImage(image));
}
