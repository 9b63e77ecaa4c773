#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/Raster.h"
#include "imaging/Simd.h"

#if BRELVON_USE_X86_SIMD
#include <immintrin.h>
#endif

// Exact nearest palette entry, fast: the answer of a plain scan over the first `count` entries
// (smallest squared distance over blue, green and red; ties to the lowest index), found by
// scanning only the entries that can win inside the colour's cell of a grid over RGB.
//
// For a cell, an entry whose smallest possible distance to any colour of the cell exceeds the
// least largest-possible distance of some entry can never be nearest, nor tie, for a colour of
// that cell; every other entry is a candidate. Of entries with the same colour only the lowest
// index can win, so later copies (such as the unused black entries after an octree palette) are
// dropped.
//
// Cells are built when first asked for, each from the candidates of the cell twice its size that
// holds it: an entry ruled out for a cell is ruled out for every part of it, and the entry that
// sets a part's bound is never ruled out for the whole. A short list of the whole (eight at most)
// serves its parts as it is: scanning more candidates than needed finds the same nearest entry.
//
// A candidate is one word, blue | green << 8 | red << 16 | index << 24, so that four of them are
// measured at once; each list is followed by copies of its first word up to a multiple of eight,
// which cannot change a minimum. Comparing distance << 8 | index picks the nearest and, among
// equals, the lowest index, as the scan does.
class CNearestColourSearch {
public:
    CNearestColourSearch(const RGBQuad* palette, uint32_t count);

    // Words held by the candidate lists: bounded, whatever the palette and the colours asked.
    size_t StoredCandidates() const { return candidates.size(); }
    static constexpr size_t kStoreLimit = size_t(1) << 20;  // 4 MiB

#if BRELVON_USE_X86_SIMD
    uint8_t Nearest(uint8_t blue, uint8_t green, uint8_t red)
    {
        return Nearest(_mm_setr_epi16(blue, green, red, 0, 0, 0, 0, 0));
    }

