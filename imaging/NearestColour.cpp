#include "imaging/NearestColour.h"

#include <algorithm>
#include <utility>

namespace {

uint32_t CandidateWord(const RGBQuad& entry, uint32_t index)
{
    return uint32_t(entry.blue) | (uint32_t(entry.green) << 8) | (uint32_t(entry.red) << 16) | (index << 24);
}

// Pads a list to a multiple of eight words with copies of its first.
void PadList(std::vector<uint32_t>& list)
{
    while (list.size() % 8 != 0)
        list.push_back(list[0]);
}

}  // namespace

CNearestColourSearch::CNearestColourSearch(const RGBQuad* palette, uint32_t count)
{
    count = std::min<uint32_t>(count, 256);
    uint64_t seen[(1 << 15) / 64] = {};  // a first look by 5-bit channels; equal colours are confirmed below
    std::vector<uint32_t> distinct;  // the first entry of each colour, in index order
    distinct.reserve(260);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = CandidateWord(palette[i], i);
        const uint32_t rough = ((word >> 3) & 0x1f) | ((word >> 6) & 0x3e0) | ((word >> 9) & 0x7c00);
        const uint64_t bit = uint64_t(1) << (rough & 63);
        if ((seen[rough >> 6] & bit) != 0 && std::any_of(distinct.begin(), distinct.end(), [word](uint32_t earlier) {
                return ((earlier ^ word) & 0x00ffffff) == 0;
            }))
            continue;
        seen[rough >> 6] |= bit;
        distinct.push_back(word);
    }
    // An empty palette answers 0, as the scan does.
    if (distinct.empty())
        distinct.push_back(0);
    distinctCount = static_cast<uint32_t>(distinct.size());
    PadList(distinct);
    candidates = std::move(distinct);
    candidates.reserve(16384);
    for (int level = 0; level < kLevels; ++level) {
        cells[level].assign(size_t(1) << (3 * BitsOf(level)), kUnbuilt);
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

    // The distinct entries lead the store: the list of the whole colour space.
    uint32_t parentWhere = distinctCount;
    if (level > 0) {
        const uint32_t parent = CellOf(level - 1, uint8_t(blueLow), uint8_t(greenLow), uint8_t(redLow));
        parentWhere = cells[level - 1][parent];
        if (parentWhere == kUnbuilt)
            parentWhere = BuildCell(level - 1, parent);
    }
    const uint32_t fromCount = parentWhere & kLengthMask;
    const size_t fromStart = parentWhere >> kLengthBits;
    // The part takes the whole's list, which holds every entry that can win in it, when that list
    // is measured in one step anyway (eight at most), and when the store is full: the search stays
    // exact, only slower, and memory stays bounded whatever the palette and the colours asked.
    if ((level > 0 && fromCount <= 8) || candidates.size() + fromCount + 7 > kStoreLimit) {
        cells[level][cell] = parentWhere;
        return parentWhere;
    }
    const uint32_t* from = candidates.data() + fromStart;

#if BRELVON_USE_X86_SIMD
    // Per channel, the distance to the nearest value of the cell is max(low - v, v - high, 0)
    // and to the farthest max(v - low, high - v). The fourth lane is 0 in all three.
    const __m128i low = _mm_setr_epi16(int16_t(blueLow), int16_t(greenLow), int16_t(redLow), 0,
                                       int16_t(blueLow), int16_t(greenLow), int16_t(redLow), 0);
    const __m128i high = _mm_add_epi16(low, _mm_setr_epi16(int16_t(side - 1), int16_t(side - 1), int16_t(side - 1), 0,
                                                           int16_t(side - 1), int16_t(side - 1), int16_t(side - 1), 0));
    const auto nearestSquares = [&](__m128i lowLanes, __m128i highLanes) {
        const auto outside = [&](__m128i v) {
            return _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(low, v), _mm_sub_epi16(v, high)), _mm_setzero_si128());
        };
        return SumOfSquares(outside(lowLanes), outside(highLanes));
    };
    const auto farthestSquares = [&](__m128i lowLanes, __m128i highLanes) {
        const auto across = [&](__m128i v) { return _mm_max_epi16(_mm_sub_epi16(v, low), _mm_sub_epi16(high, v)); };
        return SumOfSquares(across(lowLanes), across(highLanes));
    };

    const uint32_t groups = (fromCount + 3) / 4;
    __m128i nearest[64];
    __m128i bound = _mm_set1_epi32(0x7fffffff);
    for (uint32_t g = 0; g < groups; ++g) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * g));
        const __m128i lowLanes = LowLanes(words);
        const __m128i highLanes = HighLanes(words);
        nearest[g] = nearestSquares(lowLanes, highLanes);
        bound = Min(bound, farthestSquares(lowLanes, highLanes));
    }
    bound = Min(bound, _mm_shuffle_epi32(bound, _MM_SHUFFLE(2, 3, 0, 1)));
    bound = Min(bound, _mm_shuffle_epi32(bound, _MM_SHUFFLE(1, 0, 3, 2)));
#else
    // Per channel, the distance to the nearest value of the cell is max(low - v, v - high, 0)
    // and to the farthest max(v - low, high - v).
    const int low[3] = {blueLow, greenLow, redLow};
    const auto nearestSquare = [&](uint32_t word) {
        int sum = 0;
        for (int c = 0; c < 3; ++c) {
            const int v = int((word >> (8 * c)) & 0xff);
            const int d = std::max({low[c] - v, v - (low[c] + side - 1), 0});
            sum += d * d;
        }
        return sum;
    };
    const auto farthestSquare = [&](uint32_t word) {
        int sum = 0;
        for (int c = 0; c < 3; ++c) {
            const int v = int((word >> (8 * c)) & 0xff);
            const int d = std::max(v - low[c], low[c] + side - 1 - v);
            sum += d * d;
        }
        return sum;
    };
    int bound = 0x7fffffff;
    for (uint32_t i = 0; i < fromCount; ++i)
        bound = std::min(bound, farthestSquare(from[i]));
#endif

    // Room for every parent candidate and the padding first; the list is cut back after. Growing
    // the store may move the parent's list, which is found again.
    std::vector<uint32_t>& list = candidates;
    const size_t start = list.size();
    list.resize(start + fromCount + 7);
    from = list.data() + fromStart;
    uint32_t* const first = list.data() + start;
    uint32_t* out = first;
#if BRELVON_USE_X86_SIMD
    for (uint32_t g = 0; g < groups; ++g) {
        unsigned kept = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(nearest[g], bound))) & 15u;
        const uint32_t inList = fromCount - 4 * g;
        if (inList < 4)
            kept &= (1u << inList) - 1;
        for (; kept != 0; kept &= kept - 1)
            *out++ = from[4 * g + __builtin_ctz(kept)];
    }
#else
    for (uint32_t i = 0; i < fromCount; ++i) {
        if (nearestSquare(from[i]) <= bound)
            *out++ = from[i];
    }
#endif
    const auto count = static_cast<uint32_t>(out - first);
    while ((out - first) % 8 != 0)
        *out++ = *first;
    list.resize(start + static_cast<size_t>(out - first));
    const uint32_t where = (static_cast<uint32_t>(start) << kLengthBits) | static_cast<uint32_t>(count);
    cells[level][cell] = where;
    return where;
}
