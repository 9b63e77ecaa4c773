// Video clips in the window: each is one entry, probed when it is added (off the window's thread),
// its range chosen in the import dialog and changed there again on a double click.
#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QImage>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "frames/ClipEntries.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/ClipImportDlg.h"
#include "ui/LoomwickDlg.h"
#include "ui/Resources.h"
#include "video/ClipReader.h"
#include "video/ClipStill.h"

namespace {

// Texts under the translation context CWindowClips.
QString Tr(const char* text)
{
    return QCoreApplication::translate("CWindowClips", text);
}

std::string LocalPath(const QString& path)
{
    // The path in the local file name encoding, the form that keys clipProbes and that FullPath
    // gives.
    return QFile::encodeName(path).toStdString();
}

bool AskInImportDialog(QWidget* owner, const QString& path, const ClipProbe& probe, ClipRange& range)
{
    CClipImportDlg dialog(path, probe, range, owner);
    // A rejected dialog leaves range as it was and gives false.
    if (dialog.exec() != QDialog::Accepted) return false;
    range = dialog.Range();
    return true;
}

// Runs `work` on a pool thread while the window keeps drawing; a cancel in `progress` (when given)
// sets `stop`, which the work watches.
template <typename Work>
auto WhileEventsRun(Work work, QProgressDialog* progress, const std::shared_ptr<std::atomic<bool>>& stop)
{
    auto running = QtConcurrent::run(std::move(work));
    // Waits until the work ends, even after a cancel: the work itself must notice stop, and its
    // result is returned either way.
    while (!running.isFinished()) {
        const bool shown = progress != nullptr && progress->isVisible();
        // Until a modal box shows, the window itself must not take clicks or keys.
        QCoreApplication::processEvents(shown ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 20);
        // The flag is held through a shared pointer, so the work on the pool thread keeps it alive
        // and sees this store.
        if (progress != nullptr && progress->wasCanceled()) *stop = true;
        QThread::msleep(10);
    }
    return running.result();
}

}  // namespace

void CLoomwickDlg::SetClipImporter(ClipImporter importer)
{
    clipImporter = std::move(importer);
}

QString CLoomwickDlg::ClipBadgeText(const ImageEntry& entry) const
{
    // Probes are known only for clips added or edited in this window; other entries show no badge.
    const auto probe = clipProbes.find(entry.FullPath());
    if (!entry.clip || probe == clipProbes.end()) return {};
    ClipPlan plan;
    std::string reason;
    // Shows "?" when the range cannot be planned against the probe.
    if (!PlanClip(probe->second, *entry.clip, plan, reason)) return QStringLiteral("?");
    return QString::fromStdString(ClockText(plan.length, 1));
}

bool CLoomwickDlg::AddClipPath(const QString& path, const ClipRange* listed, QProgressDialog& progress,
                               QStringList& skipped, QString& missingPrograms)
{
    const std::string local = LocalPath(path);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const ClipFileCheck check = WhileEventsRun(
        [local, stop] { return CheckClipFile(local, [stop] { return stop->load(); }); }, &progress, stop);
    // Cancelled while checking: false tells the caller to stop adding, and every other outcome
    // gives true, even when the file is skipped.
    if (*stop) return false;
    const QString shown = QDir::toNativeSeparators(path);
    switch (check.kind) {
    case ClipFileKind::NotAClip:
        skipped << QStringLiteral("%1: %2").arg(shown, QString::fromLatin1(kNotAnImageName));
        return true;
    case ClipFileKind::ProgramMissing:
        // A file with a video file ending is listed as a clip that needs the programs, one line
        // each for ReportMissingClipPrograms; any other file is reported as not an image.
        if (HasVideoFileEnding(local)) {
            missingPrograms += QStringLiteral("\n") + shown;
        } else {
            skipped << QStringLiteral("%1: %2").arg(shown, QString::fromLatin1(kNotAnImageName));
        }
        return true;
    case ClipFileKind::Unusable:
        skipped << QStringLiteral("%1: %2").arg(shown, QString::fromStdString(check.reason));
        return true;
    case ClipFileKind::Clip:
        break;
    }
    // The probe is stored before the range is asked for, so a later edit or badge does not probe
    // again.
    clipProbes[local] = check.probe;
    ClipRange range = listed ? *listed : ClipRange{};
    // A listed range is used as given; otherwise the importer, or the import dialog when none is
    // set, chooses it, and a cancel skips the clip without an error.
    if (!listed && !(clipImporter ? clipImporter : AskInImportDialog)(this, path, check.probe, range)) return true;
    // Set on each added clip, so the list can show each clip's length.
    listView->SetClipBadgeText([this](const ImageEntry& entry) { return ClipBadgeText(entry); });
    frames.Append(ClipEntryFor(local, range));
    return true;
}

