/*
 * This is the main window. It builds its controls from a fixed table of dialog-unit rectangles,
 * keeps the frame list in frames and mirrors each change into the list view, and draws the current
 * entry in the preview. Adding runs on the UI thread under a progress box: GIFs are expanded into
 * a temporary folder, and still pictures go to background checks that report back through
 * PicturesChecked. Making reads back the three fields, refuses pictures marked unreadable, asks
 * for a target and runs the maker on a worker thread while a local event loop keeps the progress
 * box responsive. The busy flag blocks other commands during an add or a make, and each edit hands
 * the list as it was to RecordChange.
 */
#include "ui/LoomwickDlg.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include "frames/FolderInputs.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "imaging/PathParts.h"
#include "ui/AboutDlg.h"
#include "ui/ArrowButtons.h"
#include "ui/ControlNumbers.h"
#include "ui/DesktopServices.h"
#include "ui/DialogUnits.h"
#include "ui/CropOverlay.h"
#include "ui/FieldWarning.h"
#include "ui/MakeFailure.h"
#include "ui/OptionsDlg.h"
#include "ui/PictureButton.h"
#include "ui/PreviewPanel.h"
#include "ui/Resources.h"
#include "ui/SizeTexts.h"
#include "ui/UnusablePictures.h"
#include "ui/WindowGrowth.h"

namespace {

// System-menu commands. The low four bits belong to the window system, so the About entry answers
// to 16 through 31.
constexpr int kAboutCommand = 16;
// This value and the next are carried as QAction data by the system menu and matched exactly in
// SystemCommand. About is matched by a mask instead.
constexpr int kMinimizeCommand = 0xF020;
constexpr int kCloseCommand = 0xF060;

// The editing buttons, in the order the make command disables and enables them.
constexpr int kEditingButtons[] = {control::kDeleteButton, control::kAddButton, control::kMoveLeftButton,
                                   control::kMoveRightButton, control::kRemoveAllButton};

// The dialog template: every control with its number and its rectangle in dialog units. The order is
// the template's, which is also the stacking order: later controls lie above earlier ones.
enum class ControlKind { FrameList, Preview, PictureButton, Edit, Arrows, Group, Label };

struct TemplateControl {
    ControlKind kind;
    int number;  // 0: a control the window never asks for
    // These are dialog units, converted to pixels by DialogRect when each widget is placed.
    int x, y, width, height;
};

// Only the FrameList and Preview entries set listView and preview. The unnumbered group's
// rectangle, 1,111 to 456,372, encloses the preview's 5,118 to 453,367.
constexpr TemplateControl kTemplate[] = {
    {ControlKind::FrameList, control::kFrameList, 3, 7, 278, 81},
    {ControlKind::Preview, control::kPreview, 5, 118, 448, 249},
    {ControlKind::PictureButton, control::kDeleteButton, 60, 95, 51, 15},
    {ControlKind::PictureButton, control::kAddButton, 4, 95, 51, 15},
    {ControlKind::PictureButton, control::kMoveLeftButton, 116, 95, 51, 15},
    {ControlKind::PictureButton, control::kMoveRightButton, 172, 95, 51, 15},
    {ControlKind::PictureButton, control::kRemoveAllButton, 228, 95, 51, 15},
    {ControlKind::PictureButton, control::kMakeButton, 350, 92, 60, 16},
    {ControlKind::Group, control::kDisplayTimeGroup, 285, 4, 170, 52},
    {ControlKind::Edit, control::kDisplayTimeEdit, 360, 12, 71, 15},
    {ControlKind::Arrows, control::kDisplayTimeArrows, 430, 11, 12, 16},
    {ControlKind::Group, control::kImageSizeGroup, 285, 57, 170, 31},
    {ControlKind::Label, control::kWidthLabel, 291, 70, 24, 14},
    {ControlKind::Edit, control::kWidthEdit, 317, 68, 49, 16},
    {ControlKind::Label, control::kHeightLabel, 372, 68, 30, 16},
    {ControlKind::Edit, control::kHeightEdit, 404, 68, 47, 16},
    {ControlKind::Group, 0, 1, 111, 455, 261},
    {ControlKind::PictureButton, control::kHelpButton, 428, 102, 18, 13},
    {ControlKind::Label, control::kDisplayTimeHint, 294, 30, 156, 24},
    {ControlKind::Label, control::kDisplayTimeLabel, 293, 15, 60, 10},
};

struct Skin {
    // These are handed to CPictureButton::SetSkin in field order.
    int button, normal, pressed, hover, disabled, mask;
};

// The bitmap numbers of each picture button's states and mask, in set-up order.
constexpr Skin kSkins[] = {
    {control::kAddButton, 139, 141, 138, 140, 133},
    {control::kDeleteButton, 143, 145, 142, 144, 133},
    {control::kMoveLeftButton, 148, 150, 147, 149, 133},
    {control::kMoveRightButton, 152, 154, 151, 153, 133},
    {control::kRemoveAllButton, 157, 159, 156, 158, 133},
    {control::kMakeButton, 162, 164, 161, 163, 166},
    {control::kHelpButton, 169, 171, 168, 170, 167},
};

// This is the same conversion as in the list-file code: the local file-name encoding, so the
// std::string paths name the same files as the QStrings.
std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString DisplayPath(const std::string& path)
{
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(path)));
}

// While the animation is built the box stays up until the build has really stopped: Cancel and
// Escape only ask for the stop.
class CMakeProgressDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

    // Escape arrives here. Instead of closing, the box only emits canceled, which RunMaker turns
    // into a stop request.
    void reject() override { emit canceled(); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        emit canceled();
        // Ignoring the close keeps the box on screen until RunMaker hides it after the build has
        // returned.
        event->ignore();
    }
};

// One line of the message that names the files an add left out.
QString SkipLine(const QString& path, const std::string& reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromStdString(reason));
}

// The chosen paths with each folder replaced by its usable files; folders that give none are
// named in `skipped`.
QStringList ChosenFilesWithFolderContents(const QStringList& chosen, QStringList& skipped)
{
    // WithFolderContents gets the local-encoded paths and fills leftOut with the folders that gave
    // no usable file. Both lists are decoded back for the dialog.
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(LocalPath(path));
    std::vector<SkippedFile> leftOut;
    QStringList files;
    for (const std::string& path : WithFolderContents(paths, &leftOut)) {
        files << QFile::decodeName(QByteArray::fromStdString(path));
    }
    for (const SkippedFile& folder : leftOut) {
        skipped << SkipLine(QFile::decodeName(QByteArray::fromStdString(folder.path)), folder.reason);
    }
    return files;
}

