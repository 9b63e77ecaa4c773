#pragma once

#include <cstddef>
#include <deque>

#include "frames/FrameList.h"

// Undo and redo for the frame list. Each step keeps the whole list as it was (entries and current
// entry): a list of a few hundred entries is a few tens of kilobytes, far less than keeping the
// inverse of every command right, and an undo can never drift from what the user saw.
// The caller copies the list before a command and hands the copy to Record only when the command
// ran, so a command that changed nothing leaves no step behind.
class FrameListHistory {
public:
    static constexpr size_t kDefaultDepth = 200;

    explicit FrameListHistory(size_t depth = kDefaultDepth);

    // `before` is the list as it was before a command that changed it. Forgets what could be redone.
    void Record(FrameList before);

    bool CanUndo() const { return !undoSteps.empty(); }
    bool CanRedo() const { return !redoSteps.empty(); }
    size_t UndoCount() const { return undoSteps.size(); }

    // Puts `list` back as it was before the last recorded command (or redone step); false and
    // nothing changed when there is nothing to undo.
    bool Undo(FrameList& list);
    // Takes `list` forward again to the state the last undo left; false when there is none.
    bool Redo(FrameList& list);

    void Clear();

private:
    size_t depth;
    std::deque<FrameList> undoSteps;
    std::deque<FrameList> redoSteps;
};
