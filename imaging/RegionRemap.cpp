#include "imaging/RegionRemap.h"

#include <algorithm>
#include <vector>

#include "imaging/RowBands.h"

namespace {

// The region's rows [firstRow, endRow) (counted from its top), diffusing within them only.
void RemapRows(const RemapRequest& request, const RgbColour* palette, int paletteSize, int firstRow, int endRow,
               uint8_t* indices)
{
    const int w = request.width;
    CPaletteLookup lookup(palette, paletteSize);
    const float strength = std::clamp(request.ditherStrength, 0.0f, 1.0f);
    if (strength <= 0) {
        for (int y = firstRow; y < endRow; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
                indices[at] = request.draw[at] ? lookup.Nearest(request.target->At(request.left + x, request.top + y))
                                               : request.keptIndex;
            }
        return;
    }
    // Two rows of carried error, +2 columns so the diffusion needs no edge test.
    std::vector<float> current(static_cast<size_t>(w + 2) * 3, 0.0f);
    std::vector<float> next(static_cast<size_t>(w + 2) * 3, 0.0f);
    // A carried error larger than this would smear a colour far past its edge.
    constexpr float kMaxCarry = 48.0f;
    for (int y = firstRow; y < endRow; ++y) {
        // The direction follows the screen row, so a band's rows run the same way in every frame.
        const bool leftToRight = ((request.top + y) & 1) == 0;
        std::fill(next.begin(), next.end(), 0.0f);
        for (int step = 0; step < w; ++step) {
            const int x = leftToRight ? step : w - 1 - step;
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            if (!request.draw[at]) {
                indices[at] = request.keptIndex;
                continue;
            }
            const RgbColour source = request.target->At(request.left + x, request.top + y);
            float* carried = &current[static_cast<size_t>(x + 1) * 3];
            const float want[3] = {source.r + std::clamp(carried[0], -kMaxCarry, kMaxCarry),
                                   source.g + std::clamp(carried[1], -kMaxCarry, kMaxCarry),
                                   source.b + std::clamp(carried[2], -kMaxCarry, kMaxCarry)};
            RgbColour asked;
            asked.r = static_cast<uint8_t>(std::clamp(want[0], 0.0f, 255.0f) + 0.5f);
            asked.g = static_cast<uint8_t>(std::clamp(want[1], 0.0f, 255.0f) + 0.5f);
            asked.b = static_cast<uint8_t>(std::clamp(want[2], 0.0f, 255.0f) + 0.5f);
            const uint8_t index = lookup.Nearest(asked);
            indices[at] = index;
            const RgbColour got = palette[index];
            if (PerceivedDistance(got, source) < request.quietError)
                continue;
            const float error[3] = {(want[0] - got.r) * strength, (want[1] - got.g) * strength, (want[2] - got.b) * strength};
            const int ahead = leftToRight ? 1 : -1;
            float* forward = &current[static_cast<size_t>(x + 1 + ahead) * 3];
            float* below = &next[static_cast<size_t>(x + 1) * 3];
            float* belowAhead = &next[static_cast<size_t>(x + 1 + ahead) * 3];
            float* belowBehind = &next[static_cast<size_t>(x + 1 - ahead) * 3];
            for (int c = 0; c < 3; ++c) {
                forward[c] += error[c] * (7.0f / 16);
                belowBehind[c] += error[c] * (3.0f / 16);
                below[c] += error[c] * (5.0f / 16);
                belowAhead[c] += error[c] * (1.0f / 16);
            }
        }
        std::swap(current, next);
    }
}

}  // namespace

void RemapRegion(const RemapRequest& request, const RgbColour* palette, int paletteSize, uint8_t* indices)
{
    if (request.width <= 0 || request.height <= 0)
        return;
    // Error is carried within a band of screen rows, never across its edge: the bands can run at
    // once, and their edges stay on the same rows from frame to frame, so no seam moves.
    ForEachRowBand(request.top, request.height, request.parallel, [&](int, int firstRow, int endRow) {
        RemapRows(request, palette, paletteSize, firstRow - request.top, endRow - request.top, indices);
    });
}