// The add progress box appears after this long; a GIF being expanded lets events through this often.
constexpr int kAddProgressDelayMs = 500;
constexpr int kAddEventIntervalMs = 50;

// Shared by the UI thread and the build thread. The worker writes framesDone and reads cancel
// while the UI reads framesDone and sets cancel, which is why both are atomic.
struct MakeRunState {
    std::atomic<int> framesDone{0};
    std::atomic<bool> cancel{false};
};

}  // namespace

CLoomwickDlg::CLoomwickDlg(const QLocale& locale, QWidget* parent)
    : QDialog(parent),
      language(ChooseLanguage(locale)),
      ownChooser(std::make_unique<CFileDialogChooser>()),
      ownOpener(std::make_unique<CDesktopOpener>()),
      chooser(ownChooser.get()),
      opener(ownOpener.get()),
      maker([](const std::vector<ImageEntry>& entries, const AnimationSettings& runSettings,
               const std::string& targetPath, const MakeProgress& progress, const MakeOptions& options) {
          // The default maker forwards to MakeAnimationFile. SetAnimationMaker can put another one
          // in its place.
          return MakeAnimationFile(entries, runSettings, targetPath, progress, options);
      }),
      pictureChecks(std::make_unique<CBackgroundPictureChecks>(
          [this](const std::vector<ImageEntry>& entries, const std::vector<PictureCheck>& checks) {
              PicturesChecked(entries, checks);
          }))
{
    setObjectName(QString::number(control::kMainDialog));
    UseLanguage(language);
    setWindowTitle(QStringLiteral("Brelvon"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    // The template's 379 units, and below them the strip of the preview panel: the smallest size,
    // from which the window grows (CWindowGrowth).
    resize(DialogRect(0, 0, 461, 399).size());
    setAcceptDrops(true);

    // CreateControls must come first, because every later step looks widgets up through Control or
    // Button. CreateOptionsButton must precede Bind, which connects optionsButton.
    CreateControls();
    // Fills the three fields from the starting settings, so they hold valid text before anything
    // reads them back.
    WriteBack();
    SetUpSystemMenu();
    setWindowIcon(LoadIconResource(136));
    SetUpButtons();
    SetTexts();
    CreateOptionsButton();
    Bind();
    CreatePreviewPanel();
    {
        std::unique_ptr<QSettings> store(NewSettingsStore());
        // The scope destroys the settings store as soon as the make options have been read.
        makeOptions = LoadMakeOptions(*store);
    }
    cropOverlay = new CCropOverlay(preview);
    connect(preview, &CImageArea::PictureChanged, cropOverlay, &CCropOverlay::SetPictureSize);
    // A crop drawn on the overlay goes into makeOptions and is recorded, just like a crop brought
    // in by a list.
    connect(cropOverlay, &CCropOverlay::CropChanged, this, [this](const CropSpec& crop) {
        makeOptions.shape.crop = crop;
        RecordCropChange();
    });
    // The loaded crop is the starting point RecordCropChange compares against.
    recordedCrop = makeOptions.shape.crop;
    // The growth helper takes the list and preview rectangles and the display-time group's left
    // edge as placed by CreateControls, then redraws the preview after each regrowth.
    auto* growth = new CWindowGrowth(this, GrowthZones{listView->geometry(), preview->geometry(),
                                                       Control(control::kDisplayTimeGroup)->x()});
    connect(growth, &CWindowGrowth::Regrown, this, &CLoomwickDlg::DrawPreview);
    listView->setFocus();
}

// The caller owns the returned store unless a parent is given. Both callers here pass no parent
// and hold the store in a unique_ptr.
QSettings* CLoomwickDlg::NewSettingsStore(QObject* parent)
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brelvon"),
                         QStringLiteral("Brelvon"), parent);
}

// The button's span, 288 to 344 dialog units, lies between the remove-all button's right edge at
// 279 and the make button at 350. It is also registered in controls, so Control finds it by
// number.
void CLoomwickDlg::CreateOptionsButton()
{
    // In the free space of the button row, between the editing buttons and the make button. It
    // takes no tab stop, so the template's tab order stays as it was; Alt+O reaches it.
    optionsButton = new QToolButton(this);
    optionsButton->setObjectName(QString::number(control::kOptionsButton));
    optionsButton->setText(tr("&Options..."));
    optionsButton->setToolTip(tr("How pictures fit the animation's size, and the encoder (Alt+O)"));
    optionsButton->setAutoRaise(true);
    optionsButton->setFocusPolicy(Qt::NoFocus);
    optionsButton->setGeometry(DialogRect(288, 95, 56, 14));
    controls[control::kOptionsButton] = optionsButton;
}

void CLoomwickDlg::CreatePreviewPanel()
{
    // The panel asks for an AnimationState whenever it needs one. The field texts are read into
    // the state's own settings, so the preview can follow unconfirmed edits without changing the
    // dialog's settings.
    previewPanel = new CPreviewPanel(this, preview->geometry(), DialogRect(5, 381, 451, 16), [this] {
        AnimationState state;
        state.entries = frames.Entries();
        state.settingsValid = ReadBackSettings(state.settings, FieldTexts()).ok;
        state.options = makeOptions;
        return state;
    });
    // The panel reads the current index on demand instead of being told about each selection
    // change.
    previewPanel->SetSelectionSource([this] { return frames.CurrentIndex(); });
}

CLoomwickDlg::~CLoomwickDlg()
{
    pictureChecks.reset();
    tempFiles.DeleteTempFrameFiles();
}

void CLoomwickDlg::SetFileChooser(IFileChooser* newChooser)
{
    // A null chooser restores the owned default, which lives as long as the dialog.
    chooser = newChooser ? newChooser : ownChooser.get();
}

void CLoomwickDlg::SetDocumentOpener(IDocumentOpener* newOpener)
{
    opener = newOpener ? newOpener : ownOpener.get();
}

void CLoomwickDlg::SetAnimationMaker(AnimationMaker newMaker)
{
    maker = std::move(newMaker);
}

// Returns nullptr for numbers never registered, which includes the unnumbered group.
QWidget* CLoomwickDlg::Control(int number) const
{
    const auto found = controls.find(number);
    return found == controls.end() ? nullptr : found->second;
}

CPictureButton* CLoomwickDlg::Button(int number) const
{
    // qobject_cast gives nullptr when the control is missing or is not a picture button.
    return qobject_cast<CPictureButton*>(Control(number));
}

