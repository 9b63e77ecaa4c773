/*
 * Drives the preview strip under a window's preview: it builds the player, the still-as-made view,
 * three buttons and two text lines, then polls the window's state on a timer. CheckForChanges
 * compares a fresh AnimationState with the stored one; a change bumps the generation, cancels any
 * running estimate, restarts a playing animation on the new state and restarts the settle timer.
 * When settle fires, StartEstimate runs the size estimate on one std::thread and posts the result
 * back by a queued call, where EstimateFinished keeps it only if no change came meanwhile.
 */
#include "ui/PreviewPanel.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "pipeline/FrameSequence.h"
#include "ui/PreviewPlayer.h"
#include "ui/SizeTexts.h"
#include "ui/StillAsMade.h"

namespace {

// How often the window's state is read, and how long it must stay the same before an estimate
// starts: together well under a second from a change to its estimate on small lists.
constexpr int kWatchIntervalMs = 150;
// Settle is single-shot and restarted on every change, so a burst of edits leads to one estimate
// 250 ms after the last of them.
constexpr int kSettleMs = 250;

// Joins the parts of the active-options line, and the raised-delays note onto them.
QString Separator()
{
    return QStringLiteral(" \u00b7 ");
}

QString DataSize(std::uint64_t bytes)
{
    return DataSizeText(bytes);
}

}  // namespace

// Parented to the window, so Qt destroys the panel with it; every widget made here is a child of
// the window, not of the panel.
CPreviewPanel::CPreviewPanel(QWidget* window, const QRect& previewRect, const QRect& stripRect, StateSource source)
    : QObject(window), window(window), source(std::move(source))
{
    // Both views share previewRect and start hidden; later raise() calls decide which one lies on
    // top.
    stillAsMade = new CStillAsMade(window);
    stillAsMade->setObjectName(QStringLiteral("PreviewStillAsMade"));
    stillAsMade->setGeometry(previewRect);
    stillAsMade->hide();
    player = new CPreviewPlayer(window);
    player->setGeometry(previewRect);
    player->hide();

    // The buttons take no tab stop, so the window's tab order stays as it was; F5 and the mouse
    // reach them.
    const int buttonHeight = std::min(stripRect.height(), 22);
    // Buttons sit left to right with 4 px gaps: Play at 0..64, Original at 68..160, As made at
    // 164..244; a 30 px strip gives them a height of 22.
    playButton = new QToolButton(window);
    playButton->setObjectName(QStringLiteral("PreviewPlay"));
    playButton->setFocusPolicy(Qt::NoFocus);
    playButton->setGeometry(stripRect.left(), stripRect.top(), 64, buttonHeight);
    originalButton = new QToolButton(window);
    originalButton->setObjectName(QStringLiteral("PreviewOriginal"));
    originalButton->setCheckable(true);
    originalButton->setFocusPolicy(Qt::NoFocus);
    originalButton->setGeometry(stripRect.left() + 68, stripRect.top(), 92, buttonHeight);
    asMadeButton = new QToolButton(window);
    asMadeButton->setObjectName(QStringLiteral("PreviewAsMade"));
    asMadeButton->setCheckable(true);
    asMadeButton->setFocusPolicy(Qt::NoFocus);
    asMadeButton->setGeometry(stripRect.left() + 164, stripRect.top(), 80, buttonHeight);
    // Text starts 6 px after the As made button's right edge and runs to the strip's right edge.
    const int textLeft = stripRect.left() + 250;
    // The size line takes the upper half of the strip and the active-options line the lower; a 30
    // px strip gives each 15 px.
    const int lineHeight = stripRect.height() / 2;
    sizeLine = new QLabel(window);
    sizeLine->setObjectName(QStringLiteral("PreviewSizeLine"));
    sizeLine->setGeometry(textLeft, stripRect.top(), stripRect.right() - textLeft, lineHeight);
    activeLine = new QLabel(window);
    activeLine->setObjectName(QStringLiteral("PreviewActiveLine"));
    activeLine->setGeometry(textLeft, stripRect.top() + lineHeight, stripRect.right() - textLeft, lineHeight);
    // Needs the three buttons and the player already built, since UpdatePlayText asks the player
    // whether it plays.
    SetTexts();

    connect(playButton, &QToolButton::clicked, this, &CPreviewPanel::TogglePlay);
    // Original needs no panel logic: the player only repaints with or without the source beside
    // the result.
    connect(originalButton, &QToolButton::toggled, player, &CPreviewPlayer::SetShowOriginal);
    connect(asMadeButton, &QToolButton::toggled, this, &CPreviewPanel::ShowStillAsMade);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), window);
    connect(f5, &QShortcut::activated, this, &CPreviewPanel::TogglePlay);

    watch = new QTimer(this);
    watch->setInterval(kWatchIntervalMs);
    connect(watch, &QTimer::timeout, this, &CPreviewPanel::CheckForChanges);
    watch->start();
    settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(kSettleMs);
    connect(settle, &QTimer::timeout, this, &CPreviewPanel::StartEstimate);
}

