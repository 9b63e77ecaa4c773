#include "imaging/PaletteKMeans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "imaging/GreyActivity.h"
#include "imaging/PaletteLookup.h"

namespace {

// The axes are the channels scaled by the square roots of PerceivedDistance's weights, so plain
// squared distances here are perceived distances.
const float kAxisScale[3] = {1.7320508f, 2.0f, 1.4142136f};

// Colours gathered into cells of 5 or 6 bits per channel: the mean colour of a cell keeps full
// precision, and a photograph has some tens of thousands of cells where it has hundreds of
// thousands of colours. Small pictures take the coarser cells, which cost less to clear and scan.
struct Cell {
    float p[3];   // mean colour on the scaled axes
    float weight; // pixels in the cell, each by its importance
};

// A pixel in a smooth area (no grey step of more than two levels to its neighbours) counts as
// eight: a slow gradient covers few colours but shows every missing one as a contour band, while
// in texture the eye forgives a coarser palette. Measured on photographs, this moves entries into
// skies and skin and lowers the low-frequency error there with no loss of SSIM.
constexpr int kSmoothActivity = 18;
constexpr uint64_t kSmoothImportance = 8;

uint64_t ImportanceOf(const RgbPicture& picture, int x, int y)
{
    return GreyActivity(picture.pixels.data(), picture.width, picture.height, x, y) <= kSmoothActivity ? kSmoothImportance : 1;
}

std::vector<Cell> GatherCells(const RgbPicture& picture)
{
    const int bits = picture.pixels.size() >= (size_t{1} << 19) ? 6 : 5;
    const int drop = 8 - bits;
    const size_t cellCount = size_t{1} << (3 * bits);
    struct Sum {
        uint64_t count;
        uint64_t r, g, b;
    };
    std::unique_ptr<Sum[]> sums(new Sum[cellCount]());
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const RgbColour c = picture.At(x, y);
            const uint64_t weight = ImportanceOf(picture, x, y);
            Sum& s = sums[(static_cast<size_t>(c.r >> drop) << (2 * bits)) | (static_cast<size_t>(c.g >> drop) << bits) | (c.b >> drop)];
            s.count += weight;
            s.r += weight * c.r;
            s.g += weight * c.g;
            s.b += weight * c.b;
        }
    std::vector<Cell> cells;
    for (size_t i = 0; i < cellCount; ++i) {
        const Sum& s = sums[i];
        if (s.count == 0)
            continue;
        const float n = static_cast<float>(s.count);
        cells.push_back(Cell{{static_cast<float>(s.r) / n * kAxisScale[0], static_cast<float>(s.g) / n * kAxisScale[1],
                              static_cast<float>(s.b) / n * kAxisScale[2]},
                             n});
    }
    return cells;
}

struct Box {
    size_t begin = 0;
    size_t end = 0;
    double error = 0;  // weighted sum of squared distances to the box mean
    int axis = 0;      // the axis of largest spread
};

void MeasureBox(const std::vector<Cell>& cells, Box& box)
{
    double w = 0, sum[3] = {}, squares[3] = {};
    for (size_t i = box.begin; i < box.end; ++i) {
        const Cell& c = cells[i];
        w += c.weight;
        for (int a = 0; a < 3; ++a) {
            sum[a] += c.weight * c.p[a];
            squares[a] += c.weight * c.p[a] * c.p[a];
        }
    }
    box.error = 0;
    double widest = -1;
    for (int a = 0; a < 3; ++a) {
        const double spread = w > 0 ? squares[a] - sum[a] * sum[a] / w : 0;
        box.error += spread;
        if (spread > widest) {
            widest = spread;
            box.axis = a;
        }
    }
    if (box.end - box.begin < 2)
        box.error = 0;
}

// Splits the box along its widest axis where the two halves' summed variance is least.
bool SplitBox(std::vector<Cell>& cells, const Box& box, Box& low, Box& high)
{
    const int axis = box.axis;
    std::sort(cells.begin() + static_cast<std::ptrdiff_t>(box.begin), cells.begin() + static_cast<std::ptrdiff_t>(box.end),
              [axis](const Cell& a, const Cell& b) { return a.p[axis] < b.p[axis]; });
    double totalW = 0, totalS = 0, totalQ = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
        totalW += cells[i].weight;
        totalS += cells[i].weight * cells[i].p[axis];
        totalQ += cells[i].weight * cells[i].p[axis] * cells[i].p[axis];
    }
    double w = 0, s = 0, q = 0, best = -1;
    size_t cut = box.begin;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
        w += cells[i].weight;
        s += cells[i].weight * cells[i].p[axis];
        q += cells[i].weight * cells[i].p[axis] * cells[i].p[axis];
        const double rw = totalW - w, rs = totalS - s, rq = totalQ - q;
        const double sse = (q - s * s / w) + (rq - rs * rs / rw);
        if (best < 0 || sse < best) {
            best = sse;
            cut = i + 1;
        }
    }
    if (cut == box.begin)
        return false;
    low = Box{box.begin, cut};
    high = Box{cut, box.end};
    MeasureBox(cells, low);
    MeasureBox(cells, high);
    return true;
}