void CLoomwickDlg::CreateControls()
{
    using namespace control;
    // Widgets are created in table order, so later ones stack above earlier ones. The unnumbered
    // group, made after the preview, lies above it but lets mouse events through.
    for (const TemplateControl& entry : kTemplate) {
        QWidget* widget = nullptr;
        switch (entry.kind) {
        case ControlKind::FrameList:
            widget = listView = new CFrameListView(this);
            break;
        case ControlKind::Preview:
            widget = preview = new CImageArea(this);
            break;
        case ControlKind::PictureButton:
            widget = new CPictureButton(this);
            break;
        case ControlKind::Edit: {
            auto* field = new QLineEdit(this);
            field->setAcceptDrops(false);  // a dropped file belongs to the frame list, not to a field
            widget = field;
            break;
        }
        case ControlKind::Arrows:
            widget = arrows = new CArrowButtons(this);
            break;
        case ControlKind::Group:
            widget = new QGroupBox(this);
            // A frame only: clicks go to the controls inside it or to the dialog beneath.
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            break;
        case ControlKind::Label: {
            auto* text = new QLabel(this);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = text;
            break;
        }
        }
        // Every widget, numbered or not, gets its table rectangle. Only numbered widgets become
        // reachable through Control and get a numeric object name.
        widget->setGeometry(DialogRect(entry.x, entry.y, entry.width, entry.height));
        if (entry.number != 0) {
            widget->setObjectName(QString::number(entry.number));
            controls[entry.number] = widget;
        }
    }
    displayTimeEdit = qobject_cast<QLineEdit*>(Control(kDisplayTimeEdit));
    widthEdit = qobject_cast<QLineEdit*>(Control(kWidthEdit));
    heightEdit = qobject_cast<QLineEdit*>(Control(kHeightEdit));

    // Only these eleven widgets are chained into the tab order. The labels, groups, arrows,
    // preview and options button stay out of it.
    QWidget* tabOrder[] = {listView,         Control(kDeleteButton),    Control(kAddButton),
                           Control(kMoveLeftButton), Control(kMoveRightButton), Control(kRemoveAllButton),
                           Control(kMakeButton),     displayTimeEdit,           widthEdit,
                           heightEdit,       Control(kHelpButton)};
    // This links each widget to the next: eleven widgets give ten setTabOrder calls.
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
}

void CLoomwickDlg::SetUpSystemMenu()
{
    systemMenu = new QMenu(this);
    systemMenu->addAction(tr("Mi&nimize"))->setData(kMinimizeCommand);
    QAction* close = systemMenu->addAction(tr("&Close"));
    close->setData(kCloseCommand);
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    close->setShortcutVisibleInContextMenu(true);
    // The resource holds the English text; its Chinese comes from the translation, by that text.
    const QString about =
        QCoreApplication::translate("CResourceStrings", LoadStringResource(101).toUtf8().constData());
    // The About entry and its separator appear only when the resource text, after translation, is
    // not empty.
    if (!about.isEmpty()) {
        systemMenu->addSeparator();
        systemMenu->addAction(about)->setData(kAboutCommand);
    }
    // Every action carries its command number as data, so one handler serves all three entries.
    connect(systemMenu, &QMenu::triggered, this, [this](QAction* action) { SystemCommand(action->data().toInt()); });

    auto* altSpace = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    // Opens the menu at the dialog's top-left corner, mapped to screen coordinates.
    connect(altSpace, &QShortcut::activated, this, [this] { systemMenu->popup(mapToGlobal(QPoint(0, 0))); });
}

void CLoomwickDlg::SetUpButtons()
{
    // Every button number in kSkins has a PictureButton entry in kTemplate, so Button never
    // returns null here. LanguageSuffix selects the bitmaps for the dialog's language.
    for (const Skin& skin : kSkins) {
        CPictureButton* picture = Button(skin.button);
        picture->SetTooltipText(TooltipText(skin.button));
        picture->SetSkin(skin.normal, skin.pressed, skin.hover, skin.disabled, skin.mask, LanguageSuffix(language));
    }
}

void CLoomwickDlg::SetTexts()
{
    using namespace control;
    // Group boxes take the text as their title and labels as their text. A number that is neither
    // would be left unchanged.
    for (int number : {kDisplayTimeGroup, kDisplayTimeLabel, kDisplayTimeHint, kImageSizeGroup, kWidthLabel,
                       kHeightLabel}) {
        const QString text = LabelText(number);
        if (auto* box = qobject_cast<QGroupBox*>(Control(number))) {
            box->setTitle(text);
        } else if (auto* label = qobject_cast<QLabel*>(Control(number))) {
            label->setText(text);
        }
    }
}

void CLoomwickDlg::Bind()
{
    using namespace control;
    connect(Button(kAddButton), &QAbstractButton::clicked, this, &CLoomwickDlg::AddImageFiles);
    connect(Button(kDeleteButton), &QAbstractButton::clicked, this, &CLoomwickDlg::DeleteCurrentEntry);
    connect(Button(kMoveLeftButton), &QAbstractButton::clicked, this, &CLoomwickDlg::MoveCurrentLeft);
    connect(Button(kMoveRightButton), &QAbstractButton::clicked, this, &CLoomwickDlg::MoveCurrentRight);
    connect(Button(kRemoveAllButton), &QAbstractButton::clicked, this, &CLoomwickDlg::RemoveAllEntries);
    connect(Button(kMakeButton), &QAbstractButton::clicked, this, &CLoomwickDlg::MakeButtonClicked);
    connect(Button(kHelpButton), &QAbstractButton::clicked, this, &CLoomwickDlg::HelpButtonClicked);
    connect(arrows, &CArrowButtons::Stepped, this, &CLoomwickDlg::StepDisplayTime);

    // The preview is redrawn only when SelectEntry returns true.
    connect(listView, &CFrameListView::ClickedAt, this, [this](int position) {
        if (frames.SelectEntry(position)) DrawPreview();
    });
    connect(listView, &CFrameListView::LeftKey, this, [this] {
        if (frames.SelectPrevious()) DrawPreview();
    });
    connect(listView, &CFrameListView::RightKey, this, [this] {
        if (frames.SelectNext()) DrawPreview();
    });
    connect(listView, &CFrameListView::DeleteKey, this, &CLoomwickDlg::DeleteCurrentEntry);
    connect(listView, &CFrameListView::MoveKey, this, [this](int step) {
        if (step < 0) MoveCurrentLeft(); else MoveCurrentRight();
    });
    connect(listView, &CFrameListView::MoveToEndKey, this, &CLoomwickDlg::MoveSelectionToEnd);
    connect(listView, &CFrameListView::UndoKey, this, &CLoomwickDlg::UndoListChange);
    connect(listView, &CFrameListView::RedoKey, this, &CLoomwickDlg::RedoListChange);
    // Home, End, Up, Down and the page keys move the view's highlight; the current entry goes with
    // it, so the preview and the editing commands always act on the highlighted entry.
    connect(listView, &CFrameListView::HighlightMoved, this, [this](int position) {
        if (frames.SelectEntry(position)) DrawPreview();
    });
    connect(listView, &CFrameListView::DoubleClickedAt, this, &CLoomwickDlg::AskEntryDisplayTime);
    connect(listView, &CFrameListView::ContextMenuAt, this, &CLoomwickDlg::ShowEntryMenu);
    connect(listView, &CFrameListView::DraggedTo, this, &CLoomwickDlg::MoveDraggedEntry);
    connect(optionsButton, &QToolButton::clicked, this, &CLoomwickDlg::ShowOptionsDialog);

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, &CLoomwickDlg::HelpCommand);
    // The platform's standard Open and Save keys reach the list commands from anywhere in the
    // window.
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, &CLoomwickDlg::OpenList);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &CLoomwickDlg::SaveList);
    // A field with the focus keeps these keys for its own text.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Undo)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &CLoomwickDlg::UndoListChange);
    }
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &CLoomwickDlg::RedoListChange);
    }
}

