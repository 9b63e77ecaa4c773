#pragma once

#include <cstdint>
#include <functional>

// One try of a size search: makes (or estimates) the file at `level` and gives its size in `bytes`.
// False when the try could not be made (a failure or a cancel, whose reason the caller keeps).
using SizeAtLevel = std::function<bool(int level, std::uint64_t& bytes)>;

struct LevelSearch {
    bool made = false;        // false: a try could not be made and the search stopped there
    bool fits = false;        // the size at `level` is within the limit
    int level = 0;            // the highest level known to fit; when none fits, the last level tried
    std::uint64_t bytes = 0;  // the size at `level`
};

// The highest level in [bottomLevel, topLevel] whose size is within `limit` (0: no limit), for
// sizes that fall as the level falls. The top is tried first, since it is what an unlimited make
// writes; then the bottom, so a limit nothing can meet is told at once; then the gap between the
// highest level known to fit and the lowest known not to is halved. With bottomLevel >= topLevel
// only the top is tried.
LevelSearch SearchLevelUnderLimit(int topLevel, int bottomLevel, std::uint64_t limit, const SizeAtLevel& sizeAt);
