#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/NearestColour.h"
#include "imaging/PaletteMapping.h"
#include "imaging/Raster.h"
#include "imaging/Simd.h"

#if BRELVON_USE_X86_SIMD
#include <emmintrin.h>
#endif

namespace {

// The plain exact search. Any faster search put in its place must return the same index for
// every colour, ties included: the lowest index among the nearest entries.
uint8_t ScanNearest(const RGBQuad* palette, uint32_t count, RGBQuad colour)
{
    int bestDistance = 200000;  // above the largest possible distance, 3 * 255 * 255
    uint8_t best = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int db = int(colour.blue) - palette[i].blue;
        const int dg = int(colour.green) - palette[i].green;
        const int dr = int(colour.red) - palette[i].red;
        const int distance = db * db + dg * dg + dr * dr;
        if (distance == 0)
            return static_cast<uint8_t>(i);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<uint8_t>(i);
        }
    }
    return best;
}

uint8_t ClampChannel(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Adds weight/16 of the error to one not yet mapped pixel of the source. The division
// truncates toward zero, so small errors vanish and negative ones do not grow.
void SpreadError(CRaster& source, int x, int y, int weight, int errorRed, int errorGreen, int errorBlue)
{
    if (x < 0 || y < 0 || x >= source.Width() || y >= source.Height())
        return;
    RGBQuad colour = source.PixelColour(x, y);
    colour.red = ClampChannel(colour.red + (weight * errorRed) / 16);
    colour.green = ClampChannel(colour.green + (weight * errorGreen) / 16);
    colour.blue = ClampChannel(colour.blue + (weight * errorBlue) / 16);
    source.SetPixelColour(x, y, colour);
}

#if BRELVON_USE_X86_SIMD
// Rows mapped at once with diffusion, each two pixels behind the one below it: their steps do not
// wait for each other, and a step mostly waits for its own search. (With two rows at once the
// mapping took about 8% longer; three gave most of the gain.)
constexpr int kRowsAtOnce = 4;
constexpr int kLag = 2;

// Error diffusion over rows of 16-bit working pixels (blue, green, red, 0), each with one spare
// pixel at either end so that the neighbours beyond the edges need no test: what lands there is
// never read. A row only ever receives errors from the row below it in storage order, so it is
// read from the source just before that row is mapped, and the source itself need not be
// written back: it is discarded once the result takes its place.
class CDiffusionRows {
public:
    explicit CDiffusionRows(int width) : width(width), storage(static_cast<size_t>(width + 2) * 4 * kRows)
    {
        for (int k = 0; k < kRows; ++k)
            rows[k] = storage.data() + static_cast<size_t>(width + 2) * 4 * k + 4;
    }

    void Load(int16_t* row, const uint8_t* pixels) const
    {
        // Four bytes at a time, the fourth (the next pixel's blue) masked off; the last pixel
        // byte by byte, as the row may end there.
        const __m128i colourLanes = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
        int x = 0;
        for (; x + 1 < width; ++x) {
            uint32_t bytes;
            std::memcpy(&bytes, pixels + 3 * x, sizeof bytes);
            const __m128i lanes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 4 * x), _mm_and_si128(lanes, colourLanes));
        }
        for (; x < width; ++x) {
            row[4 * x] = pixels[3 * x];
            row[4 * x + 1] = pixels[3 * x + 1];
            row[4 * x + 2] = pixels[3 * x + 2];
            row[4 * x + 3] = 0;
        }
    }

    // Adds 2/16, 4/16 and 1/16 of the error to the three neighbours in the row above, each share
    // truncated toward zero and each sum clamped to 0..255 on its own, and returns the right
    // neighbour's 7/16, which the caller adds (and clamps) when it reads that pixel: nothing else
    // writes to a row being mapped, so it need not go through memory. The error is in the low
    // half as blue, green, red, 0, and so is the share.
    //
    // The neighbours above at x - 1 and x are held in `window` (low and high half) between steps,
    // with the shares they have had so far: above x - 1 is finished here and stored, and above
    // x + 1 is read. Adding to the row in memory instead made each step read sixteen bytes that
    // the step before had just written in two parts, which a processor cannot hand on from its
    // store buffer, so the read waited for both writes (about 3% of the mapping's time).
    static __m128i Spread(int16_t* above, int x, __m128i error, __m128i& window)
    {
        error = _mm_unpacklo_epi64(error, error);
        const __m128i aboveLeftAndAbove = DivideBy16(_mm_mullo_epi16(error, _mm_setr_epi16(2, 2, 2, 0, 4, 4, 4, 0)));
        const __m128i aboveRightAndRight = DivideBy16(_mm_mullo_epi16(error, _mm_setr_epi16(1, 1, 1, 0, 7, 7, 7, 0)));

        const __m128i leftAndHere = Clamp(_mm_add_epi16(window, aboveLeftAndAbove));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(above + 4 * (x - 1)), leftAndHere);
        const __m128i right = Clamp(
            _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above + 4 * (x + 1))), aboveRightAndRight));
        window = _mm_unpacklo_epi64(_mm_srli_si128(leftAndHere, 8), right);
        return _mm_srli_si128(aboveRightAndRight, 8);
    }

    // The window for a row's first step: above -1 (a spare pixel) and above 0, as loaded.
    static __m128i FirstWindow(const int16_t* above) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(above - 4)); }

    // After a row's last step, the neighbour above it has all its shares.
    static void FinishWindow(int16_t* above, int width, __m128i window)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(above + 4 * (width - 1)), window);
    }

    static __m128i Clamp(__m128i value)
    {
        return _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()), _mm_set1_epi16(255));
    }

    // One per row mapped at once, and the row above them, which gets their errors.
    static constexpr int kRows = kRowsAtOnce + 1;
    int width;
    int16_t* rows[kRows];