SettingTexts CLoomwickDlg::FieldTexts() const
{
    // The order is display time, width, height. ShowFieldTexts and ShowReadBackFailure index the
    // fields the same way.
    return {displayTimeEdit->text().toStdString(), widthEdit->text().toStdString(),
            heightEdit->text().toStdString()};
}

void CLoomwickDlg::ShowFieldTexts(const SettingTexts& texts)
{
    displayTimeEdit->setText(QString::fromStdString(texts[0]));
    widthEdit->setText(QString::fromStdString(texts[1]));
    heightEdit->setText(QString::fromStdString(texts[2]));
}

bool CLoomwickDlg::ReadBack()
{
    // Settings are read from the field texts. On failure, the warning is shown here and the caller
    // only sees false.
    const ReadBackResult result = ReadBackSettings(settings, FieldTexts());
    if (!result.ok) ShowReadBackFailure(result);
    return result.ok;
}

void CLoomwickDlg::WriteBack()
{
    ShowFieldTexts(WriteBackSettings(settings));
}

void CLoomwickDlg::ShowReadBackFailure(const ReadBackResult& result)
{
    QMessageBox::warning(this, ApplicationTitle(), FieldWarningText(result));
    QLineEdit* fields[] = {displayTimeEdit, widthEdit, heightEdit};
    // The cast index assumes failedField counts 0, 1 and 2 in the same order as this array.
    QLineEdit* field = fields[static_cast<int>(result.failedField)];
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void CLoomwickDlg::StepDisplayTime(int delta)
{
    // ArrowStep reads the fields, applies the step and says whether the texts must be rewritten.
    // When rewrite is false, the fields keep what the user typed.
    const ArrowStepResult result = ArrowStep(settings, FieldTexts(), delta);
    if (!result.readBack.ok) {
        // A held arrow would go on repeating behind the warning box.
        arrows->UpArrow()->setDown(false);
        arrows->DownArrow()->setDown(false);
        ShowReadBackFailure(result.readBack);
        return;
    }
    if (result.rewrite) ShowFieldTexts(result.texts);
}

void CLoomwickDlg::DrawPreview()
{
    const int current = frames.CurrentIndex();
    // Guards against no selection or an index past the end, for example after the last entry is
    // removed.
    if (current < 0 || current >= frames.Count()) return;
    // A picture that cannot be read leaves an empty panel, not the picture selected before it.
    if (frames.At(current).clip) {
        DrawClipPreview(current);
        return;
    }
    const QString path = DisplayPath(frames.FullPath(current));
    // A picture already marked unusable is not read again. The panel is also cleared when drawing
    // fails.
    if (listView->IsMarkedUnusable(path) || !preview->DrawPicture(path)) preview->Clear();
}

void CLoomwickDlg::AddImageFiles()
{
    if (busy) return;
    // The open dialog may change the working folder while the user looks around in it.
    const QString workingFolder = QDir::currentPath();
    const QStringList paths = chooser->ChooseFilesToOpen(this, AddFilesFilter());
    if (paths.isEmpty()) return;
    AddChosenPaths(paths, workingFolder);
}

// For example, [a.png, l.txt, b.png] adds a.png, opens l.txt, then adds b.png. AddChosenPaths
// returns at once on an empty list, so the calls with no pictures do nothing.
void CLoomwickDlg::AddPaths(const QStringList& paths)
{
    // Pictures and list files in the order given: the pictures before a list go in before its own.
    QStringList pictures;
    for (const QString& path : paths) {
        if (!IsListFileName(path)) {
            pictures << path;
            continue;
        }
        AddChosenPaths(pictures, QString());
        pictures.clear();
        OpenListFile(path);
    }
    AddChosenPaths(pictures, QString());
}

void CLoomwickDlg::AddChosenPaths(const QStringList& chosenPaths, const QString& workingFolder,
                                  const std::vector<int32_t>* displayTimes, const std::vector<ClipRange>* clipRanges)
{
    // busy blocks re-entry, because the loop below processes events while the progress box runs.
    if (busy || chosenPaths.isEmpty()) return;
    busy = true;
    // The list as it was before the add, handed to RecordChange only if something is added.
    FrameList before = frames;
    const int oldCount = frames.Count();
    QStringList skipped;
    std::vector<ImageEntry> toCheck;
    QString missingClipPrograms;
    // With display times, which come from an opened list, the paths are taken as given. Otherwise
    // each folder is replaced by its usable files, and folders that give none go into skipped.
    const QStringList paths = displayTimes ? chosenPaths : ChosenFilesWithFolderContents(chosenPaths, skipped);
    // With no times given, or an index past the end of the times, the entry uses
    // kCommonDisplayTime.
    const auto timeOf = [&](qsizetype i) {
        return displayTimes && static_cast<size_t>(i) < displayTimes->size() ? (*displayTimes)[static_cast<size_t>(i)]
                                                                            : ImageEntry::kCommonDisplayTime;
    };
    {
        CRedrawSuspended suspended(listView);
        // Expanding a long GIF and reading many pictures for their thumbnails takes a while.
        QProgressDialog progress(tr("Adding image files..."), tr("Cancel"), 0,
                                 static_cast<int>(paths.size()), this);
        progress.setWindowTitle(ApplicationTitle());
        progress.setWindowModality(Qt::ApplicationModal);
        // The box appears only once an add has run past 500 ms. autoClose and autoReset are off so
        // that reaching the maximum does not hide or reset the box mid-add.
        progress.setMinimumDuration(kAddProgressDelayMs);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        bool cancelled = false;
        for (qsizetype i = 0; i < paths.size() && !cancelled; ++i) {
            // On a modal box, setValue also lets events through, which is how a click on Cancel is
            // noticed between files.
            progress.setValue(static_cast<int>(i));
            if (progress.wasCanceled()) break;
            PathParts parts = SplitPath(LocalPath(paths[i]));
            const ChosenFileKind kind = KindOfChosenFile(parts.fileName);
            // A still picture is appended at once, and a copy of the appended entry goes to the
            // background checks.
            if (kind == ChosenFileKind::Still) {
                frames.Append(ImageEntry{std::move(parts.folder), std::move(parts.fileName), timeOf(i)});
                toCheck.push_back(frames.At(frames.Count() - 1));
                continue;
            }
            if (kind == ChosenFileKind::Skipped) {
                const bool listed = clipRanges && static_cast<size_t>(i) < clipRanges->size();
                // AddClipPath returns false when the user cancels. A clip range from the list is
                // passed only when one exists for this index.
                cancelled = !AddClipPath(paths[i], listed ? &(*clipRanges)[static_cast<size_t>(i)] : nullptr, progress,
                                         skipped, missingClipPrograms);
                continue;
            }
            // One long GIF is one step of the bar, so its frames keep the box alive: they let the
            // box appear after its delay, tell how far the expansion is and take the cancel.
            const QString name = QFileInfo(paths[i]).fileName();
            // Events are let through at most every 50 ms. If frames are written every 5 ms, the
            // label changes about every tenth frame.
            const ExpandProgress onFrame = [&](int framesWritten) {
                if (sinceEvents.elapsed() < kAddEventIntervalMs) return true;
                sinceEvents.restart();
                progress.setLabelText(tr("Adding %1: frame %2").arg(name).arg(framesWritten));
                // Until the modal box shows, the window itself must not take clicks or keys.
                QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                                     : QEventLoop::ExcludeUserInputEvents);
                cancelled = progress.wasCanceled();
                return !cancelled;
            };
            GifExpansionResult expansion =
                ExpandGif(parts.folder, parts.fileName, tempFiles, kGifDecodedFramesMaxMemory, onFrame);
            // A cancel during expansion drops this GIF's frames. Entries already added from
            // earlier paths stay.
            if (cancelled) break;
            if (expansion.entries.empty()) skipped << SkipLine(paths[i], expansion.reason);
            for (ImageEntry& frame : expansion.entries) {
                // A per-entry time from a list replaces every expanded frame's time. With the
                // common time, the frames keep the times set by the expansion.
                if (timeOf(i) != ImageEntry::kCommonDisplayTime) frame.displayTime = timeOf(i);
                frames.Append(std::move(frame));
            }
        }
        // The view is told once, after the loop, about every entry from oldCount on.
        listView->AppendItems(frames, oldCount);
    }
    busy = false;
    // Undo is recorded only if something was added. Selection then moves to the first new entry.
    if (frames.Count() > oldCount) {
        RecordChange(std::move(before));
        frames.SetCurrentIndex(oldCount);
        listView->ShowSelection(oldCount);
        DrawPreview();
        listView->setFocus();
        if (!workingFolder.isEmpty()) QDir::setCurrent(workingFolder);
    }
    ReportMissingClipPrograms(missingClipPrograms);
    // The files left out are told with the pictures that cannot be read, in one message.
    skippedAwaitingChecks << skipped;
    if (toCheck.empty() && !pictureChecks->Pending() && !skippedAwaitingChecks.isEmpty()) {
        ReportSkippedFiles(std::exchange(skippedAwaitingChecks, {}));
    }
    // Called even when toCheck is empty.
    pictureChecks->Start(std::move(toCheck));
}

