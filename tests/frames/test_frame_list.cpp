/*
 * Tests FrameList, an ordered list of entries (folder, file name, own display time) with a current
 * index. Most cases are built with ListOf and read back with NamesOf, which use one-letter names.
 * Commands delete, move, select, sort and reverse entries, either the current one or a set of
 * positions. Each test checks both the new order and where the current index lands. The current
 * index may lie outside the list; commands then do nothing and leave it as it was. Display times
 * are limited to the range a GIF delay holds, or reset to the common value.
 */
#include "frames/FrameList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Entries named by one letter each, all in the same folder.
FrameList ListOf(const std::string& names, int current)
{
    FrameList list;
    for (char name : names)
        list.Append({"/pictures/", std::string(1, name) + ".png"});
    // The index is set as given, even when it is outside the list, which lets tests start with -1
    // or 7.
    list.SetCurrentIndex(current);
    return list;
}

std::string NamesOf(const FrameList& list)
{
    std::string names;
    for (const ImageEntry& entry : list.Entries())
        names += entry.fileName.front();
    return names;
}

TEST(FrameList, FullPathJoinsFolderAndNameWithNothingBetween)
{
    FrameList list;
    list.Append({"/home/ann/", "cat.jpg"});
    list.Append({"/home/ann/", "cat.jpg"});
    EXPECT_EQ(list.Count(), 2);
    // The folder and name are joined as they are, so the folder must end with its separator.
    EXPECT_EQ(list.FullPath(1), "/home/ann/cat.jpg");
    // Duplicate entries are allowed, and a new list starts with current index 0.
    EXPECT_EQ(list.At(0), list.At(1));
    EXPECT_EQ(list.CurrentIndex(), 0);
}

struct DeleteCase {
    const char* start;
    int current;
    const char* after;
    int currentAfter;
};

TEST(FrameList, DeleteRemovesCurrentAndPicksTheNextCurrent)
{
    // The cases show the rule for the new current. It keeps the deleted index unless that is now
    // the last place or past the end, in which case it goes to 0. For ABCD with current 1, C comes
    // to place 1 of 3, so it stays 1; with current 2, D comes to the last place, so it becomes 0.
    const DeleteCase cases[] = {
        {"ABC", 0, "BC", 0},
        {"ABC", 1, "AC", 0},  // the second-last goes: the first becomes current, not C
        {"ABC", 2, "AB", 0},
        {"ABCD", 1, "ACD", 1},
        {"ABCD", 2, "ABD", 0},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " current " + std::to_string(c.current));
        FrameList list = ListOf(c.start, c.current);
        const DeleteResult result = list.DeleteCurrent();
        EXPECT_TRUE(result.removed);
        // position reports the place that was removed.
        EXPECT_EQ(result.position, c.current);
        EXPECT_EQ(NamesOf(list), c.after);
        EXPECT_EQ(list.CurrentIndex(), c.currentAfter);
    }
}

TEST(FrameList, DeletingTheOnlyEntryEmptiesTheList)
{
    FrameList list = ListOf("A", 0);
    const DeleteResult result = list.DeleteCurrent();
    EXPECT_TRUE(result.removed);
    EXPECT_EQ(result.position, 0);
    EXPECT_EQ(list.Count(), 0);
    // Deleting from an empty list removes nothing.
    EXPECT_FALSE(list.DeleteCurrent().removed);
}

TEST(FrameList, DeleteWithCurrentOutsideTheListChangesNothing)
{
    for (int current : {-1, 3, 7}) {
        SCOPED_TRACE(current);
        FrameList list = ListOf("ABC", current);
        const DeleteResult result = list.DeleteCurrent();
        EXPECT_FALSE(result.removed);
        // position -1 marks that nothing was removed. The out-of-range current is kept, not
        // clamped.
        EXPECT_EQ(result.position, -1);
        EXPECT_EQ(NamesOf(list), "ABC");
        EXPECT_EQ(list.CurrentIndex(), current);
    }
}

