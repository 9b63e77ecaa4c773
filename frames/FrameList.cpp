#include "frames/FrameList.h"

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
    return {true, c};
}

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
    return Exchange(c, c < n - 1 ? c + 1 : 0);
}

MoveResult FrameList::MoveEntry(int from, int to)
{
    const int n = Count();
    if (from < 0 || from >= n || to < 0 || to >= n)
        return {};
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
    const bool fits = displayTime >= 1 && displayTime <= 65535;  // the GIF's 16-bit delay
    if (!fits && displayTime != ImageEntry::kCommonDisplayTime)
        return false;
    entries[static_cast<size_t>(position)].displayTime = displayTime;
    return true;
}

void FrameList::RemoveAll()
{
    entries.clear();
}
