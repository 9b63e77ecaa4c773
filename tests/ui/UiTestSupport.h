#pragma once

#include <functional>

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include "ui/DesktopServices.h"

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

}  // namespace uitest