struct MoveCase {
    const char* start;
    int current;
    bool left;
    const char* after;
    int currentAfter;
};

TEST(FrameList, MoveExchangesWithTheNeighbourAndWrapsWithoutRotating)
{
    // Only the current entry and its neighbour change places. At an end the neighbour is the far
    // end, so the first and the last swap. A single entry still counts as ran, with both places 0.
    const MoveCase cases[] = {
        {"ABCD", 0, true, "DBCA", 3},   // first and last trade places, B C stay
        {"DBCA", 3, true, "DBAC", 2},
        {"ABCD", 3, false, "DBCA", 0},
        {"ABCD", 2, true, "ACBD", 1},
        {"ABCD", 2, false, "ABDC", 3},
        {"A", 0, true, "A", 0},
        {"A", 0, false, "A", 0},
        {"AB", 0, true, "BA", 1},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " current " + std::to_string(c.current) +
                     (c.left ? " left" : " right"));
        FrameList list = ListOf(c.start, c.current);
        const MoveResult result = c.left ? list.MoveCurrentLeft() : list.MoveCurrentRight();
        EXPECT_TRUE(result.ran);
        EXPECT_EQ(NamesOf(list), c.after);
        EXPECT_EQ(list.CurrentIndex(), c.currentAfter);
        // The view swaps exactly the two items the entries moved between.
        EXPECT_EQ(result.first, c.current);
        EXPECT_EQ(result.second, c.currentAfter);
    }
}

TEST(FrameList, MoveWithCurrentOutsideTheListChangesNothing)
{
    // An empty list with current 0 counts as a current outside the list.
    for (const auto& [names, current] : std::vector<std::pair<std::string, int>>{
             {"", 0}, {"ABC", -1}, {"ABC", 3}}) {
        SCOPED_TRACE(names + " current " + std::to_string(current));
        FrameList list = ListOf(names, current);
        for (bool left : {true, false}) {
            const MoveResult result = left ? list.MoveCurrentLeft() : list.MoveCurrentRight();
            EXPECT_FALSE(result.ran);
            EXPECT_EQ(result.first, -1);
            EXPECT_EQ(result.second, -1);
        }
        EXPECT_EQ(NamesOf(list), names);
        EXPECT_EQ(list.CurrentIndex(), current);
    }
}

TEST(FrameList, KeysStepWithinTheListAndStopAtTheEnds)
{
    // Selection stops at both ends instead of wrapping, and reports false when it cannot step.
    FrameList list = ListOf("ABC", 0);
    EXPECT_FALSE(list.SelectPrevious());
    EXPECT_EQ(list.CurrentIndex(), 0);
    EXPECT_TRUE(list.SelectNext());
    EXPECT_TRUE(list.SelectNext());
    EXPECT_EQ(list.CurrentIndex(), 2);
    EXPECT_FALSE(list.SelectNext());
    EXPECT_EQ(list.CurrentIndex(), 2);
    EXPECT_TRUE(list.SelectPrevious());
    EXPECT_EQ(list.CurrentIndex(), 1);

    FrameList empty;
    EXPECT_FALSE(empty.SelectPrevious());
    EXPECT_FALSE(empty.SelectNext());
    // An empty list keeps index 0 even though no entry exists there.
    EXPECT_EQ(empty.CurrentIndex(), 0);
}

TEST(FrameList, ClickSelectsOnlyAnotherItem)
{
    FrameList list = ListOf("ABC", 1);
    // Only a valid index that differs from the current one changes the selection.
    EXPECT_FALSE(list.SelectEntry(1));   // the current item
    EXPECT_FALSE(list.SelectEntry(-1));  // empty space
    EXPECT_FALSE(list.SelectEntry(3));   // no such item
    EXPECT_EQ(list.CurrentIndex(), 1);
    EXPECT_TRUE(list.SelectEntry(2));
    EXPECT_EQ(list.CurrentIndex(), 2);
    EXPECT_TRUE(list.SelectEntry(0));
    EXPECT_EQ(list.CurrentIndex(), 0);
}

