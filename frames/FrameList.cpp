/*
 * Holds the ordered image entries and the index of the current one, and carries out selection,
 * deletion, single and group moves, display times, clip ranges, name sort and reversal. Group
 * edits first reduce positions through ValidPositions to sorted, distinct, in-range indices. Most
 * reorderings are built as a permutation handed to Reorder, which moves the entries and makes
 * currentIndex follow the entry it named. SetCurrentIndex stores any value unchecked, and
 * RemoveAll leaves currentIndex as it was.
 */
#include "frames/FrameList.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <utility>

std::string ImageEntry::FullPath() const
{
    return folder + fileName;
}

int FrameList::Count() const
{
    return static_cast<int>(entries.size());
}

const ImageEntry& FrameList::At(int i) const
{
    // at() throws std::out_of_range for a position outside the list.
    return entries.at(static_cast<size_t>(i));
}

std::string FrameList::FullPath(int i) const
{
    return At(i).FullPath();
}

const std::vector<ImageEntry>& FrameList::Entries() const
{
    return entries;
}

void FrameList::Append(ImageEntry entry)
{
    entries.push_back(std::move(entry));
}

int FrameList::CurrentIndex() const
{
    return currentIndex;
}

void FrameList::SetCurrentIndex(int index)
{
    currentIndex = index;
}

// Returns false when the position is already current, so the caller can tell that nothing changed.
bool FrameList::SelectEntry(int position)
{
    // A position past the end names no item; taking it would leave the preview pointing nowhere.
    if (position < 0 || position >= Count() || position == currentIndex)
        return false;
    currentIndex = position;
    return true;
}

bool FrameList::SelectPrevious()
{
    if (entries.empty() || currentIndex <= 0)
        return false;
    --currentIndex;
    return true;
}

bool FrameList::SelectNext()
{
    if (entries.empty() || currentIndex >= Count() - 1)
        return false;
    ++currentIndex;
    return true;
}

DeleteResult FrameList::DeleteCurrent()
{
    const int c = currentIndex;
    if (c < 0 || c >= Count())
        return {};
    entries.erase(entries.begin() + c);
    // Deleting the second-last entry makes the first one current too, not the entry that moved
    // into the deleted place.
    if (!entries.empty() && c >= Count() - 1)
        currentIndex = 0;
    // When the list becomes empty, currentIndex keeps the old, now out-of-range value.
    return {true, c};
}

// No bounds check: both callers pass in-range positions. The current index follows the moved
// entry.
MoveResult FrameList::Exchange(int from, int to)
{
    std::swap(entries[static_cast<size_t>(from)], entries[static_cast<size_t>(to)]);
    currentIndex = to;
    return {true, from, to};
}

MoveResult FrameList::MoveCurrentLeft()
{
    const int n = Count();
    const int c = currentIndex;
    if (c < 0 || c >= n)
        return {};
    // From the front the entry trades places with the last one; the middle does not rotate.
    return Exchange(c, c >= 1 ? c - 1 : n - 1);
}

MoveResult FrameList::MoveCurrentRight()
{
    const int n = Count();
    const int c = currentIndex;
    if (c < 0 || c >= n)
        return {};
    // At the back the entry trades places with the first: with 3 entries and c = 2, entries 2 and
    // 0 swap.
    return Exchange(c, c < n - 1 ? c + 1 : 0);
}

MoveResult FrameList::MoveEntry(int from, int to)
{
    const int n = Count();
    if (from < 0 || from >= n || to < 0 || to >= n)
        return {};
    // Entries between the two positions shift by one: from 0 to 2 turns A,B,C into B,C,A, and `to`
    // becomes current whatever was current before.
    ImageEntry moving = std::move(entries[static_cast<size_t>(from)]);
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + to, std::move(moving));
    currentIndex = to;
    return {true, from, to};
}

bool FrameList::SetDisplayTime(int position, int32_t displayTime)
{
    if (position < 0 || position >= Count())
        return false;
    // Outside 1..65535 only kCommonDisplayTime is accepted.
    const bool fits = displayTime >= 1 && displayTime <= 65535;  // the GIF's 16-bit delay
    if (!fits && displayTime != ImageEntry::kCommonDisplayTime)
        return false;
    entries[static_cast<size_t>(position)].displayTime = displayTime;
    return true;
}

bool FrameList::SetClipRange(int position, const ClipRange& range)
{
    // Only an entry that already has a clip range can take a new one; picture entries are refused.
    if (position < 0 || position >= Count() || !entries[static_cast<size_t>(position)].clip)
        return false;
    entries[static_cast<size_t>(position)].clip = range;
    return true;
}

void FrameList::RemoveAll()
{
    entries.clear();
}

