/*
 * Turns a failed make's result into the words of its warning box. MakeProblemText maps each
 * failure code to a translated sentence, and takes the wording for the four picture codes from
 * UnusableReason. MakeFailureText chooses between that sentence and the core's own reason by
 * dialog language, and puts the failed path and action in front of it. ShowMakeFailure places that
 * line in a modal warning and adds the core's words as details when the main text does not already
 * show them.
 */
#include "ui/MakeFailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>

#include "ui/Resources.h"
#include "ui/UnusablePictures.h"

namespace {

// Looks the text up under the CMakeFailure context, so these sentences are translated apart from
// the strings under the CLoomwickDlg context.
QString Translated(const char* text)
{
    return QCoreApplication::translate("CMakeFailure", text);
}

// The core's strings arrive as bytes in the local file-name encoding. decodeName turns them into a
// QString and the separators become the platform's, so on Windows "C:/out/a.gif" shows as
// "C:\out\a.gif".
QString DisplayText(const std::string& text)
{
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(text)));
}

// Wraps the code in a PictureCheck whose second member is left empty and asks UnusableReason for
// its DialogLanguage::Chinese wording. A make that fails on a picture therefore reads as that
// function words the same PictureProblem.
QString PictureSentence(PictureProblem problem)
{
    return UnusableReason(PictureCheck{problem, {}}, DialogLanguage::Chinese);
}

}  // namespace

// Other, and any value the switch does not name, leaves it and gets the general sentence at the
// end. None gives an empty string, which MakeFailureText then passes on as the reason.
QString MakeProblemText(MakeProblem problem)
{
    switch (problem) {
    case MakeProblem::None:
        return {};
    case MakeProblem::Other:
        break;
    case MakeProblem::NoPictures:
        // Uses the CLoomwickDlg context and the very text of the dialog's own message, so the
        // translation that already exists for it serves here too.
        return QCoreApplication::translate("CLoomwickDlg", "Please add image files to list");
    case MakeProblem::NoPermission:
        return Translated("there is no permission to write there");
    case MakeProblem::DiskFull:
        return Translated("the disk is full");
    case MakeProblem::ReadOnlyDisk:
        return Translated("the disk can only be read");
    case MakeProblem::NoSuchFolder:
        return Translated("the folder does not exist");
    case MakeProblem::IsAFolder:
        return Translated("it is a folder");
    case MakeProblem::DiskError:
        return Translated("the disk reported an error");
    case MakeProblem::PictureCannotOpen:
        return PictureSentence(PictureProblem::CannotOpen);
    case MakeProblem::NotAPicture:
        return PictureSentence(PictureProblem::NotAPicture);
    case MakeProblem::PictureTooBig:
        return PictureSentence(PictureProblem::TooBig);
    case MakeProblem::PictureDamaged:
        return PictureSentence(PictureProblem::Damaged);
    case MakeProblem::CropLeftNothing:
        return Translated("the crop leaves nothing of this picture");
    case MakeProblem::ClipUnreadable:
        return Translated("the video clip cannot be read");
    case MakeProblem::ProgramMissing:
        return Translated("the program ffmpeg (with ffprobe), which video needs, was not found; install the package "
                          "ffmpeg");
    case MakeProblem::OutOfMemory:
        return Translated("there is not enough memory");
    case MakeProblem::OverSizeLimit:
        return Translated("even the lowest quality gives a file over the size limit");
    }
    return Translated("an error occurred while the animation was made");
}

// Example: failedPath "/tmp/a.gif" with action Write and problem DiskFull, in a non-English
// dialog, gives "cannot write /tmp/a.gif: " followed by the translated "the disk is full". With no
// failed path, only the reason is returned.
QString MakeFailureText(const MakeResult& result, DialogLanguage language)
{
    const QString reason = language == DialogLanguage::English ? DisplayText(result.reason)
                                                               : MakeProblemText(result.problem);
    if (result.failedPath.empty())
        return reason;
    const QString path = DisplayText(result.failedPath);
    // Use, and any action the switch does not name, falls through to the plain "path: reason" form
    // below.
    switch (result.failedAction) {
    case FileAction::Use:
        break;
    case FileAction::Write:
        return QCoreApplication::translate("CLoomwickDlg", "cannot write %1: %2").arg(path, reason);
    case FileAction::CreateIn:
        return QCoreApplication::translate("CLoomwickDlg", "cannot write in %1: %2").arg(path, reason);
    case FileAction::Replace:
        return QCoreApplication::translate("CLoomwickDlg", "cannot replace %1: %2").arg(path, reason);
    }
    return QStringLiteral("%1: %2").arg(path, reason);
}

void ShowMakeFailure(QWidget* parent, const QString& target, const MakeResult& result, DialogLanguage language)
{
    // exec runs the box modally, so the call returns only after the user closes it. target is only
    // shown, with native separators.
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                    QCoreApplication::translate("CLoomwickDlg", "The animation %1 could not be made.\n\n%2")
                        .arg(QDir::toNativeSeparators(target), MakeFailureText(result, language)),
                    QMessageBox::Ok, parent);
    // The core's words are the ones to search for or to report; a reader of English has them above.
    if (language != DialogLanguage::English && !result.reason.empty())
        box.setDetailedText(DisplayText(result.reason));
    box.exec();
}
