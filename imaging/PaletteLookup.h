#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/RgbPicture.h"

// Nearest palette entry by PerceivedDistance. Entries are sorted by their position along the grey
// axis of the weighted space (3r + 4g + 2b) and searched outward from the colour's own position;
// the search stops once that position alone is farther than the best so far, which prunes most
// of a palette spread along brightness. Recent answers are kept in a direct-mapped cache, since
// neighbouring pixels repeat colours.
class CPaletteLookup {
public:
    // `skip` (-1: none) is an index never returned, such as the transparent one.
    CPaletteLookup(const RgbColour* palette, int count, int skip = -1);
    uint8_t Nearest(RgbColour colour);

private:
    struct Entry {
        int key;  // 3r + 4g + 2b: (key difference)^2 / 9 never exceeds PerceivedDistance
        RgbColour colour;
        uint8_t index;
    };
    int SearchAll(RgbColour colour) const;

    std::vector<Entry> byKey;
    static constexpr int kCacheBits = 15;
    std::unique_ptr<uint64_t[]> cache;  // (colour + 1) << 8 | index; 0 when empty
};