CPreviewPanel::~CPreviewPanel()
{
    // Setting the flag makes the estimator's keep-going callback answer false so it can stop
    // early; the join then waits for the thread to end.
    if (cancelEstimate)
        cancelEstimate->store(true);
    if (estimator.joinable())
        estimator.join();
}

// Public so the window can call it again after a language change.
void CPreviewPanel::SetTexts()
{
    UpdatePlayText();
    originalButton->setText(tr("Original"));
    originalButton->setToolTip(tr("Show each picture as it is beside the result, with the same timing"));
    asMadeButton->setText(tr("As made"));
    asMadeButton->setToolTip(tr("Show the selected picture as it is beside the picture as it will be made: size, fit, "
                                "crop and the encoder's colours"));
}

void CPreviewPanel::SetSelectionSource(SelectionSource selectionSource)
{
    selection = std::move(selectionSource);
}

void CPreviewPanel::ShowStillAsMade(bool show)
{
    if (!show) {
        stillAsMade->Clear();
        stillAsMade->hide();
        return;
    }
    stillAsMade->show();
    stillAsMade->raise();
    // A playing or paused animation stays in front until the state changes.
    if (player->isVisible())
        player->raise();
    // CheckForChanges may already request the still, on a state or selection change; the flag
    // tells whether it did, so exactly one request follows.
    stillRequested = false;
    CheckForChanges();
    if (!stillRequested)
        RequestStillAsMade();
}

void CPreviewPanel::RequestStillAsMade()
{
    // Returns before touching stillRequested, so calls from CheckForChanges cost nothing while As
    // made is off.
    if (!asMadeButton->isChecked())
        return;
    stillRequested = true;
    if (state.entries.empty() || !state.settingsValid) {
        stillAsMade->Clear();
        return;
    }
    // A copy, so the stored state keeps matching what the source returns. With a limit and an
    // estimate that fits at level 60, the still is made at level 60 with no limit.
    MakeOptions options = state.options;
    // Under a size limit the make writes at the level the estimate found.
    if (options.quality.maxFileBytes > 0 && estimate.ok && estimate.fitsLimit) {
        options.quality.level = estimate.level;
        options.quality.maxFileBytes = 0;
    }
    stillAsMade->Request(state.entries, state.settings, options, selected);
}

void CPreviewPanel::UpdatePlayText()
{
    playButton->setText(player->IsPlaying() ? tr("Pause") : tr("Play"));
    playButton->setToolTip(tr("Play the animation in the preview as it will be made (F5)"));
}

void CPreviewPanel::TogglePlay()
{
    if (player->IsPlaying()) {
        player->Pause();
    } else if (player->HasAnimation()) {
        player->Resume();
    } else {
        // Reads the state first so the play uses the fields as they are now, not as of the last
        // tick up to 150 ms ago.
        CheckForChanges();
        if (state.entries.empty() || !state.settingsValid)
            return;
        player->Play(state.entries, state.settings, state.options);
        player->show();
        player->raise();
    }
    UpdatePlayText();
}

