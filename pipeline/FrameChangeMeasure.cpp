/*
 * Estimates each frame's share of a quality GIF's bytes without encoding it. ChangeGridStep picks
 * a sampling step and MakeChangeGrid samples each frame on that grid. DrawCosts follows, cell by
 * cell, the colour last drawn and counts redraws that exceed the keep tolerance. Each frame's
 * count is weighted by ContentBitsPerCell, the entropy of grey steps between neighbouring cells.
 * RunStartsByCost then places sample runs where the summed cost lies.
 */
#include "pipeline/FrameChangeMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The number of cells a grid aims for.
constexpr double kCellsPerGrid = 32768.0;

// A cell drawn again costs something even in a flat area (its place in the LZW strings).
constexpr double kLeastBitsPerCell = 0.5;

int Grey(RgbColour c)
{
    // The weights add up to 256, so the shift keeps the grey within 0..255.
    return (77 * c.r + 150 * c.g + 29 * c.b) >> 8;
}

int FloorDivide(int a, int b)
{
    const int q = a / b;
    // Rounds toward minus infinity: FloorDivide(-3, 2) is -2, where C++ division gives -1. Bins
    // then keep the same width on both sides of zero.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

int ChangeGridStep(int width, int height)
{
    const double area = static_cast<double>(width) * static_cast<double>(height);
    // 640x480 gives sqrt(307200 / 32768) ≈ 3.06, so step 3. Frames under about 73728 pixels round
    // to step 1.
    return std::max(1, static_cast<int>(std::lround(std::sqrt(area / kCellsPerGrid))));
}

ChangeGrid MakeChangeGrid(const RgbPicture& picture, int step, bool exactColours)
{
    ChangeGrid grid;
    // Ceiling division counts a partial last column or row, matching the loops below. A width of
    // 10 with step 3 samples x = 0, 3, 6, 9, giving 4 cells.
    grid.width = (picture.width + step - 1) / step;
    grid.height = (picture.height + step - 1) / step;
    grid.exactColours = exactColours;
    grid.cells.reserve(static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height));
    for (int y = 0; y < picture.height; y += step)
        for (int x = 0; x < picture.width; x += step)
            grid.cells.push_back(picture.At(x, y));
    return grid;
}

double ContentBitsPerCell(const ChangeGrid& grid, const QualityLevelParams& params)
{
    // The LZW tolerance, as levels of grey: 0.4 a level point below 100, and strings pass steps of
    // about half of it.
    const int unit = std::max(1, static_cast<int>(0.2 * (100 - params.level)));
    std::array<int, 512> counts{};
    int steps = 0;
    for (int y = 0; y < grid.height; ++y) {
        const RgbColour* row = grid.cells.data() + static_cast<size_t>(y) * static_cast<size_t>(grid.width);
        for (int x = 1; x < grid.width; ++x) {
            // Grey steps lie in -255..255 and the unit is at least 1, so the bin index stays
            // within 1..511.
            ++counts[static_cast<size_t>(FloorDivide(Grey(row[x]) - Grey(row[x - 1]), unit) + 256)];
            ++steps;
        }
    }
    // Shannon entropy of the step histogram. A grid one cell wide has no steps, so bits stay 0.
    double bits = 0;
    for (int count : counts)
        if (count > 0) {
            const double p = static_cast<double>(count) / steps;
            bits -= p * std::log2(p);
        }
    return kLeastBitsPerCell + bits;
}

std::vector<double> DrawCosts(const std::vector<const ChangeGrid*>& frames, const QualityLevelParams& params)
{
    std::vector<double> costs(frames.size(), 0.0);
    if (frames.empty())
        return costs;
    // Every cell starts as drawn in the first frame's colour, so frame 0 costs nothing.
    std::vector<RgbColour> drawnFor = frames.front()->cells;
    for (size_t i = 1; i < frames.size(); ++i) {
        const ChangeGrid& frame = *frames[i];
        const int tolerance = frame.exactColours ? params.exactKeepTolerance : params.keepTolerance;
        int drawn = 0;
        for (size_t c = 0; c < drawnFor.size() && c < frame.cells.size(); ++c) {
            const RgbColour wanted = frame.cells[c];
            // A kept cell keeps its old colour, so slow drift adds up until it passes the
            // tolerance and the cell is drawn again.
            if (wanted == drawnFor[c] || PerceivedDistance(wanted, drawnFor[c]) <= tolerance)
                continue;
            drawnFor[c] = wanted;
            ++drawn;
        }
        // A frame with nothing drawn again costs 0, and its entropy is not worked out.
        if (drawn > 0)
            costs[i] = drawn * ContentBitsPerCell(frame, params);
    }
    return costs;
}

std::vector<int> RunStartsByCost(const std::vector<double>& costs, int runs, int runLength)
{
    std::vector<int> starts;
    const int frames = static_cast<int>(costs.size());
    double total = 0;
    for (double cost : costs)
        total += cost;
    if (total <= 0 || runs <= 0 || runLength <= 0)
        return starts;
    double sum = 0;
    int frame = 0;
    for (int r = 0; r < runs; ++r) {
        // With 2 runs and a total of 100, the marks are 25 and 75.
        const double mark = (r + 0.5) / runs * total;
        while (frame < frames - 1 && sum + costs[static_cast<size_t>(frame)] < mark)
            sum += costs[static_cast<size_t>(frame++)];
        // The run ends at the frame where the mark is reached. With runLength 4 and frame 2, the
        // start is raised to 1, and it is never before the previous run's end.
        int start = std::max(1, frame - runLength + 1);
        if (!starts.empty())
            start = std::max(start, starts.back() + runLength);
        // Later runs would start later still, so none of them can fit either.
        if (start + runLength > frames)
            break;
        starts.push_back(start);
    }
    return starts;
}
