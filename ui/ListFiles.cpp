// Saving the frame list as the file the CLI reads with --frames-from, and opening such a file.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>

#include "frames/FrameListFile.h"
#include "imaging/PathParts.h"
#include "pipeline/OptionTexts.h"
#include "pipeline/ShapeListOptions.h"
#include "ui/CropOverlay.h"
#include "ui/DesktopServices.h"
#include "ui/LoomwickDlg.h"
#include "ui/Resources.h"

namespace {

// Translates under the "CListFiles" context. The optional n is handed to translate, so a text with
// %n takes the plural form for that count; the default -1 gives no count.
QString Tr(const char* text, int n = -1)
{
    return QCoreApplication::translate("CListFiles", text, nullptr, n);
}

// A list names files, so even a very long one is a few megabytes; a bigger file is something else.
constexpr qint64 kLargestListBytes = 64 * 1024 * 1024;

// The same filter serves both SaveList and OpenList, so the save and open boxes offer the same
// file type.
QString ListFilter()
{
    return Tr("Frame list") + QStringLiteral(" (*.txt)|*.txt|");
}

// Converts a path to the local 8-bit file-name encoding that QFile uses, so the std::string paths
// given to the frame-list code name the same file. DisplayPath reverses it and adds native
// separators for messages.
std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString DisplayPath(const std::string& path)
{
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(path)));
}