bool CLoomwickDlg::PictureChecksPending() const
{
    return pictureChecks->Pending();
}

void CLoomwickDlg::PicturesChecked(const std::vector<ImageEntry>& entries, const std::vector<PictureCheck>& checks)
{
    // Marks are kept by file, so an entry removed while its picture was read and brought back by
    // undo still shows its mark; only the entries in the list are named.
    QSet<QString> listed;
    for (int i = 0; i < frames.Count(); ++i) listed.insert(DisplayPath(frames.FullPath(i)));
    QStringList lines;
    // entries and checks run in parallel: checks[i] belongs to entries[i]. A usable result clears
    // an earlier mark.
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString path = DisplayPath(entries[i].FullPath());
        if (checks[i].Usable()) {
            listView->ClearUnusable(path);
            continue;
        }
        const QString why = UnusableReason(checks[i], language);
        listView->MarkUnusable(path, UnusableWord(checks[i].problem), why);
        if (listed.contains(path)) lines << QStringLiteral("%1: %2").arg(path, why);
    }
    // Redraws only when some listed picture was found unusable, so the preview drops a picture it
    // may have drawn.
    if (frames.CurrentIndex() >= 0 && !lines.isEmpty()) DrawPreview();
    // Before a make the make's own refusal names them.
    if (finishingPictureChecks) lines.clear();
    if (!lines.isEmpty() || !skippedAwaitingChecks.isEmpty()) {
        ReportSkippedFiles(std::exchange(skippedAwaitingChecks, {}), lines);
    }
}

namespace {

// Up to a dozen lines of `lines`, and how many more there are.
QString ListedLines(const QStringList& lines)
{
    // For example, 20 lines give the first 12 and "... and 8 more".
    constexpr qsizetype kListed = 12;
    QString text = QStringList(lines.mid(0, kListed)).join(QLatin1Char('\n'));
    if (lines.size() > kListed) {
        text += QLatin1Char('\n') + QCoreApplication::translate("CLoomwickDlg", "... and %1 more").arg(lines.size() - kListed);
    }
    return text;
}

}  // namespace

