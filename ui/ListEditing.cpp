// The window's commands over the list as a whole: undo and redo, the commands over several selected
// pictures, sorting, and the questions asked before the list is thrown away.
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/CropOverlay.h"
#include "pipeline/AnimationSettings.h"
#include "ui/LoomwickDlg.h"
#include "ui/Resources.h"

namespace {

QString Tr(const char* text, int n = -1)
{
    return QCoreApplication::translate("CListEditing", text, nullptr, n);
}

}  // namespace

const char* const CLoomwickDlg::kAskBeforeCloseKey = "questions/askBeforeClosingChangedList";
const char* const CLoomwickDlg::kAskBeforeRemoveAllKey = "questions/askBeforeRemovingAll";

// Falls back to the current picture only when its index lies within the list; the result is empty
// when nothing is selected and there is no current picture.
std::vector<int> CLoomwickDlg::SelectionOrCurrent() const
{
    std::vector<int> selected = listView->SelectedPositions();
    if (selected.empty() && frames.CurrentIndex() >= 0 && frames.CurrentIndex() < frames.Count())
        selected.push_back(frames.CurrentIndex());
    return selected;
}

bool CLoomwickDlg::ListChangedSinceMake() const
{
    // An empty list never counts as changed, so closing after removing every picture asks nothing.
    return frames.Count() > 0 && frames.Entries() != entriesAtLastMake;
}

void CLoomwickDlg::RecordChange(FrameList before)
{
    // The history gets the list from before the change together with the crop as last recorded.
    // recordedCrop then catches up, so a later crop edit is recorded against the crop now in
    // force.
    history.Record(ListEditState{std::move(before), recordedCrop});
    recordedCrop = makeOptions.shape.crop;
}

void CLoomwickDlg::RecordCropChange()
{
    // A crop that matches the recorded one records nothing, so repeated equal crop signals add no
    // undo steps.
    if (makeOptions.shape.crop == recordedCrop) return;
    history.Record(ListEditState{frames, recordedCrop});
    recordedCrop = makeOptions.shape.crop;
}

void CLoomwickDlg::TakeEditState(ListEditState state)
{
    // Only a change of entries or current picture redraws the list and preview; a step that
    // changes only the crop just moves the overlay.
    const bool listChanged =
        state.frames.Entries() != frames.Entries() || state.frames.CurrentIndex() != frames.CurrentIndex();
    frames = std::move(state.frames);
    makeOptions.shape.crop = state.crop;
    recordedCrop = state.crop;
    cropOverlay->SetCrop(state.crop);
    if (listChanged) ShowChangedList({frames.CurrentIndex()});
}

void CLoomwickDlg::ShowChangedList(const std::vector<int>& selected)
{
    {
        // Redraw is suspended only for this block, so the list repaints once before the preview is
        // drawn.
        CRedrawSuspended suspended(listView);
        listView->ShowEntries(frames);
        if (frames.Count() > 0) listView->ShowSelection(selected, frames.CurrentIndex());
    }
    // With an empty list the preview is cleared, and the list is not given focus.
    if (frames.Count() == 0) {
        preview->Clear();
        return;
    }
    DrawPreview();
    listView->setFocus();
}

void CLoomwickDlg::UndoListChange()
{
    ListEditState state{frames, makeOptions.shape.crop};
    // The present state goes to the history. What the history leaves in `state` is taken only when
    // Undo returns true, and nothing happens while busy.
    if (busy || !history.Undo(state)) return;
    TakeEditState(std::move(state));
}

void CLoomwickDlg::RedoListChange()
{
    ListEditState state{frames, makeOptions.shape.crop};
    if (busy || !history.Redo(state)) return;
    TakeEditState(std::move(state));
}

void CLoomwickDlg::DeleteSelectedEntries(const std::vector<int>& positions)
{
    FrameList before = frames;
    // Nothing is recorded when the delete changes nothing.
    if (!frames.DeleteEntries(positions)) return;
    RecordChange(std::move(before));
    ShowChangedList({frames.CurrentIndex()});
}

void CLoomwickDlg::MoveSelectionBy(int step)
{
    if (busy) return;
    FrameList before = frames;
    // The returned positions are where the moved pictures ended up, so they become the new
    // selection. An empty result means nothing moved.
    const std::vector<int> moved = frames.MoveEntriesBy(SelectionOrCurrent(), step);
    if (moved.empty()) return;
    RecordChange(std::move(before));
    ShowChangedList(moved);
}

void CLoomwickDlg::MoveSelectionToEnd(bool toFront)
{
    if (busy) return;
    FrameList before = frames;
    const std::vector<int> moved = frames.MoveEntriesToEnd(SelectionOrCurrent(), toFront);
    if (moved.empty()) return;
    RecordChange(std::move(before));
    ShowChangedList(moved);
}

void CLoomwickDlg::SortByName()
{
    if (busy) return;
    FrameList before = frames;
    if (!frames.SortByName()) return;
    RecordChange(std::move(before));
    ShowChangedList({frames.CurrentIndex()});
}

void CLoomwickDlg::ReverseOrder()
{
    if (busy) return;
    FrameList before = frames;
    if (!frames.Reverse()) return;
    RecordChange(std::move(before));
    ShowChangedList({frames.CurrentIndex()});
}

