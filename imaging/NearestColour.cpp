#include "imaging/NearestColour.h"

#include <algorithm>

namespace {

// Squared distance from v to the nearest and to the farthest value of [low, high].
int NearestSquare(int v, int low, int high)
{
    const int d = v < low ? low - v : (v > high ? v - high : 0);
    return d * d;
}

int FarthestSquare(int v, int low, int high)
{
    const int d = std::max(v - low, high - v);
    return d * d;
}

}  // namespace

CNearestColourSearch::CNearestColourSearch(const RGBQuad* palette, uint32_t count)
{
    count = std::min<uint32_t>(count, 256);
    for (uint32_t i = 0; i < count; ++i) {
        entryBlue[i] = palette[i].blue;
        entryGreen[i] = palette[i].green;
        entryRed[i] = palette[i].red;
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](uint8_t earlier) {
            return entryBlue[earlier] == entryBlue[i] && entryGreen[earlier] == entryGreen[i] &&
                   entryRed[earlier] == entryRed[i];
        });
        if (!seen)
            distinct.push_back(static_cast<uint8_t>(i));
    }
    // An empty palette answers 0, as the scan does.
    if (distinct.empty())
        distinct.push_back(0);
    for (Level& level : levels)
        level.candidates.reserve(8192);
    for (int level = 0; level < kLevels; ++level) {
        const size_t cells = size_t(1) << (3 * BitsOf(level));
        levels[level].cells.assign(cells, kUnbuilt);
    }
}

uint32_t CNearestColourSearch::BuildCell(int level, uint32_t cell)
{
    const int bits = BitsOf(level);
    const uint32_t mask = (1u << bits) - 1;
    const int shift = 8 - bits;
    const int blueLow = int(cell & mask) << shift;
    const int greenLow = int((cell >> bits) & mask) << shift;
    const int redLow = int(cell >> (2 * bits)) << shift;
    const int side = 1 << shift;
    const int blueHigh = blueLow + side - 1;
    const int greenHigh = greenLow + side - 1;
    const int redHigh = redLow + side - 1;

    const uint8_t* from = distinct.data();
    size_t fromCount = distinct.size();
    if (level > 0) {
        const uint32_t parent = CellOf(level - 1, uint8_t(blueLow), uint8_t(greenLow), uint8_t(redLow));
        uint32_t where = levels[level - 1].cells[parent];
        if (where == kUnbuilt)
            where = BuildCell(level - 1, parent);
        from = levels[level - 1].candidates.data() + (where >> kLengthBits);
        fromCount = where & kLengthMask;
    }

    int bound = 1 << 30;
    for (size_t k = 0; k < fromCount; ++k) {
        const uint8_t i = from[k];
        bound = std::min(bound, FarthestSquare(entryBlue[i], blueLow, blueHigh) +
                                    FarthestSquare(entryGreen[i], greenLow, greenHigh) +
                                    FarthestSquare(entryRed[i], redLow, redHigh));
    }
    // The parent's list lives in another level, so growing this level's list leaves `from` valid.
    std::vector<uint8_t>& list = levels[level].candidates;
    const size_t start = list.size();
    for (size_t k = 0; k < fromCount; ++k) {
        const uint8_t i = from[k];
        if (NearestSquare(entryBlue[i], blueLow, blueHigh) + NearestSquare(entryGreen[i], greenLow, greenHigh) +
                NearestSquare(entryRed[i], redLow, redHigh) <=
            bound)
            list.push_back(i);
    }
    const size_t kept = list.size() - start;
    const uint32_t where = (static_cast<uint32_t>(start) << kLengthBits) | static_cast<uint32_t>(kept);
    levels[level].cells[cell] = where;
    return where;
}