TEST(FrameList, RemoveAllEmptiesTheListAndKeepsCurrentIndex)
{
    FrameList list = ListOf("ABCD", 2);
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0);
    // RemoveAll keeps the old index 2, which is now outside the empty list.
    EXPECT_EQ(list.CurrentIndex(), 2);

    // The commands that follow see an empty list and do nothing.
    EXPECT_FALSE(list.DeleteCurrent().removed);
    EXPECT_FALSE(list.MoveCurrentLeft().ran);
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0);

    // The add command appends and makes its first entry current; the kept index 2 names another
    // entry now, so the commands show which one they act on.
    for (const char* name : {"E.gif", "F.gif", "G.gif"})
        list.Append({"/tmp/", name});
    // Append does not move the current index, so the index is set to 0 explicitly, as the add
    // command does.
    list.SetCurrentIndex(0);
    EXPECT_EQ(list.FullPath(list.CurrentIndex()), "/tmp/E.gif");
    EXPECT_TRUE(list.SelectNext());
    EXPECT_EQ(list.FullPath(list.CurrentIndex()), "/tmp/F.gif");
    list.SetCurrentIndex(0);
    const DeleteResult removed = list.DeleteCurrent();
    EXPECT_TRUE(removed.removed);
    EXPECT_EQ(removed.position, 0);
    EXPECT_EQ(NamesOf(list), "FG");
}

}  // namespace

