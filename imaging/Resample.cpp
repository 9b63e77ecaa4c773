#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "imaging/Raster.h"

// Both paths work in storage coordinates (row 0 is the bottom of the picture) and fix every
// rounding step: single precision where the scales and running bounds are kept, double where
// the weights are formed, and integer division truncating toward zero. Changing any of these
// changes output bytes.

namespace {

constexpr int64_t kWeightUnit = 1000;  // weights are kept in thousandths
constexpr uint32_t kUnit = 1000;

uint8_t Average(int64_t accumulated, int64_t fullWeight)
{
    // A slot never collects more than about the full weight, so the quotient lies in 0..255;
    // the clamp keeps a stray excess from wrapping around.
    return static_cast<uint8_t>(std::clamp<int64_t>(accumulated / fullWeight, 0, 255));
}

// Where the target columns end in every source row. The column splits fall on the same source
// columns in every row (endX starts over at xs - 1), so they and their weights are worked out
// once; between two splits a row only adds whole pixels to one slot, which sums exactly in
// integers before the weight is applied.
struct ColumnSplits {
    std::vector<int> column;    // the source column a target column ends in
    std::vector<int64_t> weight;  // the share of that column's pixel passed on to the next slot
    int reached = 0;            // column splits per row
    int tailEnd = 0;            // past the last split, the rest of a row goes to slot `reached` up to here
};

ColumnSplits SplitColumns(int sourceWidth, int w, float xs)
{
    ColumnSplits splits;
    float endX = xs - 1.0f;
    for (int x = 0; x < sourceWidth && static_cast<int>(splits.column.size()) < w; ++x) {
        if (static_cast<float>(x) < endX)
            continue;
        splits.column.push_back(x);
        splits.weight.push_back(static_cast<int64_t>((static_cast<double>(x) - static_cast<double>(endX)) *
                                                     static_cast<double>(kWeightUnit)));
        endX += xs;
    }
    splits.reached = static_cast<int>(splits.column.size());
    // Unless every column is done, the rest of the row goes to column `reached`.
    splits.tailEnd = splits.reached < w ? sourceWidth : 0;
    return splits;
}

// Sums the channels of source pixels [from, to) of a row.
inline void SumRun(const uint8_t* row, int from, int to, int64_t sum[3])
{
    int32_t b = 0, g = 0, r = 0;
    for (const uint8_t* p = row + 3 * static_cast<size_t>(from); p != row + 3 * static_cast<size_t>(to); p += 3) {
        b += p[0];
        g += p[1];
        r += p[2];
    }
    sum[0] = b;
    sum[1] = g;
    sum[2] = r;
}

// A source row that belongs to one target row only: its pixels go into that row's slots.
inline void AddWholeRow(const uint8_t* row, const ColumnSplits& splits, int64_t* acc)
{
    int64_t sum[3];
    int x = 0;
    for (int i = 0; i < splits.reached; ++i) {
        int64_t* slot = acc + 3 * static_cast<size_t>(i);
        if (splits.weight[i] == 0) {
            // A split on a pixel's edge: the split pixel counts whole, nothing passes on.
            SumRun(row, x, splits.column[i] + 1, sum);
            x = splits.column[i] + 1;
            for (int c = 0; c < 3; ++c)
                slot[c] += kWeightUnit * sum[c];
            continue;
        }
        SumRun(row, x, splits.column[i], sum);
        x = splits.column[i];
        const uint8_t* pixel = row + 3 * static_cast<size_t>(x);
        const int64_t wx = splits.weight[i];
        for (int c = 0; c < 3; ++c) {
            slot[c] += kWeightUnit * sum[c];
            slot[c] += (kWeightUnit - wx) * pixel[c];
            slot[3 + c] += wx * pixel[c];
        }
        ++x;
    }
    if (x < splits.tailEnd) {
        int64_t* slot = acc + 3 * static_cast<size_t>(splits.reached);
        SumRun(row, x, splits.tailEnd, sum);
        for (int c = 0; c < 3; ++c)
            slot[c] += kWeightUnit * sum[c];
    }
}

// A source row split between target rows v and v + 1 (weight wy goes to v + 1): finishes target
// row `out` from acc and starts the next one in carry.
inline void FinishWithSplitRow(const uint8_t* row, const ColumnSplits& splits, int64_t wy, int w, int64_t fullWeight,
                               int64_t* acc, int64_t* carry, uint8_t* out)
{
    int64_t sum[3];
    int x = 0;
    for (int i = 0; i < splits.reached; ++i) {
        int64_t* slot = acc + 3 * static_cast<size_t>(i);
        int64_t* next = carry + 3 * static_cast<size_t>(i);
        if (splits.weight[i] == 0) {
            // A split on a pixel's edge passes nothing on: with wx = 0 the split pixel's
            // shares are exactly those of a whole pixel, and the next column starts from 0.
            SumRun(row, x, splits.column[i] + 1, sum);
            x = splits.column[i] + 1;
            for (int c = 0; c < 3; ++c) {
                slot[c] += (kWeightUnit - wy) * sum[c];
                out[3 * static_cast<size_t>(i) + c] = Average(slot[c], fullWeight);
                next[c] += wy * sum[c];
                next[3 + c] = 0;
            }
            continue;
        }
        SumRun(row, x, splits.column[i], sum);
        x = splits.column[i];
        for (int c = 0; c < 3; ++c) {
            slot[c] += (kWeightUnit - wy) * sum[c];
            next[c] += wy * sum[c];
        }
        const uint8_t* pixel = row + 3 * static_cast<size_t>(x);
        // Both weights lie in 0..1000, so every product below is at most 1000 * 1000 * 255
        // and the truncating quotients come out the same in unsigned 32 bits as in int64.
        const auto wx = static_cast<uint32_t>(splits.weight[i]);
        const auto nearShare = static_cast<uint32_t>(kWeightUnit - wy) * (kUnit - wx);
        const auto aboveShare = static_cast<uint32_t>(wy) * (kUnit - wx);
        const auto rightShare = static_cast<uint32_t>(kWeightUnit - wy) * wx;
        const auto cornerShare = static_cast<uint32_t>(wy) * wx;
        for (int c = 0; c < 3; ++c) {
            const uint32_t s = pixel[c];
            slot[c] += nearShare * s / kUnit;
            out[3 * static_cast<size_t>(i) + c] = Average(slot[c], fullWeight);
            next[c] += aboveShare * s / kUnit;
            slot[3 + c] += rightShare * s / kUnit;
            next[3 + c] = cornerShare * s / kUnit;  // the first share of this slot
        }
        ++x;
    }
    if (x < splits.tailEnd) {
        int64_t* slot = acc + 3 * static_cast<size_t>(splits.reached);
        int64_t* next = carry + 3 * static_cast<size_t>(splits.reached);
        SumRun(row, x, splits.tailEnd, sum);
        for (int c = 0; c < 3; ++c) {
            slot[c] += (kWeightUnit - wy) * sum[c];
            next[c] += wy * sum[c];
        }
    }
    if (splits.reached < w) {
        // The last split fell beyond the row: column `reached` collected the rest of it.
        uint8_t* first = out + 3 * static_cast<size_t>(splits.reached);
        for (int c = 0; c < 3; ++c)
            first[c] = Average(acc[3 * static_cast<size_t>(splits.reached) + c], fullWeight);
        for (int j = splits.reached + 1; j < w; ++j)
            std::memcpy(out + 3 * static_cast<size_t>(j), first, 3);
    }
}

// The last split row fell beyond the source: row v collected the rest of the picture, and in it
// the slot of the first unreached column the rest of each row. Rows past v repeat it.
void FinishPastTheSource(CRaster& target, int v, const ColumnSplits& splits, int64_t fullWeight, const int64_t* acc)
{
    const int w = target.Width();
    uint8_t* out = target.Row(v);
    const int finished = std::min(splits.reached + 1, w);
    for (size_t k = 0; k < 3 * static_cast<size_t>(finished); ++k)
        out[k] = Average(acc[k], fullWeight);
    for (int j = finished; j < w; ++j)
        std::memcpy(out + 3 * static_cast<size_t>(j), out + 3 * static_cast<size_t>(finished - 1), 3);
    for (int row = v + 1; row < target.Height(); ++row)
        std::memcpy(target.Row(row), out, 3 * static_cast<size_t>(w));
}

// Weighted box average of a 24-bit source into a smaller 24-bit target, reading each source
// pixel once in storage order. acc holds the target row being finished, carry the share of the
// current source row that belongs to the next target row; both have w + 1 slots of blue, green
// and red, the last slot only taking the share the final column split passes on.
//
// Rounding can move the final split of a row (or the final split row) past the source; the
// last column (row) is then finished from what its slot collected, over the full weight, and
// may come out darker. From about 9000 pixels on a side, single-precision drift of endX and
// endY can make the number of splits differ from w and h by more than that one. The rule then:
// - once every target column (row) is finished, the remaining source pixels (rows) lie past the
//   target and are dropped, so nothing is written beyond the accumulators or the target;
// - when several columns (rows) are left unreached, the drift has already spent all but a
//   partial column's (row's) worth of the source on the earlier ones: the first unreached one
//   is finished as above and the rest repeat it, so every target pixel is written.
void AveragingShrink(const CRaster& source, CRaster& target, float xs, float ys)
{
    const int sourceHeight = source.Height();
    const int w = target.Width();
    const int h = target.Height();

    const size_t slots = (static_cast<size_t>(w) + 1) * 3;
    std::vector<int64_t> rowA(slots, 0);
    std::vector<int64_t> rowB(slots, 0);
    int64_t* acc = rowA.data();
    int64_t* carry = rowB.data();

    const auto fullWeight =
        static_cast<int64_t>(static_cast<double>(xs) * static_cast<double>(kWeightUnit) * static_cast<double>(ys));
    const ColumnSplits splits = SplitColumns(source.Width(), w, xs);

    int v = 0;
    float endY = ys - 1.0f;
    for (int y = 0; y < sourceHeight && v < h; ++y) {
        if (static_cast<float>(y) < endY) {
            AddWholeRow(source.Row(y), splits, acc);
            continue;
        }
        const auto wy = static_cast<int64_t>((static_cast<double>(y) - static_cast<double>(endY)) *
                                             static_cast<double>(kWeightUnit));
        FinishWithSplitRow(source.Row(y), splits, wy, w, fullWeight, acc, carry, target.Row(v));
        std::swap(acc, carry);
        carry[0] = carry[1] = carry[2] = 0;  // the other slots are set at their first split
        ++v;
        endY += ys;
    }
    if (v < h)
        FinishPastTheSource(target, v, splits, fullWeight, acc);
}

// Bilinear interpolation without half-pixel centring: target (x, y) samples source
// (x * xs, y * ys), and beyond the right and top edges the edge pixel is used again.
// Palette sources are read through their palette colours and a palette target stores the
// nearest index of its own (copied) palette.
void BilinearResample(const CRaster& source, CRaster& target, float xs, float ys)
{
    const int sourceWidth = source.Width();
    const int sourceHeight = source.Height();
    const int w = target.Width();
    const int h = target.Height();

    // Truncates a sample position. Only for targets millions of pixels long can the
    // single-precision product round up onto the source's edge itself; the clamp keeps the
    // read inside the image there and changes nothing at smaller sides.
    auto sample = [](float position, int last, int& index, int& nextIndex, float& fraction) {
        const int truncated = static_cast<int>(position);
        fraction = position - static_cast<float>(truncated);
        index = std::min(truncated, last);
        nextIndex = std::min(index + 1, last);
    };
    // a and b are formed in double and rounded once to single precision, not rounded after
    // each operation: with dy the single-precision 2/3 (a little above 2/3), 3 + (0 - 3) * dy
    // is 0.99999994 and truncates to 0, where float steps would round the product to 2 and give 1.
    auto channel = [](int p1, int p2, int p3, int p4, float dx, float dy) {
        const auto a = static_cast<float>(p1 + (p3 - p1) * static_cast<double>(dy));
        const auto b = static_cast<float>(p2 + (p4 - p2) * static_cast<double>(dy));
        const double value = static_cast<double>(a) + (static_cast<double>(b) - static_cast<double>(a)) * dx;
        return static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
    };

    for (int y = 0; y < h; ++y) {
        int iy, iy1;
        float dy;
        sample(static_cast<float>(static_cast<double>(y) * ys), sourceHeight - 1, iy, iy1, dy);
        for (int x = 0; x < w; ++x) {
            int ix, ix1;
            float dx;
            sample(static_cast<float>(static_cast<double>(x) * xs), sourceWidth - 1, ix, ix1, dx);
            const RGBQuad p1 = source.RawPixelColour(ix, iy);
            const RGBQuad p2 = source.RawPixelColour(ix1, iy);
            const RGBQuad p3 = source.RawPixelColour(ix, iy1);
            const RGBQuad p4 = source.RawPixelColour(ix1, iy1);
            RGBQuad colour;
            colour.red = channel(p1.red, p2.red, p3.red, p4.red, dx, dy);
            colour.green = channel(p1.green, p2.green, p3.green, p4.green, dx, dy);
            colour.blue = channel(p1.blue, p2.blue, p3.blue, p4.blue, dx, dy);
            target.SetPixelColour(x, y, colour);
        }
    }
}

}  // namespace

