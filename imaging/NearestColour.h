#pragma once

#include <cstdint>
#include <vector>

#include "imaging/Raster.h"

// Exact nearest palette entry, fast: the answer of a plain scan over the first `count` entries
// (smallest squared distance over blue, green and red; ties to the lowest index), found by
// scanning only the entries that can win inside the colour's cell of a grid over RGB.
//
// For a cell, an entry whose smallest possible distance to any colour of the cell exceeds the
// least largest-possible distance of some entry can never be nearest, nor tie, for a colour of
// that cell; every other entry is a candidate. Candidates keep index order, so the first of
// equal distances wins as in the scan. Of entries with the same colour only the lowest index can
// win, so later copies (such as the unused black entries after an octree palette) are dropped.
//
// Cells are built when first asked for, each from the candidates of the cell twice its size that
// holds it: an entry ruled out for a cell is ruled out for every part of it, and the entry that
// sets a part's bound is never ruled out for the whole.
class CNearestColourSearch {
public:
    CNearestColourSearch(const RGBQuad* palette, uint32_t count);

    uint8_t Nearest(uint8_t blue, uint8_t green, uint8_t red)
    {
        const uint32_t cell = CellOf(kLevels - 1, blue, green, red);
        uint32_t where = levels[kLevels - 1].cells[cell];
        if (where == kUnbuilt)
            where = BuildCell(kLevels - 1, cell);
        const uint8_t* candidate = levels[kLevels - 1].candidates.data() + (where >> kLengthBits);
        const uint8_t* end = candidate + (where & kLengthMask);
        uint8_t best = *candidate;
        if (end - candidate == 1)
            return best;
        // Branch-free: the order of the candidates alone settles ties, and a distance of 0 is
        // the least there is, so no later candidate can displace it.
        int bestDistance = 200000;
        for (; candidate != end; ++candidate) {
            const int db = int(blue) - entryBlue[*candidate];
            const int dg = int(green) - entryGreen[*candidate];
            const int dr = int(red) - entryRed[*candidate];
            const int distance = db * db + dg * dg + dr * dr;
            const bool closer = distance < bestDistance;
            bestDistance = closer ? distance : bestDistance;
            best = closer ? *candidate : best;
        }
        return best;
    }

private:
    // Level l splits each channel into 2^(l + 2) parts: 4, 8, 16 and 32.
    static constexpr int kLevels = 4;

    // A built cell is one word: where its candidates start in the level's list, and how many.
    static constexpr int kLengthBits = 9;
    static constexpr uint32_t kLengthMask = (1u << kLengthBits) - 1;
    static constexpr uint32_t kUnbuilt = ~0u;

    struct Level {
        std::vector<uint32_t> cells;
        std::vector<uint8_t> candidates;
    };

    static constexpr int BitsOf(int level) { return level + 2; }
    static uint32_t CellOf(int level, uint8_t blue, uint8_t green, uint8_t red)
    {
        const int bits = BitsOf(level);
        const int shift = 8 - bits;
        return (uint32_t(red >> shift) << (2 * bits)) | (uint32_t(green >> shift) << bits) | uint32_t(blue >> shift);
    }

    uint32_t BuildCell(int level, uint32_t cell);

    int entryBlue[256] = {};
    int entryGreen[256] = {};
    int entryRed[256] = {};
    std::vector<uint8_t> distinct;  // indices of the first entry of each colour, in index order
    Level levels[kLevels];
};