void CPreviewPanel::CheckForChanges()
{
    AnimationState now = source();
    // Without a selection source the selection stays -1 and never counts as changed.
    const int selectedNow = selection ? selection() : -1;
    const bool selectionChanged = selectedNow != selected;
    selected = selectedNow;
    // The defaulted operator== compares every field, the whole entry list included.
    if (haveState && now == state) {
        if (selectionChanged)
            RequestStillAsMade();
        return;
    }
    state = std::move(now);
    haveState = true;
    // Tags results: an estimate started under an earlier generation is dropped when it returns.
    ++generation;
    if (cancelEstimate)
        cancelEstimate->store(true);
    if (player->HasAnimation()) {
        // Playing goes on with the new state; a paused or emptied animation gives the preview back.
        const bool wasPlaying = player->IsPlaying();
        player->Stop();
        player->hide();
        if (wasPlaying && !state.entries.empty() && state.settingsValid) {
            player->Play(state.entries, state.settings, state.options);
            player->show();
            player->raise();
        }
        UpdatePlayText();
    }
    RequestStillAsMade();
    // An empty list clears the size line and resets the estimate, so the active line shows the
    // options without a limit level.
    if (state.entries.empty()) {
        estimate = SizeEstimate{};
        sizeLine->clear();
        activeLine->setText(ActiveOptionsText(state.options, estimate));
        settle->stop();
        return;
    }
    // Invalid settings leave the active line as it was and wait for valid fields.
    if (!state.settingsValid) {
        sizeLine->setText(tr("The size is estimated once the display time and size are valid"));
        settle->stop();
        return;
    }
    // start() on a running timer restarts it, which gives the settle delay its meaning.
    settle->start();
}

void CPreviewPanel::StartEstimate()
{
    // One estimator at a time; the wish is kept and EstimateFinished starts the next run.
    if (estimating) {
        estimateWanted = true;
        return;
    }
    // A std::thread that is still joinable must be joined before it is assigned again, or the
    // program terminates.
    if (estimator.joinable())
        estimator.join();
    if (state.entries.empty() || !state.settingsValid)
        return;
    estimating = true;
    // A fresh flag per run, so the cancel set on the earlier run in CheckForChanges is not
    // inherited.
    cancelEstimate = std::make_shared<std::atomic<bool>>(false);
    // The worker gets a copy of the state and the generation, so it never reads members the Qt
    // thread keeps changing.
    estimator = std::thread([this, cancel = cancelEstimate, run = generation, input = state] {
        const SizeEstimate result = EstimateAnimationSize(input.entries, input.settings, input.options,
                                                          [cancel] { return !cancel->load(); });
        const FrameSequence sequence = ShapeFrameSequence(input.entries, input.settings, input.options.shape);
        // Raised when any frame of the shaped sequence has a delay under 2 hundredths, the case
        // the note on the active line explains.
        const bool raised = std::any_of(sequence.frames.begin(), sequence.frames.end(),
                                        [](const SequenceFrame& frame) { return frame.delay < 2; });
        // Queued, so EstimateFinished runs on this object's thread, where the labels may be
        // touched.
        QMetaObject::invokeMethod(this, [this, run, result, raised] { EstimateFinished(run, result, raised); },
                                  Qt::QueuedConnection);
    });
}

void CPreviewPanel::EstimateFinished(int run, const SizeEstimate& result, bool raised)
{
    estimating = false;
    if (estimator.joinable())
        estimator.join();
    // A result from generation 2 that returns after a change to 3 is stale; it is dropped and a
    // new estimate is asked for on the current state.
    if (run == generation && !result.cancelled) {
        estimate = result;
        raisedDelays = raised;
        ShowEstimateLines();
        // Under a size limit the still as made uses the level the estimate found, so it is asked
        // for again.
        if (state.options.quality.maxFileBytes > 0)
            RequestStillAsMade();
        emit EstimateShown();
    } else {
        estimateWanted = true;
    }
    if (estimateWanted) {
        estimateWanted = false;
        StartEstimate();
    }
}