private:
    static __m128i DivideBy16(__m128i value)
    {
        // An arithmetic shift rounds down; adding 15 to negative values first makes it truncate.
        const __m128i bias = _mm_and_si128(_mm_srai_epi16(value, 15), _mm_set1_epi16(15));
        return _mm_srai_epi16(_mm_add_epi16(value, bias), 4);
    }

    std::vector<int16_t> storage;
};

// A colour as the working rows hold it: 16-bit blue, green, red, 0 in the low half.
__m128i LanesOf(RGBQuad colour)
{
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(colour.blue | (colour.green << 8) | (colour.red << 16))),
                             _mm_setzero_si128());
}

// The search behind the one-colour cache that the plain pass keeps in the result.
// kWide: the search that measures eight candidates at once (AVX2).
template <bool kWide>
struct CCachedNearest {
    CNearestColourSearch* search = nullptr;
    // No colour has these lanes (each holds 0..255, the fourth 0), so the first pixel searches.
    static constexpr uint64_t kNoColour = ~uint64_t(0);
    uint64_t lastLanes = kNoColour;
    uint8_t lastIndex = 0;

    [[gnu::always_inline]] uint8_t Nearest(__m128i colour)
    {
        const auto lanes = static_cast<uint64_t>(_mm_cvtsi128_si64(colour));
        if (lanes != lastLanes) {
            lastIndex = kWide ? search->NearestWide(colour) : search->Nearest(colour);
            lastLanes = lanes;
        }
        return lastIndex;
    }

    // Leaves the last colour asked for, as the plain pass would, if any was.
    void LeaveIn(CRaster& result) const
    {
        if (lastLanes == kNoColour)
            return;
        result.lastColour = RGBQuad{uint8_t(lastLanes), uint8_t(lastLanes >> 16), uint8_t(lastLanes >> 32), 0};
        result.lastIndex = lastIndex;
        result.lastValid = true;
    }
};

// The mapping of one row with diffusion, a pixel per step.
template <bool kWide>
struct CRowMapping {
    CCachedNearest<kWide> nearest;
    const __m128i* paletteLanes = nullptr;
    const int16_t* pixels = nullptr;
    int16_t* above = nullptr;
    uint8_t* target = nullptr;
    __m128i fromLeft = _mm_setzero_si128();
    __m128i window = _mm_setzero_si128();

    void Start(const int16_t* rowPixels, int16_t* rowAbove, uint8_t* rowTarget)
    {
        pixels = rowPixels;
        above = rowAbove;
        target = rowTarget;
        fromLeft = _mm_setzero_si128();
        window = CDiffusionRows::FirstWindow(rowAbove);
    }

    void Finish(int width) { CDiffusionRows::FinishWindow(above, width, window); }

