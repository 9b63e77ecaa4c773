/*
 * Checks that FrameListHistory puts a FrameList back exactly as it was. The caller copies the
 * list, runs a command and records the copy only when the command reports a change, as RunRecorded
 * does. Undo and Redo write recorded states into the given list. A new record clears the redo
 * side, and a depth limit drops the oldest step.
 */
#include "frames/FrameListHistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Builds one entry per character, each named after its character and placed in /pictures/, with
// the first entry made current.
FrameList ListOf(const std::string& names)
{
    FrameList list;
    for (char name : names)
        list.Append({"/pictures/", std::string(1, name) + ".png"});
    list.SetCurrentIndex(0);
    return list;
}

// Pairs a label for SCOPED_TRACE with a command that returns whether it changed the list.
struct Command {
    const char* name;
    std::function<bool(FrameList&)> run;
};

// Runs a command the way the window does: the list is copied first and the copy recorded only when
// the command changed something.
bool RunRecorded(const Command& command, FrameList& list, FrameListHistory& history)
{
    FrameList before = list;
    if (!command.run(list))
        return false;
    history.Record(std::move(before));
    return true;
}

}  // namespace

TEST(FrameListHistory, EveryCommandUndoesAndRedoesExactly)
{
    const Command commands[] = {
        {"append", [](FrameList& l) { l.Append({"/x/", "Z.png"}); return true; }},
        {"delete current", [](FrameList& l) { return l.DeleteCurrent().removed; }},
        {"delete several", [](FrameList& l) { return l.DeleteEntries({0, 2}); }},
        {"move left", [](FrameList& l) { return l.MoveCurrentLeft().ran; }},
        {"move right", [](FrameList& l) { return l.MoveCurrentRight().ran; }},
        {"drag", [](FrameList& l) { return l.MoveEntry(0, 3).ran; }},
        {"own time", [](FrameList& l) { return l.SetDisplayTime(1, 250); }},
        {"times of several", [](FrameList& l) { return l.SetDisplayTimes({1, 3}, 9); }},
        {"step several", [](FrameList& l) { return !l.MoveEntriesBy({1, 2}, 1).empty(); }},
        {"to the front", [](FrameList& l) { return !l.MoveEntriesToEnd({3}, true).empty(); }},
        {"sort", [](FrameList& l) { return l.SortByName(); }},
        {"reverse", [](FrameList& l) { return l.Reverse(); }},
        {"remove all", [](FrameList& l) { l.RemoveAll(); return true; }},
    };
    // Each command from a list that is already changed by the ones before it, so the steps stack.
    FrameList list = ListOf("GDBFECA");
    // Entry 2 gets a time of its own, so sorting, reversing and moving must carry that time along
    // with its entry.
    list.SetDisplayTime(2, 40);
    FrameListHistory history;
    // states[k] is the list after the first k commands and states[0] is the start, so undoing step
    // k must give states[k - 1].
    std::vector<FrameList> states{list};
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        if (!RunRecorded(command, list, history)) {
            ADD_FAILURE() << "the command did not run";
            continue;
        }
        states.push_back(list);
    }
    // Every one of the thirteen commands must have changed the list and so added exactly one undo
    // step.
    ASSERT_EQ(history.UndoCount(), std::size(commands));
    for (size_t k = states.size() - 1; k > 0; --k) {
        SCOPED_TRACE(commands[k - 1].name);
        ASSERT_TRUE(history.Undo(list));
        EXPECT_EQ(list.Entries(), states[k - 1].Entries());
        EXPECT_EQ(list.CurrentIndex(), states[k - 1].CurrentIndex());
    }
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.Undo(list));
    // Redo walks forward again. The current index is compared at each step, the entries once at
    // the end.
    for (size_t k = 1; k < states.size(); ++k) {
        ASSERT_TRUE(history.Redo(list));
        EXPECT_EQ(list.CurrentIndex(), states[k].CurrentIndex());
    }
    EXPECT_EQ(list.Entries(), states.back().Entries());
    EXPECT_FALSE(history.Redo(list));
}

TEST(FrameListHistory, ANewCommandForgetsTheRedoAndDepthDropsTheOldest)
{
    FrameList list = ListOf("AB");
    // A depth of 2 keeps only the two newest steps.
    FrameListHistory history(2);
    const Command swap{"move", [](FrameList& l) { return l.MoveCurrentRight().ran; }};
    const Command time{"time", [](FrameList& l) { return l.SetDisplayTime(0, 5); }};
    RunRecorded(swap, list, history);  // BA
    RunRecorded(swap, list, history);  // AB
    RunRecorded(swap, list, history);  // BA; the first step falls off
    EXPECT_EQ(history.UndoCount(), 2u);
    // The kept steps are the states before the second and third swap, AB and BA. The first undo
    // gives AB, the second gives BA, and a third has nothing left, so At(0) is B.
    EXPECT_TRUE(history.Undo(list));
    EXPECT_TRUE(history.Undo(list));
    EXPECT_FALSE(history.Undo(list));
    EXPECT_EQ(list.At(0).fileName, "B.png");

    EXPECT_TRUE(history.CanRedo());
    RunRecorded(time, list, history);
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(history.Redo(list));
    EXPECT_EQ(list.At(0).displayTime, 5);

    // Index 9 is past the two entries, so the move does not run, and the undo count stays at the
    // single step recorded for the time.
    const Command nothing{"move outside", [](FrameList& l) { return l.MoveEntry(0, 9).ran; }};
    EXPECT_FALSE(RunRecorded(nothing, list, history));
    EXPECT_EQ(history.UndoCount(), 1u);
}