void CLoomwickDlg::ReportSkippedFiles(const QStringList& reasons, const QStringList& unusable)
{
    QStringList parts;
    // Each message has up to two parts, separated by a blank line. The shown callers never pass
    // both lists empty.
    if (!reasons.isEmpty()) parts << tr("These files were not added:") + QStringLiteral("\n\n") + ListedLines(reasons);
    if (!unusable.isEmpty()) {
        parts << QCoreApplication::translate("CUnusablePictures",
                                             "These pictures were added, but they cannot be read; the animation "
                                             "cannot be made until they are removed or mended:") +
                     QStringLiteral("\n\n") + ListedLines(unusable);
    }
    QMessageBox::information(this, ApplicationTitle(), parts.join(QStringLiteral("\n\n")));
}

bool CLoomwickDlg::RefuseUnusablePictures()
{
    // Pending checks are finished under a progress box first. If the wait does not finish, the
    // make is refused.
    if (pictureChecks->Pending()) {
        QProgressDialog progress(this);
        progress.setWindowTitle(ApplicationTitle());
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(kAddProgressDelayMs);
        // While set, PicturesChecked leaves out its unusable-picture lines; the warning below
        // names them instead.
        finishingPictureChecks = true;
        const bool finished = pictureChecks->Finish(progress);
        finishingPictureChecks = false;
        if (!finished) return true;
    }
    // Checked again: a file may have been mended (or broken) since it was added.
    std::vector<int> positions;
    std::vector<ImageEntry> marked;
    for (int i = 0; i < frames.Count(); ++i) {
        // Only entries already marked are checked again, once per entry and on this thread.
        if (!listView->IsMarkedUnusable(DisplayPath(frames.FullPath(i)))) continue;
        positions.push_back(i);
        marked.push_back(frames.At(i));
    }
    if (marked.empty()) return false;
    QStringList lines;
    int first = -1;
    for (size_t i = 0; i < marked.size(); ++i) {
        const PictureCheck check = CheckPicture(marked[i]);
        const QString path = DisplayPath(marked[i].FullPath());
        if (check.Usable()) {
            listView->ClearUnusable(path);
            continue;
        }
        const QString why = UnusableReason(check, language);
        listView->MarkUnusable(path, UnusableWord(check.problem), why);
        lines << QStringLiteral("%1: %2").arg(path, why);
        // The first entry that is still unusable becomes the current one so the user sees it.
        if (first < 0) first = positions[i];
    }
    if (first < 0) return false;
    // The selection is shown when SelectEntry succeeds or the entry was already current.
    if (frames.SelectEntry(first) || frames.CurrentIndex() == first) {
        listView->ShowSelection(first);
        DrawPreview();
    }
    QMessageBox::warning(this, ApplicationTitle(),
                         QCoreApplication::translate("CUnusablePictures",
                                                     "The animation cannot be made: these pictures cannot be read.") +
                             QStringLiteral("\n\n") + ListedLines(lines));
    return true;
}

void CLoomwickDlg::DeleteCurrentEntry()
{
    if (busy || frames.Count() == 0 || frames.CurrentIndex() < 0) return;
    const std::vector<int> selected = listView->SelectedPositions();
    // With a selection other than just the current entry, all selected entries are deleted. With
    // no selection, or only the current one, the current entry is deleted.
    if (!selected.empty() && selected != std::vector<int>{frames.CurrentIndex()}) {
        DeleteSelectedEntries(selected);
        return;
    }
    FrameList before = frames;
    CRedrawSuspended suspended(listView);
    const DeleteResult result = frames.DeleteCurrent();
    // If nothing was removed, nothing is recorded for undo.
    if (!result.removed) return;
    RecordChange(std::move(before));
    listView->RemoveItem(result.position, frames);
    // When the last entry is removed the preview is cleared and there is no selection to show.
    if (frames.Count() == 0) {
        preview->Clear();
        return;
    }
    listView->ShowSelection(frames.CurrentIndex());
    DrawPreview();
}

void CLoomwickDlg::MoveCurrentLeft()
{
    if (busy) return;
    const std::vector<int> selected = listView->SelectedPositions();
    // Two or more selected entries move together. Otherwise MoveCurrentLeft swaps the current
    // entry with its neighbour, and the view swaps the same two items.
    if (selected.size() > 1) {
        MoveSelectionBy(-1);
        return;
    }
    FrameList before = frames;
    const MoveResult result = frames.MoveCurrentLeft();
    if (!result.ran) return;
    RecordChange(std::move(before));
    listView->SwapItems(result.first, result.second);
    listView->ShowSelection(frames.CurrentIndex());
    DrawPreview();
    listView->setFocus();
}

void CLoomwickDlg::MoveCurrentRight()
{
    if (busy) return;
    const std::vector<int> selected = listView->SelectedPositions();
    // Same rule as MoveCurrentLeft, one position the other way.
    if (selected.size() > 1) {
        MoveSelectionBy(1);
        return;
    }
    FrameList before = frames;
    const MoveResult result = frames.MoveCurrentRight();
    if (!result.ran) return;
    RecordChange(std::move(before));
    listView->SwapItems(result.first, result.second);
    listView->ShowSelection(frames.CurrentIndex());
    DrawPreview();
    listView->setFocus();
}

void CLoomwickDlg::RemoveAllEntries()
{
    if (busy || frames.Count() == 0) return;
    // Only more than one entry asks for confirmation. AskUnlessSwitchedOff may skip the question,
    // depending on the setting stored under kAskBeforeRemoveAllKey.
    if (frames.Count() > 1 &&
        !AskUnlessSwitchedOff(kAskBeforeRemoveAllKey,
                              QCoreApplication::translate("CListEditing", "Remove all %n pictures from the list?",
                                                          nullptr, frames.Count()))) {
        return;
    }
    // The list as it stands before the clear is recorded, so the clear can be undone.
    RecordChange(frames);
    {
        CRedrawSuspended suspended(listView);
        listView->ClearItems();
        frames.RemoveAll();
    }
    preview->Clear();
}

void CLoomwickDlg::MakeButtonClicked()
{
    if (busy) return;
    // The editing buttons stay disabled for the whole of MakeAnimation, including its file boxes
    // and messages.
    for (int number : kEditingButtons) Button(number)->setEnabled(false);
    MakeAnimation();
    for (int number : kEditingButtons) Button(number)->setEnabled(true);
}

