/*
 * Keeps a model of the logical screen: for each pixel, the colour shown, the source colour it was
 * drawn for, and whether it shows anything. From that model it picks the rectangle and the pixels
 * each new frame must draw. The calls fit together as Start, then per picture FindChanges (or
 * FindChangesOverClear with see-through pixels), then Apply with the written indices and palette.
 * Clearing disposals go through PixelsToErase and Erase. Start sets hasPicture false and only
 * Apply sets it true; it switches the finders from drawing everything to drawing only what
 * differs.
 */
#include "gif/FrameOptimiser.h"

#include <algorithm>

#include "imaging/RowBands.h"

CFrameOptimiser::CFrameOptimiser(int width, int height) : width(width), height(height) {}

void CFrameOptimiser::Start()
{
    // The product is taken in size_t so that a large width times height cannot overflow int.
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    shown.assign(area, RgbColour{});
    drawnFor.assign(area, RgbColour{});
    showsNothing.assign(area, 1);
    // With hasPicture cleared, the next FindChanges draws the whole screen whatever the tolerance.
    hasPicture = false;
}

bool CFrameOptimiser::Keeps(size_t at, RgbColour colour, int tolerance) const
{
    // Equality is tested first, so at tolerance 0 a pixel is kept only on an exact match with the
    // shown or the drawn-for colour.
    if (colour == shown[at] || colour == drawnFor[at])
        return true;
    return tolerance > 0 && (PerceivedDistance(colour, shown[at]) <= tolerance || PerceivedDistance(colour, drawnFor[at]) <= tolerance);
}

ScreenRect CFrameOptimiser::FindChanges(const RgbPicture& target, int tolerance, std::vector<uint8_t>& draw, bool parallel) const
{
    ScreenRect rect;
    if (!hasPicture) {
        rect = ScreenRect{0, 0, width, height};
        draw.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 1);
        return rect;
    }
    // Each band finds the bounds of its own changes; the union does not depend on how they ran.
    struct Bounds {
        int minX, minY, maxX, maxY;
    };
    // Each band starts with inverted bounds, so a band without changes keeps maxX at -1 and never
    // widens the union. Each band writes only its own entry, so the threads need no lock.
    std::vector<Bounds> bands(static_cast<size_t>(RowBandCount(0, height)), Bounds{width, height, -1, -1});
    ForEachRowBand(0, height, parallel, [&](int band, int firstRow, int endRow) {
        Bounds& b = bands[static_cast<size_t>(band)];
        for (int y = firstRow; y < endRow; ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = 0; x < width; ++x) {
                if (Keeps(row + static_cast<size_t>(x), target.pixels[row + static_cast<size_t>(x)], tolerance))
                    continue;
                b.minX = std::min(b.minX, x);
                b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y);
                b.maxY = std::max(b.maxY, y);
            }
        }
    });
    Bounds all{width, height, -1, -1};
    for (const Bounds& b : bands)
        all = Bounds{std::min(all.minX, b.minX), std::min(all.minY, b.minY), std::max(all.maxX, b.maxX), std::max(all.maxY, b.maxY)};
    draw.clear();
    // If maxX is still -1, no pixel changed, and both the rectangle and draw come back empty.
    if (all.maxX < 0)
        return rect;
    // For example, changes at (2,1) and (5,3) give left 2, top 1, width 4 and height 3.
    rect = ScreenRect{all.minX, all.minY, all.maxX - all.minX + 1, all.maxY - all.minY + 1};
    draw.resize(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
    // A second pass flags every pixel inside the bounds, because pixels between changes may still
    // be kept. Rows here are screen rows starting at rect.top, while the flags are stored relative
    // to the rectangle.
    ForEachRowBand(rect.top, rect.height, parallel, [&](int, int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y)
            for (int x = 0; x < rect.width; ++x) {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left + x);
                draw[static_cast<size_t>(y - rect.top) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)] =
                    Keeps(at, target.pixels[at], tolerance) ? 0 : 1;
            }
    });
    return rect;
}

void CFrameOptimiser::Apply(const RgbPicture& target, const ScreenRect& rect, const uint8_t* indices, const RgbColour* palette,
                            int transparentIndex)
{
    // Apply without Start allocates the screen first, so recording works on a fresh optimiser.
    if (shown.empty())
        Start();
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const int index = indices[static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)];
            // A transparent index leaves both the shown and the drawn-for colour as they were.
            if (index == transparentIndex)
                continue;
            const size_t at = static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left + x);
            shown[at] = palette[index];
            // The target's colour is stored rather than the palette's, so a reduced or dithered
            // pixel is later measured against what it was meant to show.
            drawnFor[at] = target.pixels[at];
            showsNothing[at] = 0;
        }
    hasPicture = true;
}

void CFrameOptimiser::ShownUnder(const ScreenRect& rect, std::vector<RgbColour>& shownColours) const
{
    shownColours.resize(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
    // The copy goes row by row because a rectangle's rows are not contiguous in the screen.
    for (int y = 0; y < rect.height; ++y)
        std::copy_n(shown.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left)),
                    rect.width, shownColours.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * static_cast<size_t>(rect.width)));
}

ScreenRect CFrameOptimiser::FindChangesOverClear(const RgbPicture& target, const std::vector<uint8_t>& clear, int tolerance,
                                                 std::vector<uint8_t>& draw) const
{
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The tests run in order: see-through pixels are never drawn, a pixel showing nothing is
    // always drawn, and otherwise equality and tolerance decide as in Keeps.
    const auto mustDraw = [&](size_t at) {
        if (!clear.empty() && clear[at] != 0)
            return false;
        if (showsNothing[at] != 0)
            return true;
        const RgbColour c = target.pixels[at];
        if (c == shown[at] || c == drawnFor[at])
            return false;
        return tolerance <= 0 ||
               (PerceivedDistance(c, shown[at]) > tolerance && PerceivedDistance(c, drawnFor[at]) > tolerance);
    };
    ScreenRect rect;
    draw.clear();
    if (!hasPicture) {
        // The first frame sets the whole screen, its see-through pixels included.
        rect = ScreenRect{0, 0, width, height};
        draw.resize(area);
        // After Start every pixel shows nothing, so every pixel except the clear ones gets 1.
        for (size_t at = 0; at < area; ++at)
            draw[at] = mustDraw(at) ? 1 : 0;
        return rect;
    }
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (mustDraw(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0)
        return rect;
    rect = ScreenRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
    draw.resize(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x)
            draw[static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)] =
                mustDraw(static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left + x))
                    ? 1
                    : 0;
    return rect;
}

ScreenRect CFrameOptimiser::PixelsToErase(const std::vector<uint8_t>& clear) const
{
    // An empty clear mask means nothing must become see-through, and an unallocated screen shows
    // nothing yet.
    if (clear.empty() || showsNothing.empty())
        return {};
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            // Only pixels that are wanted see-through but still show something are bounded; pixels
            // already cleared need no disposal.
            if (clear[at] != 0 && showsNothing[at] == 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    if (maxX < 0)
        return {};
    return ScreenRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

void CFrameOptimiser::Erase(const ScreenRect& rect)
{
    // Only showsNothing changes here. The old shown and drawn-for colours stay, and
    // FindChangesOverClear ignores them because it tests showsNothing first.
    for (int y = 0; y < rect.height; ++y)
        std::fill_n(showsNothing.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) +
                                                                       static_cast<size_t>(rect.left)),
                    rect.width, uint8_t{1});
}
