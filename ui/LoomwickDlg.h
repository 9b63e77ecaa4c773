#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QDialog>
#include <QLocale>

#include "pipeline/MakeAnimation.h"
#include "frames/FrameList.h"
#include "frames/FrameListHistory.h"
#include "frames/GifExpansion.h"
#include "pipeline/PictureCheck.h"
#include "ui/DialogTexts.h"
#include "pipeline/AnimationSettings.h"
#include "video/ClipProbe.h"
#include "video/ClipRange.h"

class QLineEdit;
class QMenu;
class QProgressDialog;
class QSettings;
class QToolButton;
class CArrowButtons;
class CBackgroundPictureChecks;
class CFrameListView;
class CImageArea;
class CPictureButton;
class CPreviewPanel;
class CCropOverlay;
class IDocumentOpener;
class IFileChooser;

// Builds the animation file; the window runs it off its own thread, behind a progress box.
using AnimationMaker = std::function<MakeResult(const std::vector<ImageEntry>& entries,
                                                const AnimationSettings& settings, const std::string& targetPath,
                                                const MakeProgress& progress, const MakeOptions& options)>;

// Asks the user for the part of a clip to take (the import dialog); false when he cancelled.
using ClipImporter = std::function<bool(QWidget* owner, const QString& path, const ClipProbe& probe, ClipRange& range)>;

// What an undo step puts back: the list and the one crop of all its pictures.
struct ListEditState {
    FrameList frames;
    CropSpec crop;
};

// CLoomwickDlg is the program's main window and CLoomwickApp (app/) the application that runs it;
// "Loomwick" is only the name the two classes have always had. The window owns the frame list, the
// settings, the temporary frame files and every control, and turns each click and key into one call
// on them.
class CLoomwickDlg : public QDialog {
    Q_OBJECT

public:
    // The texts and the help page follow `locale`, chosen once here (UseLanguage).
    explicit CLoomwickDlg(const QLocale& locale = QLocale::system(), QWidget* parent = nullptr);
    ~CLoomwickDlg() override;

    // Replacements for the desktop, for tests. The window does not take ownership.
    void SetFileChooser(IFileChooser* chooser);
    void SetDocumentOpener(IDocumentOpener* opener);
    void SetAnimationMaker(AnimationMaker maker);
    void SetClipImporter(ClipImporter importer);

    DialogLanguage Language() const { return language; }
    const FrameList& Frames() const { return frames; }
    const AnimationSettings& Settings() const { return settings; }
    const TempFrameFiles& TempFiles() const { return tempFiles; }
    // What the options dialog last set; the make runs with it.
    const MakeOptions& Options() const { return makeOptions; }

    // Controls by their numbers (ui/ControlNumbers.h); null for a number the window does not have.
    QWidget* Control(int number) const;
    CPictureButton* Button(int number) const;
    CFrameListView* ListView() const { return listView; }
    // Added pictures still being read on worker threads (their message comes when they are read).
    bool PictureChecksPending() const;
    CImageArea* Preview() const { return preview; }
    QMenu* SystemMenu() const { return systemMenu; }
    QToolButton* OptionsButton() const { return optionsButton; }
    // The menu of the frame list, as it was last shown.
    QMenu* EntryMenu() const { return entryMenu; }
    // Play, the Original/Result toggle and the size line under the settings.
    CPreviewPanel* PreviewPanel() const { return previewPanel; }
    // The crop rectangle over the still preview, one for the whole list.
    CCropOverlay* CropOverlay() const { return cropOverlay; }

