/*
 * Finds the highest level whose output fits a byte limit by trying the top, then the bottom, then
 * bisecting between them.
 */
#include "pipeline/LevelSearch.h"

LevelSearch SearchLevelUnderLimit(int topLevel, int bottomLevel, std::uint64_t limit, const SizeAtLevel& sizeAt)
{
    LevelSearch search;
    const auto tryLevel = [&](int level, std::uint64_t& bytes, bool& fits) {
        if (!sizeAt(level, bytes))
            return false;
        fits = limit == 0 || bytes <= limit;
        return true;
    };
    std::uint64_t bytes = 0;
    bool fits = false;
    if (!tryLevel(topLevel, bytes, fits))
        return search;
    search = LevelSearch{true, fits, topLevel, bytes};
    // Stop when the top fits or there is no lower level to try.
    if (fits || bottomLevel >= topLevel)
        return search;
    // A failed try discards earlier results, so made is false.
    if (!tryLevel(bottomLevel, bytes, fits))
        return LevelSearch{};
    search = LevelSearch{true, fits, bottomLevel, bytes};
    // The bottom is too big, so nothing fits; the bottom is reported with fits false.
    if (!fits)
        return search;
    int high = topLevel;
    // search.level fits and high does not; with 10 and 0, 5 is tried next.
    while (high - search.level > 1) {
        const int middle = search.level + (high - search.level) / 2;
        if (!tryLevel(middle, bytes, fits))
            return LevelSearch{};
        if (fits)
            search = LevelSearch{true, true, middle, bytes};
        else
            high = middle;
    }
    return search;
}