std::vector<int> FrameList::ValidPositions(const std::vector<int>& positions) const
{
    // With 5 entries, {3, -1, 1, 3, 9} becomes {1, 3}.
    std::vector<int> valid;
    for (int position : positions) {
        if (position >= 0 && position < Count())
            valid.push_back(position);
    }
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

// order must list each position of the list exactly once. The identity returns false to mean
// nothing changed. If no entry of order equals currentIndex, it is left as it was.
bool FrameList::Reorder(const std::vector<int>& order)
{
    std::vector<int> identity(order.size());
    std::iota(identity.begin(), identity.end(), 0);
    if (order == identity)
        return false;
    std::vector<ImageEntry> reordered;
    reordered.reserve(entries.size());
    int newCurrent = currentIndex;
    for (size_t i = 0; i < order.size(); ++i) {
        reordered.push_back(std::move(entries[static_cast<size_t>(order[i])]));
        if (order[i] == currentIndex)
            newCurrent = static_cast<int>(i);
    }
    entries = std::move(reordered);
    currentIndex = newCurrent;
    return true;
}

bool FrameList::DeleteEntries(const std::vector<int>& positions)
{
    const std::vector<int> doomed = ValidPositions(positions);
    if (doomed.empty())
        return false;
    // Erasing from the highest position down keeps the lower positions pointing at their entries.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        entries.erase(entries.begin() + *it);
    // The first deleted position becomes current, or the last entry when that is past the end:
    // deleting {3, 4} of 5 leaves 3 entries and current 2.
    if (!entries.empty())
        currentIndex = std::min(doomed.front(), Count() - 1);
    return true;
}

std::vector<int> FrameList::MoveEntriesBy(const std::vector<int>& positions, int step)
{
    const std::vector<int> moving = ValidPositions(positions);
    if (moving.empty() || (step != -1 && step != 1))
        return {};
    // A group touching the edge it moves towards cannot move, so nothing changes.
    if ((step < 0 && moving.front() == 0) || (step > 0 && moving.back() == Count() - 1))
        return {};
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<int> moved;
    // Walking from the side the entries move towards, each one trades places with whatever
    // unselected entry stands next to it, so the gaps between selected entries keep their width.
    if (step < 0) {
        // Example with 5 entries, step -1, moving {2, 3}: the order becomes 0,2,1,3,4 and then
        // 0,2,3,1,4, and moved is {1, 2}.
        for (int p : moving) {
            std::swap(order[static_cast<size_t>(p)], order[static_cast<size_t>(p - 1)]);
            moved.push_back(p - 1);
        }
    } else {
        for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
            std::swap(order[static_cast<size_t>(*it)], order[static_cast<size_t>(*it + 1)]);
            // Inserting at the front keeps moved ascending while the walk goes backwards.
            moved.insert(moved.begin(), *it + 1);
        }
    }
    // The order is never the identity here, so Reorder's result is not needed.
    Reorder(order);
    return moved;
}

std::vector<int> FrameList::MoveEntriesToEnd(const std::vector<int>& positions, bool toFront)
{
    const std::vector<int> moving = ValidPositions(positions);
    if (moving.empty())
        return {};
    std::vector<int> rest;
    for (int i = 0; i < Count(); ++i) {
        if (!std::binary_search(moving.begin(), moving.end(), i))
            rest.push_back(i);
    }
    // With 5 entries and moving {1, 3}, toFront gives order 1,3,0,2,4 and moved {0, 1}; otherwise
    // 0,2,4,1,3 and moved {3, 4}.
    std::vector<int> order = toFront ? moving : rest;
    const std::vector<int>& after = toFront ? rest : moving;
    order.insert(order.end(), after.begin(), after.end());
    // A group already at that end yields the identity, reported as no move.
    if (!Reorder(order))
        return {};
    std::vector<int> moved(moving.size());
    std::iota(moved.begin(), moved.end(), toFront ? 0 : Count() - static_cast<int>(moving.size()));
    return moved;
}

bool FrameList::SetDisplayTimes(const std::vector<int>& positions, int32_t displayTime)
{
    const std::vector<int> targets = ValidPositions(positions);
    const bool fits = displayTime >= 1 && displayTime <= 65535;
    if (targets.empty() || (!fits && displayTime != ImageEntry::kCommonDisplayTime))
        return false;
    for (int position : targets)
        entries[static_cast<size_t>(position)].displayTime = displayTime;
    return true;
}

// Digit runs compare by value and other characters after std::tolower. "img010" against "img9"
// returns 1, as the run "10" is longer than "9". "a01" and "a1" compare equal, having no byte
// tie-break.
int FrameList::CompareNames(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the runs by value without converting them, so a run of any length works:
            // skip leading zeros, then the longer run is the larger number.
            size_t ai = i;
            size_t bj = j;
            while (ai < a.size() && a[ai] == '0')
                ++ai;
            while (bj < b.size() && b[bj] == '0')
                ++bj;
            size_t aEnd = ai;
            size_t bEnd = bj;
            while (aEnd < a.size() && isDigit(a[aEnd]))
                ++aEnd;
            while (bEnd < b.size() && isDigit(b[bEnd]))
                ++bEnd;
            if (aEnd - ai != bEnd - bj)
                return aEnd - ai < bEnd - bj ? -1 : 1;
            const int digits = a.compare(ai, aEnd - ai, b, bj, bEnd - bj);
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = aEnd;
            j = bEnd;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // A name that is a prefix of the other comes first: "frame" before "frame1".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

bool FrameList::SortByName()
{
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps names that compare equal, such as "a01" and "a1" or names differing
    // only in case, in their present order.
    std::stable_sort(order.begin(), order.end(), [this](int x, int y) {
        return CompareNames(entries[static_cast<size_t>(x)].fileName, entries[static_cast<size_t>(y)].fileName) < 0;
    });
    return Reorder(order);
}

bool FrameList::Reverse()
{
    std::vector<int> order(entries.size());
    // An empty or one-entry list gives the identity, so Reorder returns false.
    std::iota(order.rbegin(), order.rend(), 0);
    return Reorder(order);
}
