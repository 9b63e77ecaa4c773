#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Opens a document with the desktop's program for its type. Tests put a recorder in its place.
class IDocumentOpener {
public:
    virtual ~IDocumentOpener() = default;
    // False when the desktop has no program to hand the document to.
    virtual bool Open(const QString& path) = 0;
};

class CDesktopOpener : public IDocumentOpener {
public:
    bool Open(const QString& path) override;
};

// The open and save dialogs of the window. Tests answer them without showing anything.
class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    // The chosen full paths in the dialog's order; empty when cancelled.
    virtual QStringList ChooseFilesToOpen(QWidget* owner, const QString& filter) = 0;
    // The target path; empty when cancelled. The dialog adds defaultSuffix to a name without one
    // and asks before an existing file is replaced. It opens at proposedPath's folder with its
    // name filled in, when one is given.
    virtual QString ChooseFileToSave(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                                     const QString& proposedPath = QString()) = 0;
};

class CFileDialogChooser : public IFileChooser {
public:
    QStringList ChooseFilesToOpen(QWidget* owner, const QString& filter) override;
    QString ChooseFileToSave(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                             const QString& proposedPath = QString()) override;
};

// The filter of the add dialog and of the save dialog, in the "text|patterns|...|" form.
extern const char* const kImageFilesFilter;
// The add dialog's filter: pictures and video clips together first, then each alone.
QString AddFilesFilter();
extern const char* const kAnimationFileFilter;
// The save dialog's filter with its type names in the language in use.
QString AnimationFileFilter();
// A filter in the "text|patterns|...|" form with each type name translated; patterns shown in a
// name's parentheses stay as they are.
QString TranslatedFilter(const QString& filter);

// "Text (*.a;*.b)|*.a;*.b|All (*.*)|*.*||" becomes {"Text (*.a *.b)", "All (*)"}: Qt takes the
// patterns from the parentheses, separated by blanks, and "*.*" would miss names without a dot.
QStringList QtNameFilters(const QString& filter);
