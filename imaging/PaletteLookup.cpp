#include "imaging/PaletteLookup.h"

#include <algorithm>
#include <cmath>

#include "imaging/GreyActivity.h"

CPaletteLookup::CPaletteLookup(const RgbColour* palette, int count, int skip) : cache(new uint64_t[size_t{1} << kCacheBits]())
{
    for (int i = 0; i < count && i < 256; ++i)
        if (i != skip)
            byKey.push_back(Entry{GreyKey(palette[i]), palette[i], static_cast<uint8_t>(i)});
    std::sort(byKey.begin(), byKey.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

int CPaletteLookup::SearchAll(RgbColour colour) const
{
    if (byKey.empty())
        return 0;
    const int key = GreyKey(colour);
    const auto start = std::lower_bound(byKey.begin(), byKey.end(), key, [](const Entry& e, int k) { return e.key < k; });
    int best = 1 << 24;  // above any PerceivedDistance (at most 9 * 255^2)
    int bestIndex = 0;
    // The projection on the unit grey axis is (key difference) / 3, so its square bounds the
    // distance: each walk away from the key takes the nearer entries and stops at the first one the
    // bound rules out.
    const auto withinReach = [&](const Entry& entry) {
        const int dk = entry.key - key;
        if (dk * dk >= 9 * best)
            return false;
        const int d = PerceivedDistance(colour, entry.colour);
        if (d < best) {
            best = d;
            bestIndex = entry.index;
        }
        return true;
    };
    for (auto it = start; it != byKey.end() && withinReach(*it); ++it) {
    }
    for (auto it = start; it != byKey.begin() && withinReach(*std::prev(it)); --it) {
    }
    return bestIndex;
}

uint8_t CPaletteLookup::Nearest(RgbColour colour)
{
    const uint32_t key = uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
    const uint32_t slot = (key * 2654435761u) >> (32 - kCacheBits);
    const uint64_t held = cache[slot];
    if ((held >> 8) == key + 1)
        return static_cast<uint8_t>(held & 0xFF);
    const int index = SearchAll(colour);
    cache[slot] = uint64_t{key + 1} << 8 | static_cast<uint64_t>(index);
    return static_cast<uint8_t>(index);
}
