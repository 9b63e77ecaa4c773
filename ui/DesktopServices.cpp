/*
 * Builds the filters of the open and save dialogs and hands them to Qt's file dialogs, and opens
 * documents through the desktop. A filter starts as a "text|patterns|...|" string, has its type
 * names translated by TranslatedFilter, and is turned by QtNameFilters into the "Text (*.a *.b)"
 * list that QFileDialog takes. CFileDialogChooser builds its dialogs from such lists, and
 * CDesktopOpener hands a local path to the desktop as a file URL.
 */
#include "ui/DesktopServices.h"

#include "frames/ClipEntries.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

const char* const kImageFilesFilter =
    "Image file (*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.tif;*.tiff;*.png)|*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.tif;*.tiff;*.png|"
    "all Files (*.*)|*.*||";
const char* const kAnimationFileFilter =
    "GIF animited File|*.gif|Animated WebP|*.webp|Animated PNG|*.png;*.apng|MP4 video|*.mp4|WebM video|*.webm|";

namespace {

// The type names of the filters above, for the translation tools: the filters are translated
// name by name (TranslatedFilter), and the names must match these exactly.
[[maybe_unused]] const char* const kFilterTypeNames[] = {
    QT_TRANSLATE_NOOP("CFileFilters", "Image file"),   QT_TRANSLATE_NOOP("CFileFilters", "all Files"),
    QT_TRANSLATE_NOOP("CFileFilters", "GIF animited File"), QT_TRANSLATE_NOOP("CFileFilters", "Animated WebP"),
    QT_TRANSLATE_NOOP("CFileFilters", "Animated PNG"), QT_TRANSLATE_NOOP("CFileFilters", "MP4 video"),
    QT_TRANSLATE_NOOP("CFileFilters", "WebM video"),
};

}  // namespace

// Even items of the split are texts and odd items their patterns. "Image file (*.bmp)|*.bmp|"
// splits into three items, so only the text at 0 is visited and the trailing empty item is left as
// it is.
QString TranslatedFilter(const QString& filter)
{
    QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString& text = parts[i];
        // A name that shows its patterns keeps them as they are; only the words are translated.
        const qsizetype shown = text.indexOf(QStringLiteral(" ("));
        const QString name = shown < 0 ? text : text.left(shown);
        // mid(name.size()) keeps the " (...)" part, or nothing when the text shows no patterns, so
        // only the words change.
        text = QCoreApplication::translate("CFileFilters", name.toUtf8().constData()) + text.mid(name.size());
    }
    return parts.join(QLatin1Char('|'));
}

QString AnimationFileFilter()
{
    return TranslatedFilter(QString::fromLatin1(kAnimationFileFilter));
}

// The result lists four types in order: pictures and clips together, image files, video clips,
// then all files. The video clip type sits before "all Files" because the image filter is cut in
// two at that name.
QString AddFilesFilter()
{
    QStringList clipPatterns;
    // Each video ending gets a leading "*" to form a pattern; the patterns are joined with ';' as
    // the pipe form wants.
    for (const std::string& ending : VideoFileEndings()) clipPatterns << QStringLiteral("*") + QString::fromStdString(ending);
    const QString clips = clipPatterns.join(QLatin1Char(';'));
    const QString pictures = QStringLiteral("*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.tif;*.tiff;*.png");
    const QString images = QString::fromLatin1(kImageFilesFilter);
    const qsizetype allFiles = images.indexOf(QStringLiteral("all Files"));
    return QCoreApplication::translate("CWindowClips", "Pictures and video clips") + QStringLiteral("|%1;%2|").arg(pictures, clips) +
           TranslatedFilter(images.left(allFiles)) +
           QCoreApplication::translate("CWindowClips", "Video clip") + QStringLiteral("|%1|").arg(clips) +
           TranslatedFilter(images.mid(allFiles));
}

// Returns false when the desktop cannot open the URL.
bool CDesktopOpener::Open(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QStringList CFileDialogChooser::ChooseFilesToOpen(QWidget* owner, const QString& filter)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFiles lets several files be picked, but only ones that exist.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(QtNameFilters(filter));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString CFileDialogChooser::ChooseFileToSave(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                                             const QString& proposedPath)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(QtNameFilters(filter));
    dialog.setDefaultSuffix(defaultSuffix);
    // A name typed without an extension takes the chosen type's, which picks the file's format.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
        static const QRegularExpression firstPattern(QStringLiteral("\\*\\.(\\w+)"));
        const QRegularExpressionMatch match = firstPattern.match(chosen);
        if (match.hasMatch()) dialog.setDefaultSuffix(match.captured(1));
    });
    // Turning DontConfirmOverwrite off makes the dialog ask before an existing file is replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // The proposed path is split into its folder, which the dialog opens at, and its name, which
    // fills the name field.
    if (!proposedPath.isEmpty()) {
        const QFileInfo proposed(proposedPath);
        dialog.setDirectory(proposed.absolutePath());
        dialog.selectFile(proposed.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        // "All (*.*)|*.*||" splits into "All (*.*)", "*.*", "" and "", so the last pair has an
        // empty text and ends the list. A filter ending in a single '|' ends when the pairs run
        // out.
        if (text.isEmpty()) break;  // the closing "||"
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // Qt's "*" also matches names without a dot, which "*.*" would miss.
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        // A text that already shows its patterns in parentheses gets them in Qt's form instead.
        static const QRegularExpression shownPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        // Removing the shown "(...)" keeps the patterns from appearing twice once Qt's own
        // parentheses are added.
        text.remove(shownPatterns);
        result << QStringLiteral("%1 (%2)").arg(text, patterns.join(QLatin1Char(' ')));
    }
    return result;
}
