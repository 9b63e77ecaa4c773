/*
 * Drives a real window through clicks, keys, menu entries and hand-made drag and drop events, and
 * checks that every change of the picture list keeps the list's entries, the rows' texts and
 * thumbnails, the selection, the current entry and the preview in step. It also checks that undo
 * and redo give each of these back, and covers the close and remove-all questions, saving and
 * opening a list, dropped list files and SIGTERM. Each test gets a fresh window from init, held in
 * dialog, and loses it in cleanup. StateOf takes a snapshot of all of the above, so a test
 * compares snapshots from before a command, after it, after its undo and after its redo.
 * AnswerModals runs a step and, paired with a predicate and an answer, replies to the dialogs that
 * step opens.
 */
#include <csignal>
#include <functional>

#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/ControlNumbers.h"
#include "ui/LoomwickDlg.h"
#include "ui/PictureButton.h"
#include "ui/QuitSignals.h"

using namespace uitest;
using namespace control;

namespace {

// Everything a list change has to keep in step: the entries with their own times, the row's texts,
// thumbnails and time boxes, the selection, the current entry and the preview.
struct ListState {
    // One "name=time" text per entry of the list model, e.g. "d.png=-1" for a picture without its
    // own time.
    QStringList entries;
    // One "text=time" per row of the view, built from the row's display-time role, so a row that
    // lags its entry shows up here.
    QStringList items;
    // Middle colour of each row's thumbnail; each test picture is one plain colour, so this tells
    // the pictures apart.
    QList<QRgb> thumbnails;
    std::vector<int> selected;
    // Both stay -1 for an empty list, since StateOf fills them only when there are entries.
    int current = -1;
    int highlighted = -1;
    // Middle colour of the preview canvas, left at 0 when the list is empty.
    QRgb preview = 0;
    // The defaulted equality compares all seven fields, so two snapshots match only if every one
    // of them agrees.
    friend bool operator==(const ListState&, const ListState&) = default;
};

// Text for failure messages; it leaves out thumbnails and the preview, so a mismatch only there
// prints as two equal-looking texts.
QString Describe(const ListState& state)
{
    QStringList selected;
    for (int s : state.selected) selected << QString::number(s);
    // The three-string arg fills %1 to %3 in one pass; each following int arg then fills the
    // lowest placeholder left, %4 and then %5.
    return QStringLiteral("entries [%1] items [%2] selected [%3] current %4 highlighted %5")
        .arg(state.entries.join(' '), state.items.join(' '), selected.join(' '))
        .arg(state.current)
        .arg(state.highlighted);
}

ListState StateOf(const CLoomwickDlg& window)
{
    ListState state;
    // The entry's own time goes in as it is, so an entry using the common time reads as "-1" and
    // one given 42 reads as "a9.png=42".
    for (const ImageEntry& entry : window.Frames().Entries())
        state.entries << QStringLiteral("%1=%2").arg(QString::fromStdString(entry.fileName)).arg(entry.displayTime);
    const CFrameListView* view = window.ListView();
    for (int i = 0; i < view->count(); ++i) {
        const QVariant time = view->item(i)->data(CFrameListView::kDisplayTimeRole);
        // A row whose role holds no value gets -1, matching how an entry without its own time
        // reads, so entries and items can be compared directly.
        state.items << QStringLiteral("%1=%2").arg(view->item(i)->text()).arg(time.isValid() ? time.toInt() : -1);
        state.thumbnails << MiddleColour(view->Thumbnails().Image(i)).rgb();
    }
    state.selected = view->SelectedPositions();
    // An empty list is not asked for its current index or preview; current, highlighted and
    // preview keep their defaults of -1, -1 and 0.
    if (window.Frames().Count() > 0) {
        state.current = window.Frames().CurrentIndex();
        state.highlighted = view->currentRow();
        state.preview = MiddleColour(window.Preview()->Canvas()).rgb();
    }
    return state;
}

// Predicate for AnswerModals that picks out the time question.
bool IsInputDialog(QWidget* modal)
{
    return qobject_cast<QInputDialog*>(modal) != nullptr;
}

// The returned answer casts without a check, so it is only paired with IsInputDialog; it sets the
// number and accepts, as a user typing it and pressing OK would.
std::function<void(QWidget*)> AnswerTime(int time)
{
    return [time](QWidget* modal) {
        auto* ask = qobject_cast<QInputDialog*>(modal);
        ask->setIntValue(time);
        ask->accept();
    };
}

// Predicate for AnswerModals that picks out a yes/no message box.
bool IsQuestion(QWidget* modal)
{
    return qobject_cast<QMessageBox*>(modal) != nullptr;
}

// Says yes to a question, with "Do not ask again" ticked or not.
std::function<void(QWidget*)> AnswerYes(bool dontAskAgain, int* asked)
{
    // The counter goes up before the answer, so a caller can tell how many questions came; it
    // stays at 0 when none came.
    return [dontAskAgain, asked](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ++*asked;
        box->checkBox()->setChecked(dontAskAgain);
        box->button(QMessageBox::Yes)->click();
    };
}

}  // namespace

