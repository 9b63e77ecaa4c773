#include "gif/FrameOptimiser.h"

#include <algorithm>

CFrameOptimiser::CFrameOptimiser(int width, int height) : width(width), height(height) {}

void CFrameOptimiser::Start()
{
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    shown.assign(area, RgbColour{});
    drawnFor.assign(area, RgbColour{});
    hasPicture = false;
}

ScreenRect CFrameOptimiser::FindChanges(const RgbPicture& target, int tolerance, std::vector<uint8_t>& draw) const
{
    ScreenRect rect;
    if (!hasPicture) {
        rect = ScreenRect{0, 0, width, height};
        draw.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 1);
        return rect;
    }
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            const size_t at = row + static_cast<size_t>(x);
            const RgbColour c = target.pixels[at];
            if (c == shown[at] || c == drawnFor[at])
                continue;
            if (tolerance > 0 &&
                (PerceivedDistance(c, shown[at]) <= tolerance || PerceivedDistance(c, drawnFor[at]) <= tolerance))
                continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    draw.clear();
    if (maxX < 0)
        return rect;
    rect = ScreenRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
    draw.resize(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const size_t at = static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left + x);
            const RgbColour c = target.pixels[at];
            const bool same = c == shown[at] || c == drawnFor[at] ||
                              (tolerance > 0 && (PerceivedDistance(c, shown[at]) <= tolerance ||
                                                 PerceivedDistance(c, drawnFor[at]) <= tolerance));
            draw[static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)] = same ? 0 : 1;
        }
    return rect;
}

void CFrameOptimiser::Apply(const RgbPicture& target, const ScreenRect& rect, const uint8_t* indices, const RgbColour* palette,
                            int transparentIndex)
{
    if (shown.empty())
        Start();
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const int index = indices[static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)];
            if (index == transparentIndex)
                continue;
            const size_t at = static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left + x);
            shown[at] = palette[index];
            drawnFor[at] = target.pixels[at];
        }
    hasPicture = true;
}

void CFrameOptimiser::ShownUnder(const ScreenRect& rect, std::vector<RgbColour>& shownColours) const
{
    shownColours.resize(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
    for (int y = 0; y < rect.height; ++y)
        std::copy_n(shown.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left)),
                    rect.width, shownColours.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * static_cast<size_t>(rect.width)));
}