// Keeps only the low 24 bits and writes them as six zero-padded hex digits. For example,
// 0xFF00A0B0 masks to 0x00A0B0, which gives "00a0b0" and then "#00A0B0".
QString ColourText(uint32_t colour)
{
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// The comparison ignores case, so "Frames.TXT" counts as a list. AddPaths relies on this test to
// send dropped and command-line paths either to OpenListFile or to the picture adder.
bool CLoomwickDlg::IsListFileName(const QString& path)
{
    return path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

// The checks run in a fixed order: busy, an empty list, then the fields. Only then is a target
// asked for, so an invalid field stops the save before any file box appears.
void CLoomwickDlg::SaveList()
{
    if (busy) return;
    if (frames.Count() == 0) {
        QMessageBox::warning(this, ApplicationTitle(), tr("Please add image files to list"));
        return;
    }
    // ReadBack shows its own warning and selects the failing field, so this function only returns.
    if (!ReadBack()) return;
    const QString target = chooser->ChooseFileToSave(this, ListFilter(), QStringLiteral("txt"));
    if (target.isEmpty()) return;

    // WriteBackSettings turns the settings just read back into field texts. Index 0 is the display
    // time, 1 the width and 2 the height, the same order FieldTexts and ShowFieldTexts use.
    const SettingTexts texts = WriteBackSettings(settings);
    std::vector<ListOption> options{{"display-time", texts[0]}, {"width", texts[1]}, {"height", texts[2]},
                                    {"fit", FitText(makeOptions.fit)},
                                    {"background", ColourText(makeOptions.background).toStdString()}};
    // Quality and max-size are written only when set above zero. A list saved with neither leaves
    // the current values alone when it is opened again.
    if (makeOptions.quality.level > 0) options.push_back({"quality", std::to_string(makeOptions.quality.level)});
    if (makeOptions.quality.maxFileBytes > 0)
        options.push_back({"max-size", ByteSizeText(makeOptions.quality.maxFileBytes)});
    for (ListOption& shape : ShapeListOptions(makeOptions)) options.push_back(std::move(shape));
    // The folder of the list's absolute path goes to the writer. OpenListFile derives the folder
    // the same way for the parser, so writer and parser get the same folder for the same file.
    const std::string listFolder = SplitPath(LocalPath(QFileInfo(target).absoluteFilePath())).folder;
    const FrameListText list = WriteFrameListText(frames.Entries(), listFolder, options);
    const QString cannotSave = Tr("The list %1 could not be saved.").arg(QDir::toNativeSeparators(target));
    // On failure, failedPath and reason name the entry that could not be written. Nothing has been
    // written to disk yet at this point.
    if (!list.ok) {
        QMessageBox::warning(this, ApplicationTitle(),
                             cannotSave + QStringLiteral("\n\n%1: %2").arg(DisplayPath(list.failedPath),
                                                                           QString::fromStdString(list.reason)));
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open,
    // a short write or a failed commit therefore leaves any existing list as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(list.text.data(), static_cast<qint64>(list.text.size())) != static_cast<qint64>(list.text.size()) ||
        !file.commit()) {
        QMessageBox::warning(this, ApplicationTitle(), cannotSave + QStringLiteral("\n\n") + file.errorString());
        return;
    }
    // The frames of an added GIF live in a private folder that goes when the window closes.
    int passing = 0;
    // Entries count by prefix: an entry whose folder begins with the private folder's path, for
    // example "/tmp/x/a" under "/tmp/x", is counted. Those entries are still saved; the message
    // only warns.
    if (tempFiles.HasFolder()) {
        const std::string& privateFolder = tempFiles.Folder();
        for (const ImageEntry& entry : frames.Entries()) {
            if (entry.folder.compare(0, privateFolder.size(), privateFolder) == 0) ++passing;
        }
    }
    if (passing > 0) {
        QMessageBox::information(
            this, ApplicationTitle(),
            Tr("The list was saved, but %n of its pictures are frames of animated GIFs that exist only while "
               "this window is open. Add the GIF files themselves to a list that is to be opened later.",
               passing));
    }
}

// Each chosen list is opened in turn, and each one reports its own problems.
void CLoomwickDlg::OpenList()
{
    if (busy) return;
    const QStringList paths = chooser->ChooseFilesToOpen(this, ListFilter());
    for (const QString& path : paths) OpenListFile(path);
}

// The steps run in order: open, size check, read, parse, apply options, then add files. A parse
// failure rejects the whole list before any option changes. Once the parse succeeds, the options
// are applied even if every listed file is missing.
void CLoomwickDlg::OpenListFile(const QString& path)
{
    if (busy) return;
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, ApplicationTitle(),
                             Tr("The list %1 could not be opened.\n\n%2").arg(shown, file.errorString()));
        return;
    }
    // The size is checked before reading so an oversized file gets a clear message instead of a
    // partial parse.
    if (file.size() > kLargestListBytes) {
        QMessageBox::warning(this, ApplicationTitle(),
                             Tr("The list %1 could not be opened.\n\n%2")
                                 .arg(shown, Tr("It is larger than %1 MiB, too large for a frame list.")
                                                 .arg(kLargestListBytes / (1024 * 1024))));
        return;
    }
    // The read is capped at the same limit, in case the file grew after the size check.
    const QByteArray bytes = file.read(kLargestListBytes);
    const std::string listFolder = SplitPath(LocalPath(QFileInfo(path).absoluteFilePath())).folder;
    const FrameListParse parse =
        ParseFrameListFile(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), listFolder);
    if (!parse.ok) {
        QMessageBox::warning(this, ApplicationTitle(),
                             Tr("The list %1 could not be read.\n\nLine %2: %3")
                                 .arg(shown)
                                 .arg(parse.failedLine)
                                 .arg(QString::fromStdString(parse.reason)));
        return;
    }

    // Option and file complaints are gathered here and shown together in one message at the end.
    QStringList problems;
    for (const ListOption& option : parse.options) {
        const QString value = QString::fromStdString(option.value);
        const auto refuse = [&] {
            problems << Tr("option %1=%2: not a value this window can use")
                            .arg(QString::fromStdString(option.name), value);
        };
        // The value is only checked against the field's range. The original text goes into the
        // field, and the settings themselves are read back from the fields later.
        const auto setField = [&](QLineEdit* field, SettingField which) {
            if (ReadSettingText(option.value, RangeOf(which)).outcome == ReadOutcome::Ok) {
                field->setText(value);
            } else {
                refuse();
            }
        };
        // An option name that no branch matches is ignored without a complaint.
        if (option.name == "display-time") {
            setField(displayTimeEdit, SettingField::DisplayTime);
        } else if (option.name == "width") {
            setField(widthEdit, SettingField::OutputWidth);
        } else if (option.name == "height") {
            setField(heightEdit, SettingField::OutputHeight);
        } else if (option.name == "fit") {
            if (const auto fit = ReadFitText(option.value)) makeOptions.fit = *fit; else refuse();
        } else if (option.name == "background") {
            if (const auto colour = ReadColourText(option.value)) makeOptions.background = *colour; else refuse();
        } else if (option.name == "quality") {
            const FieldReading level = ReadSettingText(option.value, SettingRange{1, 100});
            if (level.outcome == ReadOutcome::Ok) makeOptions.quality.level = level.value; else refuse();
        } else if (const ListOptionUse use = ApplyShapeListOption(option, makeOptions); use != ListOptionUse::NotShape) {
            if (use == ListOptionUse::BadValue) refuse();
        } else if (option.name == "max-size") {
            if (const auto bytesAllowed = ReadByteSizeText(option.value)) {
                makeOptions.quality.maxFileBytes = *bytesAllowed;
                // A size cap with no quality level sets the level to 100. Options run in file
                // order, so a quality line after max-size still replaces that 100.
                if (makeOptions.quality.level == 0) makeOptions.quality.level = 100;
            } else {
                refuse();
            }
        }
    }

    // The overlay takes the crop the list may have changed before any file is added.
    cropOverlay->SetCrop(makeOptions.shape.crop);

    QStringList present;
    std::vector<int32_t> times;
    std::vector<ClipRange> clipRanges;
    // parse.lines[i] is the line number of parse.files[i]. The times and clip ranges are pushed
    // only for files that exist, so index i in present, times and clipRanges stays matched for
    // AddChosenPaths.
    for (size_t i = 0; i < parse.files.size(); ++i) {
        const QString listed = QFile::decodeName(QByteArray::fromStdString(parse.files[i].path));
        if (QFileInfo(listed).isFile()) {
            present << listed;
            times.push_back(parse.files[i].displayTime);
            clipRanges.push_back(parse.files[i].clipRange);
        } else {
            problems << Tr("line %1: %2 was not found").arg(parse.lines[i]).arg(QDir::toNativeSeparators(listed));
        }
    }
    // Passing the times makes AddChosenPaths take the paths as given, without folder expansion,
    // and use the per-index display times and clip ranges.
    AddChosenPaths(present, QString(), &times, &clipRanges);
    // A list that added nothing may still have brought its crop.
    RecordCropChange();
    if (problems.isEmpty()) return;
    constexpr qsizetype kListed = 12;
    QString text = Tr("The list %1 was opened, except:").arg(shown) + QStringLiteral("\n\n") +
                   QStringList(problems.mid(0, kListed)).join(QLatin1Char('\n'));
    // Only the first twelve problems are listed. With 15 problems, 12 lines are shown followed by
    // "... and 3 more".
    if (problems.size() > kListed) text += QLatin1Char('\n') + Tr("... and %n more", static_cast<int>(problems.size() - kListed));
    QMessageBox::information(this, ApplicationTitle(), text);
}