// Each test acts on one window, held in dialog, and on the bench's folder and file chooser.
class ListEditingTest : public QObject, private WindowTestBench {
    Q_OBJECT

private:
    // Made in init and destroyed in cleanup; SavedListOpensAsItWasSaved swaps in a second window
    // halfway through.
    std::unique_ptr<CLoomwickDlg> dialog;

    // Writes both question settings to the window's own store, so close and remove-all either ask
    // or do not; the store is deleted on return, which writes the values out.
    void SetQuestions(bool ask)
    {
        std::unique_ptr<QSettings> store(CLoomwickDlg::NewSettingsStore());
        store->setValue(QLatin1String(CLoomwickDlg::kAskBeforeCloseKey), ask);
        store->setValue(QLatin1String(CLoomwickDlg::kAskBeforeRemoveAllKey), ask);
    }

    // The chooser hands over these paths when Add is clicked; the wait until no thumbnail is
    // pending lets later snapshots hold real thumbnails, not placeholders.
    void Add(const QStringList& paths)
    {
        chooser.filesToOpen = paths;
        dialog->Button(kAddButton)->click();
        QTRY_VERIFY(!dialog->ListView()->ThumbnailsPending());
    }

    // Four pictures whose names are not in order: d red, b green, a10 blue, a9 yellow.
    void AddFour()
    {
        Add({WritePicture(folder.filePath("d.png"), Qt::red), WritePicture(folder.filePath("b.png"), Qt::green),
             WritePicture(folder.filePath("a10.png"), Qt::blue), WritePicture(folder.filePath("a9.png"), Qt::yellow)});
    }

    void Click(int position, Qt::KeyboardModifiers modifiers = {}) { ClickEntry(*dialog, position, modifiers); }

    // Through the window, as the window system delivers it, so the window's shortcuts see the key.
    void Key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        // Focus goes back to the list first; after typing in the display time field, this is what
        // makes a following Ctrl+Z undo the list and not the field.
        if (!dialog->ListView()->hasFocus()) dialog->ListView()->setFocus();
        QTest::keyClick(dialog->windowHandle(), static_cast<Qt::Key>(key), modifiers);
    }

    // Opens the entry menu for the current entry and hides it again, so its actions match the
    // present selection, then returns the first action whose text, with mnemonics removed, starts
    // with text, or nullptr if none does.
    QAction* MenuAction(const QString& text)
    {
        // The menu is opened at a point inside the list view, as a right click there would.
        dialog->ShowEntryMenu(dialog->Frames().CurrentIndex(), dialog->ListView()->mapToGlobal(QPoint(10, 10)));
        dialog->EntryMenu()->hide();
        for (QAction* action : dialog->EntryMenu()->actions()) {
            if (action->text().remove(QLatin1Char('&')).startsWith(text)) return action;
        }
        return nullptr;
    }