// Returns 1 only when a file was written, 0 otherwise. The checks run in order: fields, empty
// list, unusable pictures, target, format.
int CLoomwickDlg::MakeAnimation()
{
    if (!ReadBack()) return 0;
    if (frames.Count() == 0) {
        QMessageBox::warning(this, ApplicationTitle(), tr("Please add image files to list"));
        return 0;
    }
    if (RefuseUnusablePictures()) return 0;
    const QString target = chooser->ChooseFileToSave(this, AnimationFileFilter(),
                                                     QStringLiteral("gif"), ProposedTargetPath());
    if (target.isEmpty()) return 0;
    // The folder is remembered even when the extension is then refused.
    RememberTargetFolder(target);
    const std::optional<OutputFormat> format = FormatOfTargetName(LocalPath(target));
    if (!format) {
        QMessageBox::warning(this, ApplicationTitle(),
                             QCoreApplication::translate("OutputFormats",
                                                         "%1 has an extension of no type Brelvon writes.\n\nName "
                                                         "the file .gif, .webp, .png, .mp4 or .webm.")
                                 .arg(QDir::toNativeSeparators(target)));
        return 0;
    }
    // Kept for the options dialog, which is given the last target format.
    targetFormat = *format;

    // The current entries and settings are passed explicitly, so the make works on copies taken
    // now.
    const MakeResult result = RunMaker(frames.Entries(), settings, target);
    if (result.cancelled) return 0;
    if (!result.ok) {
        ShowMakeFailure(this, target, result, language);
        return 0;
    }
    // Recorded only after a successful make.
    entriesAtLastMake = frames.Entries();
    // Whether the desktop opened the file decides if ReportWritten adds a message.
    ReportWritten(target, opener->Open(target));
    return 1;
}

MakeResult CLoomwickDlg::RunMaker(const std::vector<ImageEntry>& entries, const AnimationSettings& runSettings,
                                  const QString& target)
{
    busy = true;
    const int total = static_cast<int>(entries.size());
    CMakeProgressDialog progress(tr("Making %1 ...").arg(QFileInfo(target).fileName()), tr("Cancel"), 0, total,
                                 this);
    progress.setWindowTitle(ApplicationTitle());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // A minimum duration of 0 shows the box at once. The build holds busy until it returns.
    progress.setMinimumDuration(0);
    // The box asks for the stop itself (CMakeProgressDialog); QProgressDialog's own cancel would
    // hide it while the build is still running.
    disconnect(&progress, &QProgressDialog::canceled, &progress, &QProgressDialog::cancel);

    // Shared by the cancel handler, the poll and the worker, each holding its own reference.
    auto state = std::make_shared<MakeRunState>();
    connect(&progress, &QProgressDialog::canceled, &progress, [state, &progress] {
        state->cancel = true;
        // After a cancel the box stays up with this text until the worker actually returns.
        progress.setLabelText(tr("Cancelling..."));
    });

    QEventLoop loop;
    QFutureWatcher<MakeResult> watcher;
    connect(&watcher, &QFutureWatcher<MakeResult>::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    // Every 50 ms the poll copies framesDone into the bar from the UI thread, so the worker never
    // touches a widget.
    connect(&poll, &QTimer::timeout, &progress, [state, &progress] { progress.setValue(state->framesDone); });

    const AnimationMaker run = maker;
    const std::string targetPath = LocalPath(target);
    MakeOptions options = makeOptions;
    options.format = targetFormat;
    // The worker gets its own copies of the maker, entries, settings, target path and options, so
    // later changes to the dialog do not reach a running build.
    watcher.setFuture(QtConcurrent::run([run, entries, runSettings, targetPath, state, options]() -> MakeResult {
        try {
            return run(
                entries, runSettings, targetPath,
                [state](int framesDone, int) {
                    // The total given as the second argument is ignored. Returning false asks the
                    // maker to stop once cancel has been set.
                    state->framesDone = framesDone;
                    return !state->cancel;
                },
                options);
        } catch (const std::bad_alloc&) {
            // Exceptions become a failed MakeResult carrying a message, which ShowMakeFailure then
            // reports like any other failure.
            return MakeResult::Failed({}, "There is not enough memory to build the animation.");
        } catch (const std::exception& error) {
            return MakeResult::Failed({}, error.what());
        }
    }));
    progress.setValue(0);
    progress.show();
    poll.start(50);
    // The loop is entered only while the build is still running. The watcher's finished signal
    // quits it.
    if (!watcher.isFinished()) loop.exec();
    poll.stop();
    progress.hide();
    busy = false;
    return watcher.result();
}

QString CLoomwickDlg::HelpPagePath(DialogLanguage language)
{
    return FindHelpPage(language);
}

void CLoomwickDlg::HelpButtonClicked()
{
    const QString page = HelpPagePath(language);
    // The button does nothing when the page file is missing.
    if (QFileInfo::exists(page)) OpenHelpPage(page);
}

void CLoomwickDlg::HelpCommand()
{
    // F1 and the About box try to open the page anyway. If that fails, OpenHelpPage's message
    // names the path.
    OpenHelpPage(HelpPagePath(language));
}

void CLoomwickDlg::OpenHelpPage(const QString& page)
{
    if (opener->Open(page)) return;
    QMessageBox::information(this, ApplicationTitle(),
                             tr("The help page could not be opened: the desktop has no program to show it.\n\n"
                                "The page is at:\n%1")
                                 .arg(QDir::toNativeSeparators(page)));
}

void CLoomwickDlg::ReportWritten(const QString& target, bool opened)
{
    const QFileInfo written(target);
    const QString size = DataSizeText(static_cast<std::uint64_t>(written.size()));
    // The title shows the written file's name and size, for example "anim.gif written" followed by
    // the size text.
    setWindowTitle(tr("Brelvon - %1 written, %2").arg(written.fileName(), size));
    previewPanel->ShowWrittenSize(written.size());
    // A message follows only when the desktop could not open the file.
    if (opened) return;
    QMessageBox::information(this, ApplicationTitle(),
                             tr("The animation was written (%1), but the desktop has no program to open it.\n\n"
                                "The file is at:\n%2")
                                 .arg(size, QDir::toNativeSeparators(written.absoluteFilePath())));
}

void CLoomwickDlg::ShowEntryMenu(int position, QPoint globalPosition)
{
    if (busy) return;
    // The menu acts on the entry it was asked over, which becomes the current one first; asked over
    // one of several selected entries, the selection stays for the commands over all of them.
    const std::vector<int> selected = listView->SelectedPositions();
    const bool inSelection = std::find(selected.begin(), selected.end(), position) != selected.end();
    // A position below 0 means no entry. The menu then offers only the list items and Options.
    if (position >= 0 && frames.SelectEntry(position)) {
        if (inSelection && selected.size() > 1) {
            // Over one of several selected entries, the selection is kept and this entry becomes
            // current.
            listView->ShowSelection(selected, position);
        } else {
            listView->ShowSelection(position);
        }
        DrawPreview();
    }
    // The menu is created once and emptied before each use.
    if (!entryMenu) entryMenu = new QMenu(this);
    entryMenu->clear();
    if (position >= 0 && frames.At(position).clip) {
        entryMenu->addAction(QCoreApplication::translate("CWindowClips", "&Range and frame rate of this clip..."), this,
                             [this, position] { EditClipEntry(position); });
        entryMenu->addSeparator();
    } else if (position >= 0) {
        // Use common display time is enabled only for an entry with its own display time.
        const bool own = frames.At(position).displayTime != ImageEntry::kCommonDisplayTime;
        entryMenu->addAction(tr("&Display time of this picture..."), this,
                             [this, position] { AskEntryDisplayTime(position); });
        entryMenu->addAction(tr("Use the &common display time"), this, [this, position] {
            UseCommonDisplayTime(position);
        })->setEnabled(own);
        entryMenu->addSeparator();
    }
    AddListMenuItems(entryMenu);
    entryMenu->addAction(tr("&Options..."), this, &CLoomwickDlg::ShowOptionsDialog);
    entryMenu->popup(globalPosition);
}

void CLoomwickDlg::AskEntryDisplayTime(int position)
{
    if (busy || position < 0 || position >= frames.Count()) return;
    // A clip's frames are timed by its rate: what it offers to change is its range.
    if (frames.At(position).clip) return EditClipEntry(position);
    if (frames.SelectEntry(position)) {
        listView->ShowSelection(position);
        DrawPreview();
    }
    const ImageEntry& entry = frames.At(position);
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("entryDisplayTime"));
    ask.setWindowTitle(ApplicationTitle());
    ask.setInputMode(QInputDialog::IntInput);
    ask.setLabelText(tr("Display time of %1 alone, in hundredths of a second\n(the other pictures keep %2):")
                         .arg(DisplayPath(entry.fileName))
                         .arg(settings.displayTime));
    const SettingRange range = RangeOf(SettingField::DisplayTime);
    ask.setIntRange(range.minimum, range.maximum);
    // The entry's own time, or the common time from the settings last read back, which may differ
    // from unconfirmed field text.
    ask.setIntValue(entry.DisplayTimeWith(settings.displayTime));
    if (ask.exec() != QDialog::Accepted) return;
    FrameList before = frames;
    // Undo is recorded and the view updated only when SetDisplayTime returns true.
    if (frames.SetDisplayTime(position, ask.intValue())) {
        RecordChange(std::move(before));
        listView->ShowDisplayTime(position, frames.At(position));
    }
}