void CLoomwickDlg::AskSelectionDisplayTime(bool allPictures)
{
    // Nothing is asked while busy or with an empty list.
    if (busy || frames.Count() == 0) return;
    std::vector<int> targets;
    if (allPictures) {
        for (int i = 0; i < frames.Count(); ++i) targets.push_back(i);
    } else {
        targets = SelectionOrCurrent();
    }
    if (targets.empty()) return;
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("selectionDisplayTime"));
    ask.setWindowTitle(ApplicationTitle());
    ask.setInputMode(QInputDialog::IntInput);
    const int count = static_cast<int>(targets.size());
    ask.setLabelText(allPictures ? Tr("Display time of all %n pictures, in hundredths of a second:", count)
                                 : Tr("Display time of the %n selected pictures, in hundredths of a second:", count));
    const SettingRange range = RangeOf(SettingField::DisplayTime);
    ask.setIntRange(range.minimum, range.maximum);
    // The dialog opens with the first target's time; DisplayTimeWith uses the window's display
    // time when that picture has none of its own.
    ask.setIntValue(frames.At(targets.front()).DisplayTimeWith(settings.displayTime));
    if (ask.exec() != QDialog::Accepted) return;
    // The selection is read before the change so that it can be put back after the changed rows
    // are redrawn.
    const std::vector<int> selected = listView->SelectedPositions();
    FrameList before = frames;
    if (!frames.SetDisplayTimes(targets, ask.intValue())) return;
    RecordChange(std::move(before));
    // Only the changed rows' times are redrawn, not the whole list.
    for (int position : targets) listView->ShowDisplayTime(position, frames.At(position));
    listView->viewport()->update();
    if (!selected.empty()) listView->ShowSelection(selected, frames.CurrentIndex());
}

void CLoomwickDlg::AddListMenuItems(QMenu* menu)
{
    const std::vector<int> selected = listView->SelectedPositions();
    // The item for the selection appears only when more than one picture is selected; sorting and
    // reversing need at least two pictures.
    if (selected.size() > 1) {
        menu->addAction(Tr("Display time of the %n selected pictures...", static_cast<int>(selected.size())), this,
                        [this] { AskSelectionDisplayTime(false); });
    }
    menu->addAction(Tr("Display time of &all pictures..."), this, [this] { AskSelectionDisplayTime(true); })
        ->setEnabled(frames.Count() > 0);
    menu->addAction(Tr("Sort by &name"), this, &CLoomwickDlg::SortByName)->setEnabled(frames.Count() > 1);
    menu->addAction(Tr("&Reverse order"), this, &CLoomwickDlg::ReverseOrder)->setEnabled(frames.Count() > 1);
    menu->addSeparator();
    menu->addAction(Tr("&Open list..."), this, &CLoomwickDlg::OpenList)->setShortcut(QKeySequence::Open);
    menu->addAction(Tr("&Save list..."), this, &CLoomwickDlg::SaveList)->setShortcut(QKeySequence::Save);
    menu->addSeparator();
    QAction* undo = menu->addAction(Tr("&Undo"), this, &CLoomwickDlg::UndoListChange);
    undo->setShortcut(QKeySequence::Undo);
    undo->setEnabled(history.CanUndo());
    QAction* redo = menu->addAction(Tr("&Redo"), this, &CLoomwickDlg::RedoListChange);
    // Redo gets an explicit Ctrl+Shift+Z shortcut.
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    redo->setEnabled(history.CanRedo());
    menu->addSeparator();
}

bool CLoomwickDlg::AskUnlessSwitchedOff(const char* key, const QString& question)
{
    std::unique_ptr<QSettings> store(NewSettingsStore());
    // A key that was never stored reads as true, so the question is asked by default. A
    // switched-off question counts as a yes.
    if (!store->value(QLatin1String(key), true).toBool()) return true;
    QMessageBox ask(QMessageBox::Question, ApplicationTitle(), question, QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::No);
    auto* dontAsk = new QCheckBox(Tr("Do not ask again"), &ask);
    ask.setCheckBox(dontAsk);
    const bool goAhead = ask.exec() == QMessageBox::Yes;
    // Only a "yes" is remembered: a user who ticks the box and then says no has changed their mind.
    if (goAhead && dontAsk->isChecked()) store->setValue(QLatin1String(key), false);
    return goAhead;
}

void CLoomwickDlg::reject()
{
    // Esc or close does nothing during a make unless the window is quitting.
    if (busy && !quitting) return;
    if (!quitting && ListChangedSinceMake() &&
        !AskUnlessSwitchedOff(kAskBeforeCloseKey,
                              Tr("The list of pictures has changed since the last animation was made, and "
                                 "closing the window loses it.\n\nClose anyway?"))) {
        return;
    }
    QDialog::reject();
}

void CLoomwickDlg::QuitWithoutAsking()
{
    // Set first so that reject skips both the busy check and the question.
    quitting = true;
    // A question, a progress box or another dialog above the window ends first, as if cancelled;
    // a running make stops at its next frame. Then the window closes as on Esc.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) {
        if (auto* box = qobject_cast<QDialog*>(modal)) {
            box->reject();
        } else {
            modal->close();
        }
        // The check runs again every 20 ms until no other modal window is left above this one.
        QTimer::singleShot(20, this, &CLoomwickDlg::QuitWithoutAsking);
        return;
    }
    if (busy) {
        // Waits the same way for a running make to finish before closing.
        QTimer::singleShot(20, this, &CLoomwickDlg::QuitWithoutAsking);
        return;
    }
    QDialog::reject();
}
