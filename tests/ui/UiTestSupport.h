#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "ui/DesktopServices.h"
#include "ui/LoomwickDlg.h"

class QLineEdit;

namespace uitest {

// What a modal window showed before the answerer closed it.
struct SeenModal {
    QString className;
    QString title;
    QString text;
};

// Runs `action` and closes every modal window that shows up meanwhile (message boxes with their
// default button, other dialogs by reject), recording each. A modal window that `skip` accepts is
// left alone, and `during` is called with it instead, once per poll.
QList<SeenModal> AnswerModals(const std::function<void()>& action,
                              const std::function<bool(QWidget*)>& skip = {},
                              const std::function<void(QWidget*)>& during = {});

// Is `modal` the progress box of a long step (the add's check, the make)?
bool IsProgress(QWidget* modal);

// Points the settings every window reads and writes at `folder`, never the user's. From initTestCase.
void UseSettingsFolder(const QString& folder);

// Empties the window's settings store. The questions before a list is thrown away have tests of
// their own; with `questions` false the window closes and clears at once.
void ResetSettings(bool questions = true);

// A new window in `locale` that chooses files through `chooser` and opens documents through
// `opener`, shown (wait for it to become active before sending input).
std::unique_ptr<CLoomwickDlg> ShowWindow(IFileChooser& chooser, IDocumentOpener& opener,
                                         const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates));

// Waits until the pictures added are read (the add's message about files left out or unreadable
// comes then); false when they are not read within the time.
bool WaitForPictureChecks(CLoomwickDlg& window);

// Replaces a field's text by typing, so the field's edit signals fire as for a user.
void TypeInto(QLineEdit* field, const QString& text);

// Clicks entry `position` of the window's list, as a user does.
void ClickEntry(CLoomwickDlg& window, int position, Qt::KeyboardModifiers modifiers = {});

// A solid picture written in the format its suffix names.
QString WritePicture(const QString& path, QColor colour, int width = 40, int height = 30);

// An animated GIF of `frameCount` frames, frame j filled with colour j of a fixed palette, written
// with giflib.
QString WriteAnimatedGif(const QString& path, int frameCount, int width = 16, int height = 12);

// The colour at the middle of an image.
QColor MiddleColour(const QImage& image);

class FakeChooser : public IFileChooser {
public:
    QStringList ChooseFilesToOpen(QWidget*, const QString& filter) override
    {
        ++openCalls;
        lastOpenFilter = filter;
        if (whileOpen) whileOpen();
        return filesToOpen;
    }
    QString ChooseFileToSave(QWidget*, const QString& filter, const QString& defaultSuffix,
                             const QString& proposedPath = QString()) override
    {
        ++saveCalls;
        lastProposedPath = proposedPath;
        lastSaveFilter = filter;
        lastSuffix = defaultSuffix;
        return fileToSave;
    }

    QStringList filesToOpen;
    // Runs while the open dialog would be up, as a user looking around in other folders.
    std::function<void()> whileOpen;
    QString fileToSave;
    int openCalls = 0;
    int saveCalls = 0;
    QString lastOpenFilter;
    QString lastSaveFilter;
    QString lastSuffix;
    QString lastProposedPath;
};

class RecordingOpener : public IDocumentOpener {
public:
    bool Open(const QString& path) override
    {
        opened << path;
        return launcherPresent;
    }
    QStringList opened;
    bool launcherPresent = true;
};

// What a window test works with, as a base of its test class: a folder for the files it writes,
// a folder of its own for the settings the window remembers (never the user's), and a chooser and
// an opener that stand in for the desktop. Windows the test keeps as members go before these.
struct WindowTestBench {
    QTemporaryDir folder;
    QTemporaryDir settingsFolder;
    FakeChooser chooser;
    RecordingOpener opener;

    // From initTestCase: points the settings at settingsFolder; false when a folder is missing.
    bool UseOwnFolders();
    // From init: empties the settings (with `questions` as ResetSettings takes it), starts the
    // chooser and the opener afresh and shows a new window over them.
    std::unique_ptr<CLoomwickDlg> ShowNewWindow(bool questions = false,
                                                const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates));
};

}  // namespace uitest
