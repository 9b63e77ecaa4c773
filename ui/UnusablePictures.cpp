#include "ui/UnusablePictures.h"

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
    if (language != DialogLanguage::English || check.reason.empty()) return sentence;
    return QStringLiteral("%1 (%2)").arg(sentence, QString::fromStdString(check.reason));
}

std::vector<std::optional<PictureCheck>> CheckPicturesUnder(QProgressDialog& progress,
                                                            const std::vector<ImageEntry>& entries)
{
    std::vector<std::optional<PictureCheck>> checks(entries.size());
    if (entries.empty()) return checks;
    progress.setRange(0, static_cast<int>(entries.size()));
    progress.setValue(0);
    progress.setLabelText(Translated("Reading the pictures..."));

    QFutureWatcher<PictureCheck> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<PictureCheck>::finished, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QFutureWatcher<PictureCheck>::progressValueChanged, &progress,
                     &QProgressDialog::setValue);
    const auto cancel = QObject::connect(&progress, &QProgressDialog::canceled, &watcher,
                                         [&watcher] { watcher.cancel(); });
    watcher.setFuture(QtConcurrent::mapped(entries, CheckPicture));
    // Until the modal box shows, the window beneath must not take clicks or keys.
    while (!watcher.isFinished()) {
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(progress.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    QObject::disconnect(cancel);
    watcher.waitForFinished();
    const QFuture<PictureCheck> future = watcher.future();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (future.isResultReadyAt(static_cast<int>(i))) checks[i] = future.resultAt(static_cast<int>(i));
    }
    return checks;
}