// Only mode 0 exists; any other mode is refused rather than quietly given mode 0's filter.
bool CRaster::ResampleTo(int newWidth, int newHeight, int mode)
{
    if (!HasPixels() || newWidth == 0 || newHeight == 0)
        return false;
    if (mode != 0) {
        SetLastError("ResampleTo: unknown mode " + std::to_string(mode));
        return false;
    }
    const int width = Width();
    const int height = Height();
    if (width == newWidth && height == newHeight)
        return true;

    const auto xs = static_cast<float>(static_cast<double>(width) / newWidth);
    const auto ys = static_cast<float>(static_cast<double>(height) / newHeight);

    try {
        CRaster target;
        target.CopyImageFields(*this);
        target.Create(newWidth, newHeight, BitsPerPixel(), formatType);
        if (!target.HasPixels()) {
            SetLastError(target.lastError);
            return false;
        }
        const uint32_t paletteEntries = std::min({ColoursUsed(), target.ColoursUsed(), 256u});
        if (paletteEntries != 0)
            std::memcpy(target.Palette(), Palette(), paletteEntries * sizeof(RGBQuad));

        if (width > newWidth && height > newHeight && BitsPerPixel() == 24)
            AveragingShrink(*this, target, xs, ys);
        else
            BilinearResample(*this, target, xs, ys);

        TakeOver(target, true);
        return true;
    } catch (const std::bad_alloc&) {
        SetLastError("ResampleTo can't allocate memory");
        return false;
    }
}