    // The colour as the 16-bit lanes blue, green, red, 0 in the low half (the high half is
    // ignored), each 0..255: the form of the mapping's working pixels.
    uint8_t Nearest(__m128i colour)
    {
        const uint32_t where = ListOf(colour);
        const uint32_t* candidate = candidates.data() + (where >> kLengthBits);
        const uint32_t count = where & kLengthMask;
        // Lists hold eight words or more, and most hold just eight: measured in one step, with no
        // loop test for the processor to guess, which it got wrong for two pixels in five.
        colour = _mm_unpacklo_epi64(colour, colour);
        __m128i best = Min(KeysOf(candidate, colour), KeysOf(candidate + 4, colour));
        for (const uint32_t* end = candidate + count; (candidate += 8) < end;)
            best = Min(best, Min(KeysOf(candidate, colour), KeysOf(candidate + 4, colour)));
        best = Min(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
        best = Min(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
        return static_cast<uint8_t>(_mm_cvtsi128_si32(best));
    }

    // The same answer, measuring eight candidates at once; only for processors with AVX2.
    [[gnu::target("avx2")]] uint8_t NearestWide(__m128i colour)
    {
        const uint32_t where = ListOf(colour);
        const uint32_t* candidate = candidates.data() + (where >> kLengthBits);
        const uint32_t count = where & kLengthMask;
        const __m256i colours = _mm256_broadcastq_epi64(colour);
        __m256i best = KeysOfEight(candidate, colours);
        for (const uint32_t* end = candidate + count; (candidate += 8) < end;)
            best = _mm256_min_epi32(best, KeysOfEight(candidate, colours));
        __m128i least = _mm_min_epi32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
        least = _mm_min_epi32(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
        least = _mm_min_epi32(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint8_t>(_mm_cvtsi128_si32(least));
    }

    static bool WideAvailable() { return __builtin_cpu_supports("avx2"); }
#else
    // The plain form of the same search: the least key over the cell's list, as the vector code
    // takes it (the padding after a list repeats its first word, so it is left out here).
    uint8_t Nearest(uint8_t blue, uint8_t green, uint8_t red)
    {
        uint32_t where = cells[kLevels - 1][CellOf(kLevels - 1, blue, green, red)];
        if (where == kUnbuilt)
            where = BuildCell(kLevels - 1, CellOf(kLevels - 1, blue, green, red));
        const uint32_t* candidate = candidates.data() + (where >> kLengthBits);
        const uint32_t count = where & kLengthMask;
        uint32_t best = ~0u;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t word = candidate[i];
            const int db = int(word & 0xff) - blue;
            const int dg = int((word >> 8) & 0xff) - green;
            const int dr = int((word >> 16) & 0xff) - red;
            best = std::min(best, (uint32_t(db * db + dg * dg + dr * dr) << 8) | (word >> 24));
        }
        return static_cast<uint8_t>(best);
    }

    static bool WideAvailable() { return false; }
#endif

private:
#if BRELVON_USE_X86_SIMD
    // The finest cell's list for a colour (16-bit lanes as above): where it starts in the store,
    // and its length.
    uint32_t ListOf(__m128i colour)
    {
        const uint64_t lanes = static_cast<uint64_t>(_mm_cvtsi128_si64(colour));
        const uint32_t cell = static_cast<uint32_t>(((lanes >> 3) & 0x1f) | ((lanes >> 14) & 0x3e0) | ((lanes >> 25) & 0x7c00));
        const uint32_t where = cells[kLevels - 1][cell];
        return where != kUnbuilt ? where : BuildCell(kLevels - 1, cell);
    }
#endif

    // Level l splits each channel into 2^(l + 2) parts: 4, 8, 16 and 32 (the finest level's cell
    // is found from the lanes above: 5 bits of each channel).
    static constexpr int kLevels = 4;

    // A built cell is one word: where its candidates start in the store, and how many.
    static constexpr int kLengthBits = 9;
    static constexpr uint32_t kLengthMask = (1u << kLengthBits) - 1;
    static constexpr uint32_t kUnbuilt = ~0u;
    static_assert(kStoreLimit < (size_t(1) << (32 - kLengthBits)), "a list's start must fit its bits");
    static_assert(kLevels == 4, "Nearest(__m128i) finds the finest cell from 5 bits of each channel");

    static constexpr int BitsOf(int level) { return level + 2; }
    static uint32_t CellOf(int level, uint8_t blue, uint8_t green, uint8_t red)
    {
        const int bits = BitsOf(level);
        const int shift = 8 - bits;
        return (uint32_t(red >> shift) << (2 * bits)) | (uint32_t(green >> shift) << bits) | uint32_t(blue >> shift);
    }

#if BRELVON_USE_X86_SIMD
    // The colour bytes of two of four words as 16-bit lanes (blue, green, red, 0).
    static __m128i LowLanes(__m128i words) { return _mm_unpacklo_epi8(ColourBytes(words), _mm_setzero_si128()); }
    static __m128i HighLanes(__m128i words) { return _mm_unpackhi_epi8(ColourBytes(words), _mm_setzero_si128()); }
    static __m128i ColourBytes(__m128i words) { return _mm_and_si128(words, _mm_set1_epi32(0x00ffffff)); }

    // Sums the squares of each word's lanes: madd gives blue² + green² and red² + 0 per word.
    static __m128i SumOfSquares(__m128i low, __m128i high)
    {
        const __m128 lowPairs = _mm_castsi128_ps(_mm_madd_epi16(low, low));
        const __m128 highPairs = _mm_castsi128_ps(_mm_madd_epi16(high, high));
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(lowPairs, highPairs, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(lowPairs, highPairs, _MM_SHUFFLE(3, 1, 3, 1))));
    }

    static __m128i SquaredDistances(__m128i words, __m128i colour)
    {
        return SumOfSquares(_mm_sub_epi16(LowLanes(words), colour), _mm_sub_epi16(HighLanes(words), colour));
    }

    static __m128i KeysOf(const uint32_t* candidate, __m128i colour)
    {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate));
        return _mm_or_si128(_mm_slli_epi32(SquaredDistances(words, colour), 8), _mm_srli_epi32(words, 24));
    }

    [[gnu::target("avx2")]] static __m256i KeysOfEight(const uint32_t* candidate, __m256i colours)
    {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(candidate));
        const __m256i colourBytes = _mm256_and_si256(words, _mm256_set1_epi32(0x00ffffff));
        const __m256i low = _mm256_sub_epi16(_mm256_unpacklo_epi8(colourBytes, _mm256_setzero_si256()), colours);
        const __m256i high = _mm256_sub_epi16(_mm256_unpackhi_epi8(colourBytes, _mm256_setzero_si256()), colours);
        const __m256 lowPairs = _mm256_castsi256_ps(_mm256_madd_epi16(low, low));
        const __m256 highPairs = _mm256_castsi256_ps(_mm256_madd_epi16(high, high));
        const __m256i distances =
            _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(lowPairs, highPairs, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm256_castps_si256(_mm256_shuffle_ps(lowPairs, highPairs, _MM_SHUFFLE(3, 1, 3, 1))));
        return _mm256_or_si256(_mm256_slli_epi32(distances, 8), _mm256_srli_epi32(words, 24));
    }

    static __m128i Min(__m128i a, __m128i b)
    {
        const __m128i aGreater = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(aGreater, b), _mm_andnot_si128(aGreater, a));
    }
#endif

    uint32_t BuildCell(int level, uint32_t cell);

    uint32_t distinctCount = 0;  // the padded list of distinct entries starts the store
    std::vector<uint32_t> cells[kLevels];  // per level, one word per cell
    std::vector<uint32_t> candidates;      // the lists of all levels; a cell may share its parent's
};
