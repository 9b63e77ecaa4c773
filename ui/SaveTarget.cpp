// The make's save box: where it opens and the name it proposes.

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "frames/ProposedName.h"
#include "ui/LoomwickDlg.h"

const char* const CLoomwickDlg::kSaveFolderKey = "make/saveFolder";

QString CLoomwickDlg::ProposedTargetPath()
{
    // With no frames there is no proposal, and the caller gets an empty path.
    if (frames.Count() == 0) return {};
    const ImageEntry& first = frames.At(0);
    std::unique_ptr<QSettings> store(NewSettingsStore());
    QString folder = store->value(QLatin1String(kSaveFolderKey)).toString();
    // The remembered folder is used only while it still exists as a folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        const std::string& frameFolder = tempFiles.HasFolder() ? tempFiles.Folder() : std::string();
        // A prefix test: when the first frame lies under the window's frame folder, the current
        // directory is proposed instead of that folder.
        const bool inFrameFolder =
            !frameFolder.empty() && first.folder.compare(0, frameFolder.size(), frameFolder) == 0;
        folder = inFrameFolder ? QDir::currentPath() : QFile::decodeName(QByteArray::fromStdString(first.folder));
    }
    const QString name = QFile::decodeName(QByteArray::fromStdString(ProposedAnimationName(first, "gif")));
    return QDir(folder).filePath(name);
}

void CLoomwickDlg::RememberTargetFolder(const QString& target)
{
    std::unique_ptr<QSettings> store(NewSettingsStore());
    // Only the folder is kept, as an absolute path; the file name is proposed afresh each time
    // from the first frame.
    store->setValue(QLatin1String(kSaveFolderKey), QFileInfo(target).absolutePath());
}