TEST(FrameList, MoveEntryTakesOutAndPutsBackAndMakesItCurrent)
{
    struct Case {
        int from, to;
        const char* after;
        bool ran;
    };
    // The entry is taken out at from and put back at to, so 0 to 3 turns ABCD into BCDA. from
    // equal to to runs but changes nothing. A negative from, or a to equal to the count, is
    // refused.
    const Case cases[] = {
        {0, 3, "BCDA", true}, {3, 0, "DABC", true}, {1, 2, "ACBD", true}, {2, 2, "ABCD", true},
        {-1, 0, "ABCD", false}, {0, 4, "ABCD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        FrameList list = ListOf("ABCD", 1);
        // A negative from would make no valid index, so the time goes on entry 0 in those cases.
        list.SetDisplayTime(c.from < 0 ? 0 : c.from, 250);  // the own time goes with its entry
        const std::string timed = list.At(c.from < 0 ? 0 : c.from).fileName;
        const MoveResult result = list.MoveEntry(c.from, c.to);
        EXPECT_EQ(result.ran, c.ran);
        EXPECT_EQ(NamesOf(list), c.after);
        // A move that ran makes the moved entry current at to; a refused one leaves current at 1.
        EXPECT_EQ(list.CurrentIndex(), c.ran ? c.to : 1);
        for (const ImageEntry& entry : list.Entries())
            EXPECT_EQ(entry.displayTime, entry.fileName == timed ? 250 : ImageEntry::kCommonDisplayTime);
    }
}

TEST(FrameList, OwnDisplayTimeFitsTheGifDelayOrGoesBackToTheCommonOne)
{
    FrameList list = ListOf("AB", 0);
    // 0, negatives and 65536 are refused and leave the common time in place. The accepted range is
    // 1..65535, the largest 16-bit value.
    for (int32_t refused : {0, -2, 65536}) {
        EXPECT_FALSE(list.SetDisplayTime(1, refused)) << refused;
        EXPECT_EQ(list.At(1).displayTime, ImageEntry::kCommonDisplayTime);
    }
    // Index 2 is past the end of a two-entry list.
    EXPECT_FALSE(list.SetDisplayTime(2, 50));
    EXPECT_TRUE(list.SetDisplayTime(1, 65535));
    EXPECT_EQ(list.At(1).displayTime, 65535);
    EXPECT_TRUE(list.SetDisplayTime(1, 1));
    EXPECT_EQ(list.At(1).displayTime, 1);
    // Setting kCommonDisplayTime is accepted and puts the entry back on the common time.
    EXPECT_TRUE(list.SetDisplayTime(1, ImageEntry::kCommonDisplayTime));
    EXPECT_EQ(list.At(1).displayTime, ImageEntry::kCommonDisplayTime);
    EXPECT_EQ(list.At(0).displayTime, ImageEntry::kCommonDisplayTime);
}

namespace {

// positions may be unsorted and may repeat or fall outside the list. placed lists the new places
// of the moved entries in ascending order.
struct SelectionCase {
    const char* name;
    const char* start;
    int current;
    std::vector<int> positions;
    const char* after;        // names afterwards; equal to start when nothing may change
    std::vector<int> placed;  // the places returned
    int currentAfter;
};

void Check(const SelectionCase& c, FrameList& list, const std::vector<int>& placed)
{
    EXPECT_EQ(NamesOf(list), c.after);
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(list.CurrentIndex(), c.currentAfter);
}

}  // namespace

TEST(FrameList, SelectedEntriesStepTogetherAndStopAtTheEnds)
{
    // Moving C and D left gives ACDBE, and current C goes to 1. Moving E and B left gives BACED,
    // with E at 3 and the one-entry gap between them kept. If any selected entry is at the front,
    // nothing moves and placed is empty.
    const SelectionCase cases[] = {
        {"block left", "ABCDE", 2, {2, 3}, "ACDBE", {1, 2}, 1},
        {"gap keeps its width", "ABCDE", 4, {4, 1}, "BACED", {0, 3}, 3},
        {"block right", "ABCDE", 0, {0, 1}, "CABDE", {1, 2}, 1},
        {"unselected current follows its entry", "ABCDE", 0, {1}, "BACDE", {0}, 1},
        {"at the front nothing moves", "ABCDE", 0, {0, 3}, "ABCDE", {}, 0},
        {"duplicates and places outside ignored", "ABC", 1, {1, 1, 7, -1}, "BAC", {0}, 0},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameList list = ListOf(c.start, c.current);
        // Only the case whose name contains "right" steps by +1; every other case steps left.
        const int step = std::string(c.name).find("right") != std::string::npos ? 1 : -1;
        Check(c, list, list.MoveEntriesBy(c.positions, step));
    }
}

TEST(FrameList, SelectedEntriesGoToTheFrontOrTheEndInTheirOrder)
{
    FrameList list = ListOf("ABCDE", 3);
    // The second argument true means to the front. D and B go there in their list order, B then D,
    // so ABCDE becomes BDACE, and current D moves from 3 to 1.
    EXPECT_EQ(list.MoveEntriesToEnd({3, 1}, true), (std::vector<int>{0, 1}));
    EXPECT_EQ(NamesOf(list), "BDACE");
    EXPECT_EQ(list.CurrentIndex(), 1);
    // false means to the end: B and D follow ACE, giving ACEBD and places 3 and 4.
    EXPECT_EQ(list.MoveEntriesToEnd({0, 1}, false), (std::vector<int>{3, 4}));
    EXPECT_EQ(NamesOf(list), "ACEBD");
    EXPECT_TRUE(list.MoveEntriesToEnd({3, 4}, false).empty());  // already there: no step to undo
    EXPECT_TRUE(list.MoveEntriesToEnd({9}, true).empty());
}

TEST(FrameList, DeletingSeveralKeepsTheRestInOrder)
{
    FrameList list = ListOf("ABCDE", 4);
    // The repeated 1 is ignored, so B and D are removed. Current E was at 4 and becomes 1, the
    // first place deleted.
    EXPECT_TRUE(list.DeleteEntries({3, 1, 1}));
    EXPECT_EQ(NamesOf(list), "ACE");
    EXPECT_EQ(list.CurrentIndex(), 1);  // the entry now at the first deleted place
    EXPECT_TRUE(list.DeleteEntries({1, 2}));
    EXPECT_EQ(list.CurrentIndex(), 0);
    // When every position is invalid, nothing is deleted and the result is false.
    EXPECT_FALSE(list.DeleteEntries({5, -1}));
    EXPECT_EQ(NamesOf(list), "A");
    EXPECT_TRUE(list.DeleteEntries({0}));
    EXPECT_EQ(list.Count(), 0);
}

TEST(FrameList, OneDisplayTimeForSeveralEntriesOrNoneAtAll)
{
    FrameList list = ListOf("ABC", 0);
    EXPECT_TRUE(list.SetDisplayTimes({0, 2}, 7));
    EXPECT_EQ(list.At(0).displayTime, 7);
    EXPECT_EQ(list.At(1).displayTime, ImageEntry::kCommonDisplayTime);
    EXPECT_EQ(list.At(2).displayTime, 7);
    // A time out of range changes no entry, not even the valid ones, so entry 2 keeps 7.
    EXPECT_FALSE(list.SetDisplayTimes({1, 2}, 65536));
    EXPECT_FALSE(list.SetDisplayTimes({1, 2}, 0));
    EXPECT_EQ(list.At(2).displayTime, 7);
    EXPECT_TRUE(list.SetDisplayTimes({2}, ImageEntry::kCommonDisplayTime));
    EXPECT_EQ(list.At(2).displayTime, ImageEntry::kCommonDisplayTime);
}

TEST(FrameList, NamesSortAsPeopleReadThemAndTheCurrentEntryFollows)
{
    struct NameCase {
        const char* a;
        const char* b;
        int order;
    };
    // Digit runs compare by value and ignore leading zeros, letters compare without case, and a
    // name that is a prefix sorts first. The last pair has 20-digit runs, beyond the range of a
    // 64-bit integer, and still compares by value.
    const NameCase names[] = {
        {"frame2.png", "frame10.png", -1}, {"Frame2.png", "frame2.png", 0}, {"b.png", "A.png", 1},
        {"img007.png", "img7.png", 0},     {"x9", "x", 1},                 {"99999999999999999999a", "100000000000000000000a", -1},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(FrameList::CompareNames(c.a, c.b), c.order);
        // Swapping the arguments must negate the result, and an equal pair must give 0 both ways.
        EXPECT_EQ(FrameList::CompareNames(c.b, c.a), -c.order);
    }

    FrameList list;
    for (const char* name : {"s10.png", "S2.png", "s1.png", "s2.png"})
        list.Append({"/p/", name});
    list.SetCurrentIndex(0);
    EXPECT_TRUE(list.SortByName());
    std::vector<std::string> sorted;
    for (const ImageEntry& entry : list.Entries())
        sorted.push_back(entry.fileName);
    // S2 and s2 compare equal, so they keep the order they were appended in. s10 sorts after s2 by
    // value.
    EXPECT_EQ(sorted, (std::vector<std::string>{"s1.png", "S2.png", "s2.png", "s10.png"}));  // stable for equals
    // The current entry s10 was at 0 and follows its entry to 3.
    EXPECT_EQ(list.CurrentIndex(), 3);
    // The list is already in order, so sorting reports no change.
    EXPECT_FALSE(list.SortByName());

    EXPECT_TRUE(list.Reverse());
    EXPECT_EQ(list.At(0).fileName, "s10.png");
    // Reversing moves s10 from 3 to 0, and the current index follows it.
    EXPECT_EQ(list.CurrentIndex(), 0);
    FrameList single = ListOf("A", 0);
    // A single entry cannot be reversed into a different order, so Reverse reports false.
    EXPECT_FALSE(single.Reverse());
}
