#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "video/ClipRange.h"

// One source image of the animation. `folder` ends with '/', so the full path is the two joined
// with nothing in between.
struct ImageEntry {
    std::string folder;
    std::string fileName;
    // Hundredths of a second for this frame alone; kCommonDisplayTime uses the animation's display time.
    int32_t displayTime = kCommonDisplayTime;
    static constexpr int32_t kCommonDisplayTime = -1;
    // The delay the file itself gives this frame (a frame expanded from an animated GIF), for a
    // make that keeps the GIF's own times; kNoSourceDelay for a still picture.
    int32_t sourceDelay = kNoSourceDelay;
    static constexpr int32_t kNoSourceDelay = -1;
    // Set when the file is a video clip: the part of it and the rate its frames are taken at. A
    // clip entry gives many frames, each timed by the rate rather than by displayTime.
    std::optional<ClipRange> clip = std::nullopt;

    // The delay this frame is shown for, given the animation's display time.
    int32_t DisplayTimeWith(int32_t commonDisplayTime) const
    {
        return displayTime == kCommonDisplayTime ? commonDisplayTime : displayTime;
    }

    std::string FullPath() const;

    friend bool operator==(const ImageEntry&, const ImageEntry&) = default;
};

struct DeleteResult {
    bool removed = false;
    int position = -1;
};

struct MoveResult {
    bool ran = false;
    int first = -1;
    int second = -1;
};

// The ordered frames of the animation and the entry that the preview shows and the editing commands
// act on. The view keeps item i and thumbnail i for entry i; the notes on each command say what the
// view has to do after it so that stays true. A command whose condition does not hold changes
// nothing, and then the view does nothing either.
class FrameList {
public:
    int Count() const;
    const ImageEntry& At(int i) const;
    std::string FullPath(int i) const;
    const std::vector<ImageEntry>& Entries() const;

    // The view appends one item and thumbnail for the new entry.
    void Append(ImageEntry entry);

    // While the list is empty the value is kept but not used.
    int CurrentIndex() const;
    // For the add command, which makes the first entry it adds current. The view selects that item.
    void SetCurrentIndex(int index);

    // `position` is the item under the click, -1 for empty space. On true the preview draws the new
    // current entry; on false neither the view's selection nor the preview is touched.
    bool SelectEntry(int position);

    // Left and Right keys. The view has already moved its own selection with the key; on true the
    // preview draws the new current entry.
    bool SelectPrevious();
    bool SelectNext();

    // When removed: drop thumbnail `position` and rebuild the items from Entries(). If the list is
    // now empty select nothing and leave the preview alone; otherwise select and scroll to
    // CurrentIndex() and draw it in the preview.
    DeleteResult DeleteCurrent();

    // When ran: exchange the thumbnails and texts of items `first` and `second` (equal for a single
    // entry), select and scroll to CurrentIndex(), draw it in the preview and focus the list view.
    // From the first position the current entry trades places with the last one, and from the last
    // position with the first; the entries between stay where they are.
    MoveResult MoveCurrentLeft();
    MoveResult MoveCurrentRight();

    // Entry `from` is taken out and put back at position `to`, the entries between closing up;
    // it becomes the current entry. When ran, the view moves item and thumbnail `from` to `to`,
    // selects and scrolls to CurrentIndex() and the preview draws it, as after a move command.
    MoveResult MoveEntry(int from, int to);

    // The entry's own display time, or ImageEntry::kCommonDisplayTime to use the common one again.
    // False (and nothing changes) for a position outside the list or a time outside 1..65535 other
    // than kCommonDisplayTime.
    bool SetDisplayTime(int position, int32_t displayTime);

    // The range and rate of the clip at `position`. False (and nothing changes) for a position
    // outside the list or an entry that is no clip.
    bool SetClipRange(int position, const ClipRange& range);

    // The view removes every item and thumbnail; the preview is not redrawn. CurrentIndex() is kept
    // as it was, the add command sets it again.
    void RemoveAll();

    // The commands over several selected entries. `positions` may come in any order and may name a
    // place twice; places outside the list are ignored. Each returns the new places of the entries
    // it was given, ascending, or nothing when it changed nothing. The current entry stays the same
    // entry wherever it moves; the view rebuilds its items from Entries() and selects the places
    // returned.

    // Removes the entries; the entry now at the first removed place (or the last one) becomes current.
    bool DeleteEntries(const std::vector<int>& positions);
    // Every given entry steps one place left (step -1) or right (+1) past its unselected neighbour,
    // keeping their order. Nothing moves when one of them already stands at that end, so a block
    // of pictures is never torn apart.
    std::vector<int> MoveEntriesBy(const std::vector<int>& positions, int step);
    // The given entries, in their order, to the front (or the end) of the list.
    std::vector<int> MoveEntriesToEnd(const std::vector<int>& positions, bool toFront);
    // One own display time (or kCommonDisplayTime) for every given entry; false and nothing changed
    // for a time outside 1..65535 or when no given place is in the list.
    bool SetDisplayTimes(const std::vector<int>& positions, int32_t displayTime);
    // File names in the order a person reads them: digit runs by their value ("frame2" before
    // "frame10"), letters without regard to case; equal names keep their order.
    bool SortByName();
    bool Reverse();

    // Orders two file names as SortByName does: negative, zero or positive.
    static int CompareNames(const std::string& a, const std::string& b);

private:
    MoveResult Exchange(int from, int to);
    // order[i] is the old place of the entry that goes to place i.
    bool Reorder(const std::vector<int>& order);
    std::vector<int> ValidPositions(const std::vector<int>& positions) const;

    std::vector<ImageEntry> entries;
    int currentIndex = 0;
};