RgbColour ToColour(const float p[3])
{
    RgbColour c;
    c.r = static_cast<uint8_t>(std::clamp(std::lround(p[0] / kAxisScale[0]), 0L, 255L));
    c.g = static_cast<uint8_t>(std::clamp(std::lround(p[1] / kAxisScale[1]), 0L, 255L));
    c.b = static_cast<uint8_t>(std::clamp(std::lround(p[2] / kAxisScale[2]), 0L, 255L));
    return c;
}

}  // namespace

bool CollectDistinctColours(const RgbPicture& picture, int limit, std::vector<RgbColour>& colours)
{
    colours.clear();
    // An open-addressed set of 1024 slots holds up to 256 colours at a low load; it gives up at
    // the first colour past the limit, so a photograph costs only a few rows.
    constexpr uint32_t kSlots = 1024;
    uint32_t slots[kSlots] = {};
    uint32_t previous = 0xFFFFFFFFu;
    for (const RgbColour& c : picture.pixels) {
        const uint32_t key = (uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b) + 1;
        if (key == previous)
            continue;
        previous = key;
        uint32_t at = (key * 2654435761u) >> 22;
        while (slots[at] != 0 && slots[at] != key)
            at = (at + 1) & (kSlots - 1);
        if (slots[at] == key)
            continue;
        if (static_cast<int>(colours.size()) >= limit) {
            colours.clear();
            return false;
        }
        slots[at] = key;
        colours.push_back(c);
    }
    return true;
}

std::vector<RgbColour> BuildPalette(const RgbPicture& picture, int maxColours, int kMeansRounds)
{
    maxColours = std::clamp(maxColours, 1, 256);
    std::vector<RgbColour> distinct;
    if (CollectDistinctColours(picture, maxColours, distinct))
        return distinct;

    std::vector<Cell> cells = GatherCells(picture);
    std::vector<Box> boxes(1, Box{0, cells.size()});
    MeasureBox(cells, boxes[0]);
    while (static_cast<int>(boxes.size()) < maxColours) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.error < b.error; });
        if (widest->error <= 0)
            break;
        Box low, high;
        if (!SplitBox(cells, *widest, low, high)) {
            widest->error = 0;
            continue;
        }
        *widest = low;
        boxes.push_back(high);
    }

    const size_t k = boxes.size();
    std::vector<float> centres(k * 3);
    for (size_t j = 0; j < k; ++j) {
        double w = 0, sum[3] = {};
        for (size_t i = boxes[j].begin; i < boxes[j].end; ++i) {
            w += cells[i].weight;
            for (int a = 0; a < 3; ++a)
                sum[a] += cells[i].weight * cells[i].p[a];
        }
        for (int a = 0; a < 3; ++a)
            centres[j * 3 + a] = static_cast<float>(sum[a] / w);
    }

    // Weighted k-means: every cell moves to its nearest centre, every centre to the mean of its
    // cells. A cell starts from its box's centre, whose distance bounds the search.
    std::vector<uint16_t> owner(cells.size());
    for (size_t j = 0; j < k; ++j)
        for (size_t i = boxes[j].begin; i < boxes[j].end; ++i)
            owner[i] = static_cast<uint16_t>(j);
    std::vector<double> sums(k * 4);
    for (int round = 0; round < kMeansRounds; ++round) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (size_t i = 0; i < cells.size(); ++i) {
            const float* p = cells[i].p;
            size_t best = owner[i];
            const float* c0 = &centres[best * 3];
            float bestDistance = (p[0] - c0[0]) * (p[0] - c0[0]) + (p[1] - c0[1]) * (p[1] - c0[1]) + (p[2] - c0[2]) * (p[2] - c0[2]);
            for (size_t j = 0; j < k; ++j) {
                const float* c = &centres[j * 3];
                const float d = (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = j;
                }
            }
            owner[i] = static_cast<uint16_t>(best);
            double* s = &sums[best * 4];
            s[0] += cells[i].weight;
            for (int a = 0; a < 3; ++a)
                s[1 + a] += cells[i].weight * p[a];
        }
        for (size_t j = 0; j < k; ++j)
            if (sums[j * 4] > 0)
                for (int a = 0; a < 3; ++a)
                    centres[j * 3 + a] = static_cast<float>(sums[j * 4 + 1 + a] / sums[j * 4]);
    }

    std::vector<RgbColour> palette;
    palette.reserve(k);
    for (size_t j = 0; j < k; ++j) {
        const RgbColour c = ToColour(&centres[j * 3]);
        if (std::find(palette.begin(), palette.end(), c) == palette.end())
            palette.push_back(c);
    }
    return palette;
}

double MeanPaletteError(const RgbPicture& picture, const std::vector<RgbColour>& palette, int step)
{
    if (palette.empty() || picture.pixels.empty())
        return 0;
    CPaletteLookup lookup(palette.data(), static_cast<int>(palette.size()));
    double total = 0;
    size_t samples = 0;
    for (size_t i = 0; i < picture.pixels.size(); i += static_cast<size_t>(std::max(1, step))) {
        const RgbColour c = picture.pixels[i];
        total += PerceivedDistance(c, palette[lookup.Nearest(c)]);
        ++samples;
    }
    return total / static_cast<double>(samples);
}