void CLoomwickDlg::UseCommonDisplayTime(int position)
{
    if (busy) return;
    FrameList before = frames;
    if (frames.SetDisplayTime(position, ImageEntry::kCommonDisplayTime)) {
        RecordChange(std::move(before));
        listView->ShowDisplayTime(position, frames.At(position));
    }
}

void CLoomwickDlg::MoveDraggedEntry(int from, int to)
{
    if (busy) return;
    FrameList before = frames;
    // MoveEntry reports the positions that moved. When it did not run, nothing is recorded or
    // redrawn.
    const MoveResult result = frames.MoveEntry(from, to);
    if (!result.ran) return;
    RecordChange(std::move(before));
    {
        CRedrawSuspended suspended(listView);
        listView->MoveItem(result.first, result.second);
        listView->ShowSelection(frames.CurrentIndex());
    }
    DrawPreview();
    listView->setFocus();
}

void CLoomwickDlg::ShowOptionsDialog()
{
    if (busy) return;
    COptionsDlg dialog(makeOptions, this, targetFormat);
    if (dialog.exec() != QDialog::Accepted) return;
    // Accepted options are saved at once. A cancelled dialog changes nothing.
    makeOptions = dialog.Options();
    std::unique_ptr<QSettings> store(NewSettingsStore());
    SaveMakeOptions(*store, makeOptions);
}

QStringList CLoomwickDlg::PathsFromCommandLine(const QStringList& arguments)
{
    QStringList paths;
    // Index 0 is the program itself and is skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.isEmpty()) continue;
        // A desktop entry's %U hands over URLs; %F and a shell hand over paths.
        const QString path = argument.startsWith(QLatin1String("file:")) ? QUrl(argument).toLocalFile() : argument;
        // A file URL that gives no local path is dropped. A relative path is made absolute against
        // the working folder and cleaned, so "x/../y.png" becomes "<working folder>/y.png".
        if (!path.isEmpty()) paths << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    return paths;
}

void CLoomwickDlg::AddCommandLineFiles(const QStringList& arguments)
{
    const QStringList paths = PathsFromCommandLine(arguments);
    if (paths.isEmpty()) return;
    // Once the window is up, so the progress and any message have their owner on the screen.
    QTimer::singleShot(0, this, [this, paths] { AddPaths(paths); });
}

void CLoomwickDlg::SystemCommand(int command)
{
    // The low four bits are masked off, so 17 & 0xFFF0 gives 16, which is About.
    if ((command & 0xFFF0) == kAboutCommand) {
        ShowAbout();
    } else if (command == kMinimizeCommand) {
        showMinimized();
    } else if (command == kCloseCommand) {
        // reject leads to done, which deletes the temporary frame files.
        reject();
    }
}

void CLoomwickDlg::ShowAbout()
{
    CAboutDlg about(this, [this] { HelpCommand(); });
    about.exec();
}

void CLoomwickDlg::done(int result)
{
    QDialog::done(result);
    // The temporary frames are deleted after the dialog has finished, whether it was accepted or
    // rejected.
    tempFiles.DeleteTempFrameFiles();
}

void CLoomwickDlg::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter are consumed here so they never reach QDialog, which would press a default
    // button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CLoomwickDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the dialog's own background, not the controls.
    if (childAt(event->pos())) {
        event->ignore();
        return;
    }
    systemMenu->popup(event->globalPos());
}

void CLoomwickDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag is accepted only when it carries at least one local file and no add or make is
    // running.
    if (busy || !event->mimeData()->hasUrls()) return;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void CLoomwickDlg::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Only local files are taken; other URLs are left out. AddPaths and the functions it calls
        // check busy themselves.
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    AddPaths(paths);
}
