#pragma once

#include <cstddef>
#include <deque>
#include <utility>

#include "frames/FrameList.h"

// Undo and redo over whole states. Each step keeps the whole state as it was (for the frame list,
// its entries and current entry): a list of a few hundred entries is a few tens of kilobytes, far
// less than keeping the inverse of every command right, and an undo can never drift from what the
// user saw. The caller copies the state before a command and hands the copy to Record only when
// the command ran, so a command that changed nothing leaves no step behind.
template <class State>
class EditHistory {
public:
    static constexpr size_t kDefaultDepth = 200;

    explicit EditHistory(size_t depth = kDefaultDepth) : depth(depth > 0 ? depth : 1) {}

    // `before` is the state as it was before a command that changed it. Forgets what could be redone.
    void Record(State before)
    {
        undoSteps.push_back(std::move(before));
        // The oldest step goes first, so a long session keeps its memory bounded.
        if (undoSteps.size() > depth) undoSteps.pop_front();
        redoSteps.clear();
    }

    bool CanUndo() const { return !undoSteps.empty(); }
    bool CanRedo() const { return !redoSteps.empty(); }
    size_t UndoCount() const { return undoSteps.size(); }

    // Puts `state` back as it was before the last recorded command (or redone step); false and
    // nothing changed when there is nothing to undo.
    bool Undo(State& state) { return Step(undoSteps, redoSteps, state); }
    // Takes `state` forward again to the state the last undo left; false when there is none.
    bool Redo(State& state) { return Step(redoSteps, undoSteps, state); }

    void Clear()
    {
        undoSteps.clear();
        redoSteps.clear();
    }

private:
    static bool Step(std::deque<State>& from, std::deque<State>& to, State& state)
    {
        if (from.empty()) return false;
        to.push_back(std::move(state));
        state = std::move(from.back());
        from.pop_back();
        return true;
    }

    size_t depth;
    std::deque<State> undoSteps;
    std::deque<State> redoSteps;
};

using FrameListHistory = EditHistory<FrameList>;