    // The commands, as the controls, keys and menu run them.
    void AddImageFiles();
    // The add rules for files dropped on the window or given on its command line; the files that
    // the rules leave out are named in one message.
    void AddPaths(const QStringList& paths);
    void DeleteCurrentEntry();
    void MoveCurrentLeft();
    void MoveCurrentRight();
    void RemoveAllEntries();
    void MakeButtonClicked();
    int MakeAnimation();
    void HelpButtonClicked();
    void HelpCommand();
    void SystemCommand(int command);
    void StepDisplayTime(int delta);
    void DrawPreview();
    // Asks for the display time of entry `position` alone (which becomes current first), and the
    // way back to the common time.
    void AskEntryDisplayTime(int position);
    void UseCommonDisplayTime(int position);
    // The import dialog for the clip at `position`; its range and rate change as one undoable step.
    void EditClipEntry(int position);
    // A thumbnail dragged from `from` to `to`: the same result as moving it there with the buttons.
    void MoveDraggedEntry(int from, int to);
    void ShowOptionsDialog();
    // The frame list's menu: the entry's own display time and the options; `position` -1 for the
    // space beside the items.
    void ShowEntryMenu(int position, QPoint globalPosition);
    // The files named on the program's command line (arguments[0] is the program), added once the
    // window runs, as if chosen in the open dialog.
    void AddCommandLineFiles(const QStringList& arguments);
    static QStringList PathsFromCommandLine(const QStringList& arguments);

    // Undo and redo of every change of the list and of the crop (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y).
    void UndoListChange();
    void RedoListChange();
    const EditHistory<ListEditState>& History() const { return history; }
    // The commands over the selected pictures (or the current one when none is selected).
    void MoveSelectionBy(int step);
    void MoveSelectionToEnd(bool toFront);
    void SortByName();
    void ReverseOrder();
    // One display time for the selected pictures, or for all of them.
    void AskSelectionDisplayTime(bool allPictures);
    std::vector<int> SelectionOrCurrent() const;
    // True while the list holds entries that differ from those of the last animation made.
    bool ListChangedSinceMake() const;
    // For SIGTERM and SIGHUP: ends any box above the window and closes it without a question, so
    // the frame files go as on a normal close.
    void QuitWithoutAsking();
    // The settings keys of the two questions a user can switch off.
    static const char* const kAskBeforeCloseKey;
    static const char* const kAskBeforeRemoveAllKey;
    // The settings key of the folder the last animation was saved in.
    static const char* const kSaveFolderKey;

    // The list as a frame list file the CLI reads (with the settings and options as option lines),
    // and such a file read back: its pictures are added, its settings taken, and the files it names
    // that are missing reported by line. A list file dropped on the window or named on its command
    // line is opened the same way.
    void SaveList();
    void OpenList();
    void OpenListFile(const QString& path);
    static bool IsListFileName(const QString& path);

    // Where the window remembers its options between runs.
    static QSettings* NewSettingsStore(QObject* parent = nullptr);

    // The help page in `language`, installed or beside the executable (FindHelpPage).
    static QString HelpPagePath(DialogLanguage language = DialogLanguage::English);

    // Enter closes nothing and reads nothing.
    void accept() override {}
    void done(int result) override;
    // Esc, the close box and the system menu's Close: asks first when the list would be lost.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // displayTimes, when given, holds one own display time per path (a list's), and the paths are
    // taken as files, never as folders; clipRanges, given with them, the range each path takes
    // when it is a clip (no import dialog is shown then).
    void AddChosenPaths(const QStringList& chosenPaths, const QString& workingFolder,
                        const std::vector<int32_t>* displayTimes = nullptr,
                        const std::vector<ClipRange>* clipRanges = nullptr);
    // Probes a file the picture rules leave out (off this thread, the add's box taking the cancel)
    // and, for a clip, appends its entry with `listed` or the range chosen in the import dialog.
    // A file that is no usable clip goes into `skipped`; a clip's name while ffprobe is missing
    // into `missingPrograms`. False when the add was cancelled.
    bool AddClipPath(const QString& path, const ClipRange* listed, QProgressDialog& progress, QStringList& skipped,
                     QString& missingPrograms);
    // One message naming the package that brings ffmpeg, and the clips it kept out.
    void ReportMissingClipPrograms(const QString& clips);
    // Shows the frame at a clip entry's range start in the still preview, read off this thread.
    void DrawClipPreview(int position);
    QString ClipBadgeText(const ImageEntry& entry) const;
    // One message for the files an add left out and those it took but that cannot be read.
    void ReportSkippedFiles(const QStringList& reasons, const QStringList& unusable = {});
    // Checks the added pictures and marks those that cannot be read; their lines for the report.
    // Marks the pictures an add could not read and names them in one message.
    void PicturesChecked(const std::vector<ImageEntry>& entries, const std::vector<PictureCheck>& checks);
    // Where the save box opens for the make: the folder last saved to (else the first picture's,
    // when it is not the private frame folder), with a name from the first picture.
    QString ProposedTargetPath();
    void RememberTargetFolder(const QString& target);
    // Before a make: names every entry that cannot be read and selects the first; true when any.
    bool RefuseUnusablePictures();
    void CreateControls();
    void CreateOptionsButton();
    void CreatePreviewPanel();
    void SetUpSystemMenu();
    void SetUpButtons();
    void SetTexts();
    void Bind();