    [[gnu::always_inline]] void Step(int x)
    {
        const __m128i colour = CDiffusionRows::Clamp(
            _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + 4 * x)), fromLeft));
        const uint8_t index = nearest.Nearest(colour);
        target[x] = index;
        const __m128i error = _mm_sub_epi16(colour, paletteLanes[index]);
        // A zero error spreads zero shares, which leave every sum as it was.
        fromLeft = CDiffusionRows::Spread(above, x, error, window);
    }
};

template <bool kWide>
[[gnu::always_inline]] inline void MapWithDiffusion(CRaster& source, CRaster& result, CNearestColourSearch& search)
{
    const int width = source.Width();
    const int height = source.Height();
    __m128i paletteLanes[256];
    for (uint32_t i = 0; i < 256; ++i)
        paletteLanes[i] = i < result.ColoursUsed() ? LanesOf(result.Palette()[i]) : _mm_setzero_si128();
    CDiffusionRows rows(width);
    CRowMapping<kWide> mappings[kRowsAtOnce];
    for (CRowMapping<kWide>& mapping : mappings) {
        mapping.nearest.search = &search;
        mapping.paletteLanes = paletteLanes;
    }
    int lastMapping = 0;
    if (height > 0)
        rows.Load(rows.rows[0], source.Row(0));
    for (int y = 0; y < height; y += kRowsAtOnce) {
        const int count = std::min(kRowsAtOnce, height - y);
        for (int r = 1; r <= count && y + r < height; ++r)
            rows.Load(rows.rows[r], source.Row(y + r));
        for (int r = 0; r < count; ++r)
            mappings[r].Start(rows.rows[r], rows.rows[r + 1], result.Row(y + r));
        // A row's step at x = width finishes it, before the row above reads its last pixel.
        const auto stepWhereInside = [&](int t) {
            for (int r = 0; r < count; ++r) {
                const int x = t - kLag * r;
                if (x >= 0 && x < width)
                    mappings[r].Step(x);
                else if (x == width)
                    mappings[r].Finish(width);
            }
        };
        // From t = kLag * (count - 1) until the lowest row ends, every row has a pixel to map.
        const int span = width + kLag * (count - 1) + 1;
        int t = 0;
        for (; t < std::min(kLag * (count - 1), span); ++t)
            stepWhereInside(t);
        if (count == kRowsAtOnce) {
            for (; t < width; ++t) {
                // Unrolled: each row's step then has its own branches and its state in fixed
                // places (as a loop it was also 12% slower).
#pragma GCC unroll 4
                for (int r = 0; r < kRowsAtOnce; ++r)
                    mappings[r].Step(t - kLag * r);
            }
        }
        for (; t < span; ++t)
            stepWhereInside(t);
        lastMapping = count - 1;
        // The row above is the next group's lowest; the rows mapped are free.
        std::rotate(rows.rows, rows.rows + count, rows.rows + CDiffusionRows::kRows);
    }
    mappings[lastMapping].nearest.LeaveIn(result);
}

void MapWithDiffusionNarrow(CRaster& source, CRaster& result, CNearestColourSearch& search)
{
    MapWithDiffusion<false>(source, result, search);
}

[[gnu::target("avx2")]] void MapWithDiffusionWide(CRaster& source, CRaster& result, CNearestColourSearch& search)
{
    MapWithDiffusion<true>(source, result, search);
}

std::atomic<bool> wideSearchAllowed{true};

// The same mapping for the build's case, a 24-bit source and an 8-bit result, working on the rows
// directly and with the fast exact search; it leaves the nearest-colour cache as the plain pass
// leaves it.
//
// With diffusion, rows are mapped several at a time, each two pixels behind the one below it:
// pixel x of a row needs pixels x - 1, x and x + 1 of the row below done, and gets their shares
// in the same order as when the rows are mapped one after the other, so the result is the same.
void MapTrueColourToIndices(CRaster& source, CRaster& result, bool errorDiffusion)
{
    const int width = source.Width();
    const int height = source.Height();
    const uint32_t searched = std::min(result.ColoursImportant() != 0 ? result.ColoursImportant() : result.ColoursUsed(),
                                       result.ColoursUsed());
    CNearestColourSearch search(result.Palette(), searched);

    if (!errorDiffusion) {
        CCachedNearest<false> nearest{&search};
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = source.Row(y);
            uint8_t* target = result.Row(y);
            for (int x = 0; x < width; ++x)
                target[x] = nearest.Nearest(LanesOf(RGBQuad{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0}));
        }
        nearest.LeaveIn(result);
        return;
    }
    if (wideSearchAllowed.load(std::memory_order_relaxed) && CNearestColourSearch::WideAvailable())
        MapWithDiffusionWide(source, result, search);
    else
        MapWithDiffusionNarrow(source, result, search);
}