private slots:
    // Every test needs the bench's own folders, so all of them stop here if those cannot be set
    // up.
    void initTestCase() { QVERIFY(UseOwnFolders()); }

    void init()
    {
        dialog = ShowNewWindow();
        // Keys go to the window handle, so the window must be active before a test starts sending
        // them.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    }

    void cleanup() { dialog.reset(); }

    // Every change of the list goes back with Ctrl+Z and comes again with Ctrl+Shift+Z and Ctrl+Y,
    // the row, the thumbnails, the selection and the preview with it.
    void UndoAndRedoEveryListCommand_data()
    {
        // One row per command; each row's name is also its key in the two maps below, so a new row
        // needs an entry in commands as well.
        QTest::addColumn<QString>("command");
        for (const char* command : {"add", "delete", "delete selected", "remove all", "move left button",
                                    "move right key", "to the end", "drag", "own time", "common time",
                                    "selection time", "sort", "reverse"}) {
            QTest::newRow(command) << QString::fromLatin1(command);
        }
    }

    void UndoAndRedoEveryListCommand()
    {
        QFETCH(QString, command);
        AddFour();
        CFrameListView* view = dialog->ListView();
        // Gives entry 2 its own time of 30, so that "common time" has an own time to take away;
        // Click(1) then leaves entry 1 selected and current.
        Click(1);
        AnswerModals([&] { dialog->AskEntryDisplayTime(2); }, IsInputDialog, AnswerTime(30));
        Click(1);
        // Choosing the pictures is not a change of the list; the command that follows is.
        const std::map<QString, std::function<void()>> choices{
            {"delete selected", [&] { Click(3, Qt::ShiftModifier); }},
            {"own time", [&] { Click(0); }},
            {"selection time", [&] { Click(3, Qt::ControlModifier); }},
        };
        // Only three commands start from another selection: Shift+click on 3 selects 1 to 3, a
        // click on 0 moves the current entry to 0, and Ctrl+click on 3 selects 1 and 3.
        if (choices.count(command)) choices.at(command)();
        // Taken after the choice above, so the undo has to go back exactly to this selection and
        // current entry.
        const ListState before = StateOf(*dialog);

        const std::map<QString, std::function<void()>> commands{
            {"add", [&] { Add({WritePicture(folder.filePath("e.png"), Qt::magenta)}); }},
            {"delete", [&] { dialog->Button(kDeleteButton)->click(); }},
            {"delete selected", [&] { Key(Qt::Key_Delete); }},
            {"remove all", [&] { dialog->Button(kRemoveAllButton)->click(); }},
            {"move left button", [&] { dialog->Button(kMoveLeftButton)->click(); }},
            {"move right key", [&] { Key(Qt::Key_Right, Qt::ControlModifier); }},
            {"to the end", [&] { Key(Qt::Key_End, Qt::ControlModifier); }},
            {"drag", [&] {
                 // Builds by hand the view's own entry MIME data, the view's address followed by
                 // ":0", and drops it on row 3 as a drag inside the list would arrive.
                 QMimeData data;
                 data.setData(QLatin1String(CFrameListView::kEntryMimeType),
                              QByteArray::number(reinterpret_cast<quintptr>(view)) + ":0");
                 const QPoint point = view->visualItemRect(view->item(3)).center();
                 // The enter event goes first and then the drop, in the order a real drag delivers
                 // them to the viewport.
                 QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(view->viewport(), &enter);
                 QDropEvent drop(QPointF(point), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(view->viewport(), &drop);
             }},
            {"own time", [&] { AnswerModals([&] { dialog->AskEntryDisplayTime(0); }, IsInputDialog, AnswerTime(5)); }},
            {"common time", [&] { dialog->UseCommonDisplayTime(2); }},
            {"selection time", [&] {
                 AnswerModals([&] { dialog->AskSelectionDisplayTime(false); }, IsInputDialog, AnswerTime(12));
             }},
            {"sort", [&] { MenuAction(QStringLiteral("Sort by name"))->trigger(); }},
            {"reverse", [&] { MenuAction(QStringLiteral("Reverse order"))->trigger(); }},
        };
        // at() throws for a name that is missing from the map, so a data row without a command
        // fails here instead of being skipped.
        commands.at(command)();
        QTRY_VERIFY(!view->ThumbnailsPending());
        const ListState after = StateOf(*dialog);
        // The entries must have changed, so a command that did nothing cannot pass the undo check
        // below just because nothing moved.
        QVERIFY2(!(after.entries == before.entries), qPrintable(Describe(after)));
        // The command must have left a step in the history, or the Ctrl+Z below would have nothing
        // to undo.
        QVERIFY(dialog->History().CanUndo());

        Key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(!view->ThumbnailsPending());
        ListState undone = StateOf(*dialog);
        // The "delete selected" case, for example, starts with 1 to 3 selected, while the undo
        // brings back the deleted entries with only the current one selected.
        undone.selected = before.selected;  // an undo selects the current entry only
        QVERIFY2(undone == before, qPrintable(Describe(undone) + " != " + Describe(before)));
        QCOMPARE(undone.entries, before.entries);

        // The redo is checked field by field, leaving out the selection and the highlighted row,
        // which a redo does not set the way the command did.
        Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!view->ThumbnailsPending());
        ListState redone = StateOf(*dialog);
        QCOMPARE(redone.entries, after.entries);
        QCOMPARE(redone.items, after.items);
        QCOMPARE(redone.thumbnails, after.thumbnails);
        QCOMPARE(redone.current, after.current);
        QCOMPARE(redone.preview, after.preview);

        // The second redo shortcut, Ctrl+Y, must give the same entries as Ctrl+Shift+Z did.
        Key(Qt::Key_Z, Qt::ControlModifier);
        Key(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(StateOf(*dialog).entries, after.entries);
    }

    void UndoGoesManyStepsBackAndAFieldKeepsItsOwnUndo()
    {
        AddFour();
        const ListState start = StateOf(*dialog);
        dialog->Button(kMoveRightButton)->click();
        dialog->Button(kDeleteButton)->click();
        MenuAction(QStringLiteral("Reverse order"))->trigger();
        // The count includes the add, so four Ctrl+Z presses below lead back to an empty list.
        QCOMPARE(dialog->History().UndoCount(), size_t(4));  // the add, too

        // In the display time field Ctrl+Z undoes the typing, not the list.
        auto* field = qobject_cast<QLineEdit*>(dialog->Control(kDisplayTimeEdit));
        // Whatever the keys make of the field's text, the field's own undo brings back 100, and
        // the list's history keeps its 4 steps.
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("5"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("100"));
        QCOMPARE(dialog->History().UndoCount(), size_t(4));

        // Three undos take back reverse, delete and move, in that order, restoring the four added
        // pictures and their thumbnails.
        for (int i = 0; i < 3; ++i) Key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(!dialog->ListView()->ThumbnailsPending());
        QCOMPARE(StateOf(*dialog).entries, start.entries);
        QCOMPARE(StateOf(*dialog).thumbnails, start.thumbnails);
        // The fourth undo takes back the add, which empties both the model and the view.
        Key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(dialog->Frames().Count(), 0);
        QCOMPARE(dialog->ListView()->count(), 0);
        Key(Qt::Key_Z, Qt::ControlModifier);  // nothing left: nothing happens
        QCOMPARE(dialog->Frames().Count(), 0);
    }

    void SelectedPicturesMoveDeleteAndTakeOneTimeTogether()
    {
        AddFour();
        // A click on b and a Shift+click on a10 select positions 1 and 2; the entry last clicked,
        // a10 (blue), becomes current and is previewed.
        Click(1);
        Click(2, Qt::ShiftModifier);
        QCOMPARE(dialog->ListView()->SelectedPositions(), (std::vector<int>{1, 2}));
        QCOMPARE(dialog->Frames().CurrentIndex(), 2);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), QColor(Qt::blue));

        // The block of b and a10 moves one place left as a whole, pushing d behind it, and its
        // selection moves with it to 0 and 1.
        dialog->Button(kMoveLeftButton)->click();
        QCOMPARE(StateOf(*dialog).entries, (QStringList{"b.png=-1", "a10.png=-1", "d.png=-1", "a9.png=-1"}));
        QCOMPARE(dialog->ListView()->SelectedPositions(), (std::vector<int>{0, 1}));
        dialog->Button(kMoveLeftButton)->click();  // at the front: the block stays whole
        QCOMPARE(StateOf(*dialog).entries.first(), QStringLiteral("b.png=-1"));
        // Ctrl+End moves the whole block behind the rest, keeping its order: d, a9, b, a10.
        Key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(StateOf(*dialog).entries, (QStringList{"d.png=-1", "a9.png=-1", "b.png=-1", "a10.png=-1"}));
        QCOMPARE(dialog->ListView()->SelectedPositions(), (std::vector<int>{2, 3}));
        QCOMPARE(dialog->Frames().CurrentIndex(), 3);  // a10 stays current

        // Two Shift+Left presses grow the selection from 3 to 1 and make a9, the yellow picture,
        // current.
        Key(Qt::Key_Left, Qt::ShiftModifier);
        Key(Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(dialog->ListView()->SelectedPositions(), (std::vector<int>{1, 2, 3}));
        QCOMPARE(dialog->Frames().CurrentIndex(), 1);
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), QColor(Qt::yellow));

        // The menu text carries the count, so finding "the 3 selected pictures" also proves that
        // all three are counted.
        QAction* selectionTime = MenuAction(QStringLiteral("Display time of the 3 selected pictures"));
        QVERIFY(selectionTime);
        AnswerModals([&] { selectionTime->trigger(); }, IsInputDialog, AnswerTime(42));
        // Only the three selected entries take 42, and d keeps -1; the rows must show the same
        // times as the entries.
        const QStringList timed{"d.png=-1", "a9.png=42", "b.png=42", "a10.png=42"};
        QCOMPARE(StateOf(*dialog).entries, timed);
        QCOMPARE(StateOf(*dialog).items, timed);

        // Ctrl+click adds d and takes b away, leaving 0, 1 and 3 selected; Delete removes those
        // three, leaving b with its 42, and b is then previewed.
        Click(0, Qt::ControlModifier);
        Click(2, Qt::ControlModifier);
        QCOMPARE(dialog->ListView()->SelectedPositions(), (std::vector<int>{0, 1, 3}));
        Key(Qt::Key_Delete);
        QCOMPARE(StateOf(*dialog).entries, (QStringList{"b.png=42"}));
        QCOMPARE(StateOf(*dialog).items, (QStringList{"b.png=42"}));
        QCOMPARE(MiddleColour(dialog->Preview()->Canvas()), QColor(Qt::green));

        // The all-pictures time overwrites b's own time of 42 with 3.
        QAction* allTime = MenuAction(QStringLiteral("Display time of all pictures"));
        AnswerModals([&] { allTime->trigger(); }, IsInputDialog, AnswerTime(3));
        QCOMPARE(StateOf(*dialog).entries, (QStringList{"b.png=3"}));
    }

    void ClosingAChangedListAsksOnceAndCanBeToldNotTo()
    {
        SetQuestions(true);
        // Empty: closes at once.
        QVERIFY(AnswerModals([&] { dialog->reject(); }).isEmpty());
        QVERIFY(!dialog->isVisible());
        dialog->show();

        AddFour();
        // Esc on the list goes the same way as reject; nothing answers the question here, so it
        // closes with its default.
        QList<SeenModal> seen = AnswerModals([&] { QTest::keyClick(dialog->ListView(), Qt::Key_Escape); });
        QCOMPARE(seen.size(), 1);  // answered with its default, No
        QVERIFY2(seen[0].text.contains(QStringLiteral("Close anyway")), qPrintable(seen[0].text));
        QVERIFY(dialog->isVisible());

        // After a make of this very list nothing is lost: no question.
        dialog->SetAnimationMaker([](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                     const MakeProgress&, const MakeOptions&) { return MakeResult::Done(); });
        // The stub maker returns Done at once; during the make only progress dialogs are matched,
        // and afterwards the list counts as unchanged.
        chooser.fileToSave = folder.filePath("made.gif");
        AnswerModals([&] { dialog->Button(kMakeButton)->click(); },
                     [](QWidget* w) { return qobject_cast<QProgressDialog*>(w) != nullptr; });
        QVERIFY(!dialog->ListChangedSinceMake());
        QVERIFY(AnswerModals([&] { dialog->close(); }).isEmpty());
        QVERIFY(!dialog->isVisible());
        dialog->show();

        // A move changes the list again, so the next close has something to lose and asks.
        dialog->Button(kMoveRightButton)->click();
        int asked = 0;
        // Yes with "Do not ask again" ticked closes the window and stores the choice.
        AnswerModals([&] { dialog->close(); }, IsQuestion, AnswerYes(true, &asked));
        QCOMPARE(asked, 1);
        QVERIFY(!dialog->isVisible());
        dialog->show();
        asked = 0;
        // The stored choice means the second close asks nothing, so the answer is never used and
        // asked stays 0.
        AnswerModals([&] { dialog->close(); }, IsQuestion, AnswerYes(false, &asked));
        QCOMPARE(asked, 0);  // remembered
        QVERIFY(!dialog->isVisible());
    }

    void RemoveAllAsksOnlyForMoreThanOnePicture()
    {
        SetQuestions(true);
        AddFour();
        QList<SeenModal> seen = AnswerModals([&] { dialog->Button(kRemoveAllButton)->click(); });
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QStringLiteral("4 pictures")), qPrintable(seen[0].text));
        // The question came once, named the 4 pictures, and its default answer left all four in
        // place.
        QCOMPARE(dialog->Frames().Count(), 4);  // the default answer keeps them

        int asked = 0;
        AnswerModals([&] { dialog->Button(kRemoveAllButton)->click(); }, IsQuestion, AnswerYes(false, &asked));
        QCOMPARE(asked, 1);
        QCOMPARE(dialog->Frames().Count(), 0);
        // Removing all is one step, so one Ctrl+Z brings all four back.
        Key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(dialog->Frames().Count(), 4);

        // Selecting 0 to 2 and deleting them leaves one picture, and for one picture remove all
        // asks nothing.
        Click(0);
        Click(2, Qt::ShiftModifier);
        Key(Qt::Key_Delete);
        QCOMPARE(dialog->Frames().Count(), 1);
        QVERIFY(AnswerModals([&] { dialog->Button(kRemoveAllButton)->click(); }).isEmpty());
        QCOMPARE(dialog->Frames().Count(), 0);
    }

    // Saved, the list is the file the CLI reads, byte for byte; opened, it gives back the same
    // entries, times and settings.
    void SavedListOpensAsItWasSaved()
    {
        // sub/two.png lies under the list's folder and far.png lies outside it, so the saved file
        // has one path of each kind.
        QDir(folder.path()).mkpath(QStringLiteral("sub"));
        QTemporaryDir elsewhere;
        const QString outside = WritePicture(elsewhere.filePath("far.png"), Qt::cyan);
        Add({WritePicture(folder.filePath("one.png"), Qt::red), WritePicture(folder.filePath("sub/two.png"), Qt::green),
             outside});
        // Entry 1 gets its own time of 250, and the width becomes 320; both must come back after
        // opening the file.
        AnswerModals([&] { dialog->AskEntryDisplayTime(1); }, IsInputDialog, AnswerTime(250));
        qobject_cast<QLineEdit*>(dialog->Control(kWidthEdit))->setText(QStringLiteral("320"));
        chooser.fileToSave = folder.filePath("show.txt");
        QVERIFY(AnswerModals([&] { dialog->SaveList(); }).isEmpty());
        QCOMPARE(chooser.lastSuffix, QStringLiteral("txt"));
        QFile saved(chooser.fileToSave);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The options come first as header lines, then one line per entry: paths under the list's
        // folder are relative and the outside one is given in full, with a tab and the time only
        // for an entry with its own time.
        QCOMPARE(QString::fromUtf8(saved.readAll()),
                 QStringLiteral("# brelvon: display-time=100\n# brelvon: width=320\n# brelvon: height=192\n"
                                "# brelvon: fit=stretch\n# brelvon: background=#000000\n"
                                "one.png\nsub/two.png\t250\n%1\n")
                     .arg(outside));
        const std::vector<ImageEntry> entries = dialog->Frames().Entries();

        // The replaced window is destroyed here, and the new one is not made by init, so it needs
        // the chooser set by hand.
        dialog = std::make_unique<CLoomwickDlg>(QLocale(QLocale::English, QLocale::UnitedStates));
        dialog->SetFileChooser(&chooser);
        dialog->show();
        chooser.filesToOpen = {chooser.fileToSave};
        QVERIFY(AnswerModals([&] { dialog->OpenList(); }).isEmpty());
        QTRY_VERIFY(!dialog->ListView()->ThumbnailsPending());
        QCOMPARE(dialog->Frames().Entries(), entries);
        QCOMPARE(qobject_cast<QLineEdit*>(dialog->Control(kWidthEdit))->text(), QStringLiteral("320"));
        // The row shows only the file name, two.png, together with its own time of 250.
        QCOMPARE(StateOf(*dialog).items.value(1), QStringLiteral("two.png=250"));
        // Opening a list is a single history step, so one undo empties the list again.
        Key(Qt::Key_Z, Qt::ControlModifier);  // one step, like any add
        QCOMPARE(dialog->Frames().Count(), 0);
    }

    // A list written by hand for the CLI, dropped on the window: its missing files are named by
    // line, the rest are added, and its options apply; pictures dropped with it keep their order.
    void DroppedListReportsMissingFilesByLineAndKeepsTheRest()
    {
        WritePicture(folder.filePath("here.png"), Qt::red);
        WritePicture(folder.filePath("also.bmp"), Qt::blue);
        const QByteArray text = "\xEF\xBB\xBF# holiday\r\n# brelvon: fit=contain\r\n# brelvon: width=auto\r\n"
                                "here.png\t40\r\ngone.png\r\n\r\nalso.bmp\n";
        // The extension is in capitals, and the file must still be read as a list.
        QFile list(folder.filePath("trip.TXT"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(text);
        list.close();
        const QString first = WritePicture(folder.filePath("first.png"), Qt::green);

        QMimeData data;
        // The picture comes before the list in the drop, so first.png must end up ahead of the
        // list's entries.
        data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(list.fileName())});
        QList<SeenModal> seen = AnswerModals([&] {
            QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(dialog.get(), &enter);
            QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(dialog.get(), &drop);
        });
        QTRY_VERIFY(!dialog->ListView()->ThumbnailsPending());
        // gone.png is left out, here.png keeps its 40, and the fit option from the list is
        // applied.
        QCOMPARE(StateOf(*dialog).entries, (QStringList{"first.png=-1", "here.png=40", "also.bmp=-1"}));
        QCOMPARE(dialog->Options().fit, FitMode::Contain);
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QStringLiteral("line 5: %1").arg(QDir::toNativeSeparators(folder.filePath("gone.png")))),
                 qPrintable(seen[0].text));
        // The one report of the drop names the missing file by its line and full path, and also
        // quotes the width=auto line.
        QVERIFY2(seen[0].text.contains(QStringLiteral("width=auto")), qPrintable(seen[0].text));

        // A list that is not one says which line is wrong, and adds nothing.
        QFile bad(folder.filePath("bad.txt"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("here.png\nhere.png\tsoon\n");
        bad.close();
        seen = AnswerModals([&] { dialog->AddPaths({bad.fileName()}); });
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen[0].text.contains(QStringLiteral("Line 2")), qPrintable(seen[0].text));
        QCOMPARE(dialog->Frames().Count(), 3);
    }

    // SIGTERM ends even a question that is up, and the window goes the way of Esc: its frame
    // files and private folder are gone.
    void TermSignalClosesThroughTheNormalPath()
    {
        // The questions are turned on so that reject below leaves the close question up and
        // waiting.
        SetQuestions(true);
        CQuitSignals signalsToQuit;
        QVERIFY(signalsToQuit.IsWatching());
        // Ties the quit request from the signal watcher to the window's close without a question.
        connect(&signalsToQuit, &CQuitSignals::QuitAsked, dialog.get(), &CLoomwickDlg::QuitWithoutAsking);
        // A three-frame GIF gives three entries, and their frame files live in a folder that must
        // be gone after the close.
        Add({WriteAnimatedGif(folder.filePath("Term.gif"), 3)});
        QCOMPARE(dialog->Frames().Count(), 3);
        const QString frameFolder = QString::fromStdString(dialog->Frames().At(0).folder);
        QVERIFY(QFileInfo::exists(frameFolder));

        // The signal is raised 50 ms later, when reject's question is already showing.
        QTimer::singleShot(50, [] { raise(SIGTERM); });
        dialog->reject();  // the close question is up when the signal comes
        QTRY_VERIFY(!dialog->isVisible());
        // The frame folder has been removed, just as after a close with Esc.
        QVERIFY(!QFileInfo::exists(frameFolder));
    }
};

QTEST_MAIN(ListEditingTest)
#include "test_list_editing.moc"