void CLoomwickDlg::ReportMissingClipPrograms(const QString& clips)
{
    if (clips.isEmpty()) return;
    // Each path in clips starts with a newline, so after the added newline the list stands one
    // blank line below the sentence.
    QMessageBox::warning(this, ApplicationTitle(),
                         Tr("Video clips are read by the programs ffmpeg and ffprobe, which are not installed. "
                            "Install the Debian package \"%1\" (sudo apt install %1) and add the clips again:")
                                 .arg(QString::fromLatin1(kClipProgramsPackage)) +
                             QStringLiteral("\n") + clips);
}

void CLoomwickDlg::EditClipEntry(int position)
{
    // Ignored while busy, and for a position that does not hold a clip.
    if (busy || position < 0 || position >= frames.Count() || !frames.At(position).clip) return;
    // The clip is selected and previewed before the dialog opens, so the preview shows the entry
    // being edited.
    if (frames.SelectEntry(position)) {
        listView->ShowSelection(position);
        DrawPreview();
    }
    const std::string local = frames.FullPath(position);
    const QString path = QFile::decodeName(QByteArray::fromStdString(local));
    auto known = clipProbes.find(local);
    if (known == clipProbes.end()) {
        auto stop = std::make_shared<std::atomic<bool>>(false);
        // Without a progress box there is no cancel, and user input stays shut out until the probe
        // ends.
        const ClipFileCheck check = WhileEventsRun(
            [local, stop] { return CheckClipFile(local, [stop] { return stop->load(); }); }, nullptr, stop);
        if (check.kind != ClipFileKind::Clip) {
            QMessageBox::warning(this, ApplicationTitle(),
                                 Tr("The clip %1 cannot be read:\n\n%2")
                                     .arg(QDir::toNativeSeparators(path),
                                          check.reason.empty() ? Tr("it holds no moving pictures")
                                                               : QString::fromStdString(check.reason)));
            return;
        }
        known = clipProbes.emplace(local, check.probe).first;
    }
    ClipRange range = *frames.At(position).clip;
    if (!(clipImporter ? clipImporter : AskInImportDialog)(this, path, known->second, range)) return;
    // A copy taken before the change, for RecordChange; nothing is recorded when the range is
    // unchanged or SetClipRange refuses it.
    FrameList before = frames;
    if (range == *frames.At(position).clip || !frames.SetClipRange(position, range)) return;
    RecordChange(std::move(before));
    listView->SetClipBadgeText([this](const ImageEntry& entry) { return ClipBadgeText(entry); });
    ShowChangedList({position});
}

void CLoomwickDlg::DrawClipPreview(int position)
{
    const ImageEntry& entry = frames.At(position);
    const std::string local = entry.FullPath();
    const ClipMicroseconds from = entry.clip->from;
    const auto known = clipProbes.find(local);
    const std::optional<ClipProbe> probe =
        known == clipProbes.end() ? std::nullopt : std::optional<ClipProbe>(known->second);
    // The picture selected before must not stand for the clip while its frame is read.
    preview->Clear();
    const QSize box = preview->Canvas().size();
    // Each preview raises the shared counter; an older read notices the change through its stop
    // check and ends early, and its result is dropped.
    const int generation = ++*clipPreviewGeneration;
    // The worker gets the shared counter itself, so it can see newer previews started by this
    // window after it began.
    const auto current = clipPreviewGeneration;
    struct ReadStill {
        QImage image;
        QSize shownSize;
    };
    // The watcher goes with the window; the read itself only touches what it was given.
    auto* watcher = new QFutureWatcher<ReadStill>(this);
    connect(watcher, &QFutureWatcher<ReadStill>::finished, this, [this, watcher, position, local, from, generation] {
        watcher->deleteLater();
        const ReadStill read = watcher->result();
        if (generation != *clipPreviewGeneration || read.image.isNull()) return;
        const int selected = frames.CurrentIndex();
        // The still is drawn only while the same clip, at the same start, is still the selected
        // entry.
        if (selected != position || selected >= frames.Count() || !frames.At(selected).clip ||
            frames.FullPath(selected) != local || frames.At(selected).clip->from != from)
            return;
        preview->DrawImage(read.image, read.shownSize);
    });
    watcher->setFuture(QtConcurrent::run([local, from, probe, box, generation, current]() -> ReadStill {
        const auto stop = [generation, current] { return *current != generation; };
        ClipProbe clipProbe;
        ClipFailure failure;
        if (probe) {
            clipProbe = *probe;
        } else if (!ProbeClip(local, clipProbe, failure, stop)) {
            return {};
        }
        ClipStill still;
        if (!ReadClipStill(local, clipProbe, from, box.width(), box.height(), still, failure, stop)) return {};
        // still is local to the worker, so the image wraps its bytes only until copy makes its
        // own.
        QImage image(still.rgb.data(), still.width, still.height, still.width * 3, QImage::Format_RGB888);
        // The clip's display size goes with the image to DrawImage.
        return {image.copy(), QSize(clipProbe.DisplayWidth(), clipProbe.DisplayHeight())};
    }));
}