#else
std::atomic<bool> wideSearchAllowed{true};

// The plain form of the vector mapping below, for builds without it: the same arithmetic on
// plain integers, rows one after the other (the vector code maps several at once in an order
// that gives the same result). Shares of the error are truncated toward zero and every sum is
// clamped to 0..255 on its own, in the order the vector code adds them.
class CPlainNearest {
public:
    explicit CPlainNearest(CNearestColourSearch& search) : search(search) {}

    uint8_t Nearest(const int* colour)
    {
        const RGBQuad asked{uint8_t(colour[0]), uint8_t(colour[1]), uint8_t(colour[2]), 0};
        if (!anyAsked || !(asked == last)) {
            lastIndex = search.Nearest(asked.blue, asked.green, asked.red);
            last = asked;
            anyAsked = true;
        }
        return lastIndex;
    }

    void LeaveIn(CRaster& result) const
    {
        if (!anyAsked)
            return;
        result.lastColour = last;
        result.lastIndex = lastIndex;
        result.lastValid = true;
    }

private:
    CNearestColourSearch& search;
    RGBQuad last{};
    uint8_t lastIndex = 0;
    bool anyAsked = false;
};

void MapTrueColourToIndices(CRaster& source, CRaster& result, bool errorDiffusion)
{
    const int width = source.Width();
    const int height = source.Height();
    const uint32_t searched = std::min(result.ColoursImportant() != 0 ? result.ColoursImportant() : result.ColoursUsed(),
                                       result.ColoursUsed());
    CNearestColourSearch search(result.Palette(), searched);
    CPlainNearest nearest(search);

    if (!errorDiffusion) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = source.Row(y);
            uint8_t* target = result.Row(y);
            for (int x = 0; x < width; ++x) {
                const int colour[3] = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
                target[x] = nearest.Nearest(colour);
            }
        }
        nearest.LeaveIn(result);
        return;
    }

    int paletteColours[256][3] = {};
    for (uint32_t i = 0; i < 256 && i < result.ColoursUsed(); ++i) {
        paletteColours[i][0] = result.Palette()[i].blue;
        paletteColours[i][1] = result.Palette()[i].green;
        paletteColours[i][2] = result.Palette()[i].red;
    }
    // Working rows of blue, green, red with one spare pixel at either end.
    const size_t rowLength = static_cast<size_t>(width + 2) * 3;
    std::vector<int> current(rowLength), above(rowLength);
    const auto load = [&](std::vector<int>& row, int y) {
        const uint8_t* pixels = source.Row(y);
        for (int i = 0; i < 3 * width; ++i)
            row[3 + i] = pixels[i];
    };
    const auto clamp = [](int value) { return std::clamp(value, 0, 255); };
    if (height > 0)
        load(current, 0);
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height)
            load(above, y + 1);
        uint8_t* target = result.Row(y);
        int fromLeft[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x) {
            int* here = current.data() + 3 * (x + 1);
            int colour[3];
            for (int c = 0; c < 3; ++c)
                colour[c] = clamp(here[c] + fromLeft[c]);
            const uint8_t index = nearest.Nearest(colour);
            target[x] = index;
            int* aboveHere = above.data() + 3 * (x + 1);
            for (int c = 0; c < 3; ++c) {
                const int error = colour[c] - paletteColours[index][c];
                aboveHere[c + 3] = clamp(aboveHere[c + 3] + error * 1 / 16);
                aboveHere[c] = clamp(aboveHere[c] + error * 4 / 16);
                aboveHere[c - 3] = clamp(aboveHere[c - 3] + error * 2 / 16);
                fromLeft[c] = error * 7 / 16;
            }
        }
        std::swap(current, above);
    }
    nearest.LeaveIn(result);
}

#endif

}  // namespace