    SettingTexts FieldTexts() const;
    void ShowFieldTexts(const SettingTexts& texts);
    bool ReadBack();
    void WriteBack();
    void ShowReadBackFailure(const ReadBackResult& result);
    MakeResult RunMaker(const std::vector<ImageEntry>& entries, const AnimationSettings& runSettings,
                        const QString& target);
    void ShowAbout();
    // After a command that changed the list: keeps `before`, with the crop as it was, for undo.
    void RecordChange(FrameList before);
    // After the crop changed outside a list command (drawn, typed, reset, a list's): one step.
    void RecordCropChange();
    // An undone or redone state becomes the window's.
    void TakeEditState(ListEditState state);
    // After a change the row cannot follow item by item: rebuilds it and selects `selected`.
    void ShowChangedList(const std::vector<int>& selected);
    void DeleteSelectedEntries(const std::vector<int>& positions);
    void AddListMenuItems(QMenu* menu);
    // A yes/no question with "Do not ask again", remembered under `key`; true to go ahead.
    bool AskUnlessSwitchedOff(const char* key, const QString& question);
    void ReportWritten(const QString& target, bool opened);
    void OpenHelpPage(const QString& page);

    DialogLanguage language;
    FrameList frames;
    AnimationSettings settings;
    TempFrameFiles tempFiles;

    std::map<int, QWidget*> controls;
    CFrameListView* listView = nullptr;
    CImageArea* preview = nullptr;
    QLineEdit* displayTimeEdit = nullptr;
    QLineEdit* widthEdit = nullptr;
    QLineEdit* heightEdit = nullptr;
    CArrowButtons* arrows = nullptr;
    QMenu* systemMenu = nullptr;
    QToolButton* optionsButton = nullptr;
    QMenu* entryMenu = nullptr;
    CPreviewPanel* previewPanel = nullptr;
    CCropOverlay* cropOverlay = nullptr;
    MakeOptions makeOptions;
    // The format of the file being made, from the name chosen in the save dialog.
    OutputFormat targetFormat = OutputFormat::Gif;
    EditHistory<ListEditState> history;
    // The crop as the last step left it: a list command's step keeps this one, so a list opened
    // with a crop of its own is undone with its crop.
    CropSpec recordedCrop;
    std::vector<ImageEntry> entriesAtLastMake;
    bool quitting = false;

    std::unique_ptr<IFileChooser> ownChooser;
    std::unique_ptr<IDocumentOpener> ownOpener;
    IFileChooser* chooser = nullptr;
    IDocumentOpener* opener = nullptr;
    AnimationMaker maker;
    ClipImporter clipImporter;
    // What ffprobe said of each clip added, by path: the lengths of the badges and the import
    // dialog's limits, without a probe each time.
    std::map<std::string, ClipProbe> clipProbes;
    // Bumped for each still preview asked of a clip; an older read stops and its frame is dropped.
    std::shared_ptr<std::atomic<int>> clipPreviewGeneration = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<CBackgroundPictureChecks> pictureChecks;
    bool finishingPictureChecks = false;
    QStringList skippedAwaitingChecks;  // files an add left out, told when its pictures are read
    bool busy = false;
};