void CPreviewPanel::ShowEstimateLines()
{
    if (estimate.ok) {
        sizeLine->setText(SizeText(estimate));
    } else {
        const QString path = QString::fromStdString(estimate.failedPath);
        const QString reason = QString::fromStdString(estimate.reason);
        // The failing file is named only when the estimate reports one.
        sizeLine->setText(path.isEmpty() ? tr("No estimate: %1").arg(reason) : tr("No estimate: %1: %2").arg(path, reason));
    }
    QString active = ActiveOptionsText(state.options, estimate);
    if (raisedDelays)
        active = active.isEmpty() ? RaisedDelaysNote() : active + Separator() + RaisedDelaysNote();
    activeLine->setText(active);
}

void CPreviewPanel::ShowWrittenSize(qint64 bytes)
{
    // Grouped as the locale writes numbers, for example 1234567 as "1,234,567" in English.
    sizeLine->setText(tr("%1 bytes written").arg(QLocale().toString(bytes)));
}

QString CPreviewPanel::SizeText(const SizeEstimate& estimate)
{
    // Hundredths to seconds with one decimal: 480 becomes "4.8".
    const QString seconds = QLocale().toString(static_cast<double>(estimate.durationCs) / 100.0, 'f', 1);
    return tr("About %1, %2 frames, %3 s").arg(DataSize(estimate.bytes)).arg(estimate.frames).arg(seconds);
}

QString CPreviewPanel::RaisedDelaysNote()
{
    return tr("times under 0.02 s play as 0.1 s, as browsers play them");
}

QString CPreviewPanel::CropPart(const CropSpec& crop)
{
    // No digit grouping: the comma between the offsets would be read as one.
    const bool percent = crop.unit == CropSpec::Unit::Percent;
    const auto number = [percent](double value) {
        // Pixel values are rounded to whole numbers.
        if (!percent)
            return QString::number(std::llround(value));
        // Trailing zeros and a bare point go: 12.5 gives "12.500000", then "12.5%"; 50 gives
        // "50.", then "50%".
        QString text = QString::number(value, 'f', 6);
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text + QLatin1Char('%');
    };
    return tr("crop %1\u00d7%2 at %3,%4").arg(number(crop.width), number(crop.height), number(crop.x), number(crop.y));
}

QString CPreviewPanel::ActiveOptionsText(const MakeOptions& options, const SizeEstimate& estimate)
{
    QStringList parts;
    if (options.quality.maxFileBytes > 0) {
        const QString limit = DataSize(options.quality.maxFileBytes);
        // Without a usable estimate only the limit is shown; otherwise the level it leads to, or
        // that even level 1 overshoots.
        if (!estimate.ok)
            parts << tr("size limit %1").arg(limit);
        else if (estimate.fitsLimit)
            parts << tr("size limit %1: quality %2").arg(limit).arg(estimate.level);
        else
            parts << tr("size limit %1: even quality 1 is expected to be larger").arg(limit);
    } else if (options.quality.level > 0) {
        parts << tr("quality %1").arg(options.quality.level);
    }
    if (options.shape.crop.IsSet())
        parts << CropPart(options.shape.crop);
    // The background shows as six zero-padded hex digits, so 255 reads "#0000ff".
    if (options.fit == FitMode::Contain)
        parts << tr("fit: contain, background #%1").arg(options.background, 6, 16, QLatin1Char('0'));
    else if (options.fit == FitMode::Cover)
        parts << tr("fit: cover");
    if (options.shape.order == ShapeOptions::Order::Reverse)
        parts << tr("reverse");
    else if (options.shape.order == ShapeOptions::Order::PingPong)
        parts << tr("ping-pong");
    // Looping for ever is the default; any other count is easy to forget from an earlier run.
    if (options.plays == 1)
        parts << tr("plays once");
    else if (options.plays > 1)
        parts << tr("plays %1 times").arg(options.plays);
    // Up to four significant digits in the locale's form, so 1.5 reads "1.5".
    if (options.shape.speed != 1.0)
        parts << tr("speed %1\u00d7").arg(QLocale().toString(options.shape.speed, 'g', 4));
    if (options.shape.step > 1)
        parts << tr("step %1").arg(options.shape.step);
    // Empty when every option is at its default, which ShowEstimateLines relies on to place the
    // note without a separator.
    return parts.join(Separator());
}