// Maps every source pixel onto the result's palette, bottom storage row first and left to
// right; the diffused errors make the result depend on that order. With diffusion the source
// is changed in place: each pixel is read after the errors of its earlier neighbours landed.
void MapPixelsByScan(CRaster& source, CRaster& result, bool errorDiffusion)
{
    const int width = source.Width();
    const int height = source.Height();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGBQuad colour = source.RawPixelColour(x, y);
            result.SetRawPixelColour(x, y, colour);
            if (!errorDiffusion)
                continue;
            const RGBQuad chosen = result.RawPixelColour(x, y);
            const int errorRed = int(colour.red) - chosen.red;
            const int errorGreen = int(colour.green) - chosen.green;
            const int errorBlue = int(colour.blue) - chosen.blue;
            // 7, 2, 4 and 1 sixteenths: 2/16 of the error is dropped on purpose. Storage row
            // y + 1 is the row above in the picture.
            SpreadError(source, x + 1, y, 7, errorRed, errorGreen, errorBlue);
            SpreadError(source, x - 1, y + 1, 2, errorRed, errorGreen, errorBlue);
            SpreadError(source, x, y + 1, 4, errorRed, errorGreen, errorBlue);
            SpreadError(source, x + 1, y + 1, 1, errorRed, errorGreen, errorBlue);
        }
    }
}

bool CRaster::DecreaseBpp(unsigned targetBits, bool errorDiffusion, const RGBQuad* table, unsigned count)
{
    if (!HasPixels())
        return false;
    const unsigned sourceBits = static_cast<unsigned>(BitsPerPixel());
    if (sourceBits < targetBits) {
        SetLastError("DecreaseBpp: target BPP greater than source BPP");
        return false;
    }
    if (sourceBits == targetBits) {
        const uint32_t important = ColoursImportant();
        if (count == 0 || (important != 0 && important < count))
            return true;
    }

    try {
        CRaster result;
        result.CopyImageFields(*this);
        result.Create(Width(), Height(), static_cast<int>(targetBits), formatType);
        if (!result.HasPixels()) {
            SetLastError(result.lastError);
            return false;
        }
        // The new palette has nothing to do with the one the transparent index named, so a
        // reduced frame carries no transparency.
        result.transparentIndex = -1;
        if (count != 0)
            result.SetImportantColours(count);
        result.SetPaletteEntries(table, count != 0 ? count : (1u << targetBits));

        if (BitsPerPixel() == 24 && result.BitsPerPixel() == 8)
            MapTrueColourToIndices(*this, result, errorDiffusion);
        else
            MapPixelsByScan(*this, result, errorDiffusion);
        TakeOver(result, false);
        return true;
    } catch (const std::bad_alloc&) {
        SetLastError("DecreaseBpp can't allocate memory");
        return false;
    }
}

void AllowWideNearestSearch(bool allowed)
{
    wideSearchAllowed.store(allowed, std::memory_order_relaxed);
}

uint8_t CRaster::NearestPaletteIndex(RGBQuad colour)
{
    if (!HasPixels() || ColoursUsed() == 0)
        return 0;
    if (lastValid && colour == lastColour)
        return lastIndex;
    lastColour = colour;
    lastValid = true;

    uint32_t searched = ColoursImportant() != 0 ? ColoursImportant() : ColoursUsed();
    searched = std::min(searched, ColoursUsed());
    lastIndex = ScanNearest(Palette(), searched, colour);
    return lastIndex;
}

void CRaster::SetImportantColours(unsigned count)
{
    if (!HasPixels())
        return;
    const int depth = BitsPerPixel();
    if (depth == 24)
        return;
    uint32_t important = 0;
    if (count != 0 && count <= 256) {
        if (depth == 1)
            important = std::min(count, 2u);
        else if (depth == 4)
            important = std::min(count, 16u);
        else
            important = count;
    }
    // The count bounds the nearest-colour search, so a cached answer from the old bound may
    // name an entry the new bound excludes.
    if (important != MutableHeader().clrImportant)
        lastValid = false;
    MutableHeader().clrImportant = important;
}

void CRaster::SetPaletteEntries(const RGBQuad* table, unsigned count)
{
    if (table == nullptr || !HasPixels() || ColoursUsed() == 0)
        return;
    const uint32_t entries = std::min<uint32_t>(count, ColoursUsed());
    std::memcpy(Palette(), table, entries * sizeof(RGBQuad));
    lastValid = false;
}
