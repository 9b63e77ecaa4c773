/*
 * Gives the words and sentences for unusable pictures, and checks added pictures off the window's
 * thread. Start makes one batch per add and maps CheckPicture over its entries with QtConcurrent.
 * Each watcher's finished signal calls BatchFinished, which collects the results in order, drops
 * the batch and calls done. Finish runs a local event loop in 50 ms slices until no batch is left
 * or the progress box is cancelled. Batches are kept in a std::list, so erasing one leaves the
 * others, and the entries their mappings read, in place.
 */
#include "ui/UnusablePictures.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

namespace {

QString Translated(const char* text)
{
    return QCoreApplication::translate("CUnusablePictures", text);
}

}  // namespace

QString UnusableWord(PictureProblem problem)
{
    switch (problem) {
    case PictureProblem::None:
        break;
    case PictureProblem::CannotOpen:
        return Translated("cannot open");
    case PictureProblem::NotAPicture:
        return Translated("not a picture");
    case PictureProblem::TooBig:
        return Translated("too big");
    case PictureProblem::Damaged:
        return Translated("damaged");
    }
    return {};
}

QString UnusableReason(const PictureCheck& check, DialogLanguage language)
{
    QString sentence;
    switch (check.problem) {
    case PictureProblem::None:
        return {};
    case PictureProblem::CannotOpen:
        sentence = Translated("the file cannot be opened");
        break;
    case PictureProblem::NotAPicture:
        sentence = Translated("not a picture of a type Brelvon reads");
        break;
    case PictureProblem::TooBig:
        sentence = Translated("the picture is too big to be read");
        break;
    case PictureProblem::Damaged:
        sentence = Translated("the picture is damaged");
        break;
    }
    // The decoder's text is added only for English, and only when there is some, e.g. "the picture
    // is damaged (reason)".
    if (language != DialogLanguage::English || check.reason.empty()) return sentence;
    return QStringLiteral("%1 (%2)").arg(sentence, QString::fromStdString(check.reason));
}

CBackgroundPictureChecks::CBackgroundPictureChecks(BatchDone done) : done(std::move(done)) {}

CBackgroundPictureChecks::~CBackgroundPictureChecks()
{
    for (Batch& batch : batches) {
        // Disconnected first, so a batch ending now cannot call BatchFinished on this object as it
        // is destroyed; all batches are cancelled before any is waited on, so they stop together.
        batch.watcher->disconnect();
        batch.watcher->cancel();
    }
    for (Batch& batch : batches) batch.watcher->waitForFinished();
}

void CBackgroundPictureChecks::Start(std::vector<ImageEntry> entries)
{
    if (entries.empty()) return;
    Batch& batch = batches.emplace_back();
    batch.entries = std::move(entries);
    batch.watcher = std::make_unique<QFutureWatcher<PictureCheck>>();
    QFutureWatcher<PictureCheck>* watcher = batch.watcher.get();
    QObject::connect(watcher, &QFutureWatcher<PictureCheck>::finished, watcher, [this, watcher] { BatchFinished(watcher); });
    watcher->setFuture(QtConcurrent::mapped(batch.entries, CheckPicture));
}

void CBackgroundPictureChecks::BatchFinished(QFutureWatcher<PictureCheck>* watcher)
{
    const auto batch = std::find_if(batches.begin(), batches.end(),
                                    [watcher](const Batch& candidate) { return candidate.watcher.get() == watcher; });
    // A watcher whose batch was already handed over is ignored.
    if (batch == batches.end()) return;
    const std::vector<ImageEntry> entries = std::move(batch->entries);
    std::vector<PictureCheck> checks(entries.size());
    const QFuture<PictureCheck> future = watcher->future();
    for (size_t i = 0; i < entries.size(); ++i) {
        // A cancelled mapping may lack some results; those places keep a default PictureCheck.
        if (future.isResultReadyAt(static_cast<int>(i))) checks[i] = future.resultAt(static_cast<int>(i));
    }
    // The watcher is still inside its own signal.
    batch->watcher.release()->deleteLater();
    // The batch is erased before done runs, so Pending called inside done counts only the other
    // batches.
    batches.erase(batch);
    done(entries, checks);
}

bool CBackgroundPictureChecks::Finish(QProgressDialog& progress)
{
    if (batches.empty()) return true;
    const auto counts = [this] {
        int total = 0, read = 0;
        for (const Batch& batch : batches) {
            total += static_cast<int>(batch.entries.size());
            // progressValue is the number of that batch's pictures read so far.
            read += batch.watcher->progressValue();
        }
        return std::make_pair(total, read);
    };
    progress.setRange(0, counts().first);
    progress.setValue(0);
    progress.setLabelText(Translated("Reading the pictures..."));
    QEventLoop loop;
    while (!batches.empty() && !progress.wasCanceled()) {
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        // Until the modal box shows, the window beneath must not take clicks or keys.
        loop.exec(progress.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        if (!batches.empty()) {
            // The totals are recomputed on each slice from the batches still pending, because
            // finished batches have left the list.
            const auto [total, read] = counts();
            progress.setMaximum(total);
            progress.setValue(read);
        }
    }
    // False when cancelled while batches are still running; they go on and are handed over as they
    // finish.
    return batches.empty();
}
