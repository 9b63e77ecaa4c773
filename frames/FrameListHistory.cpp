/*
 * Keeps undo and redo stacks of whole frame lists. Record pushes the list as it was before a
 * command and clears redo; Undo and Redo swap the caller's list with the top of one stack and push
 * the current list onto the other.
 */
#include "frames/FrameListHistory.h"

#include <utility>

// A depth of zero is raised to one, so Record always keeps the latest step.
FrameListHistory::FrameListHistory(size_t depth) : depth(depth > 0 ? depth : 1) {}

void FrameListHistory::Record(FrameList before)
{
    undoSteps.push_back(std::move(before));
    // The oldest step goes first, so a long session keeps its memory bounded.
    if (undoSteps.size() > depth)
        undoSteps.pop_front();
    redoSteps.clear();
}

bool FrameListHistory::Undo(FrameList& list)
{
    if (undoSteps.empty())
        return false;
    redoSteps.push_back(std::move(list));
    list = std::move(undoSteps.back());
    undoSteps.pop_back();
    return true;
}

bool FrameListHistory::Redo(FrameList& list)
{
    if (redoSteps.empty())
        return false;
    undoSteps.push_back(std::move(list));
    list = std::move(redoSteps.back());
    redoSteps.pop_back();
    return true;
}

void FrameListHistory::Clear()
{
    undoSteps.clear();
    redoSteps.clear();
}
