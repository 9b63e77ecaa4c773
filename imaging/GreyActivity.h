#pragma once

#include <algorithm>
#include <cstdlib>

#include "imaging/RgbPicture.h"

// A colour's position along the grey axis of PerceivedDistance: 9 per level of grey.
inline int GreyKey(RgbColour c)
{
    return 3 * c.r + 4 * c.g + 2 * c.b;
}

// The largest grey step (in GreyKey units) from the pixel at (x, y) of a width x height block of
// rows to its four neighbours: small in a smooth gradient, where contour bands show, large in
// texture, where the eye forgives error.
inline int GreyActivity(const RgbColour* pixels, int width, int height, int x, int y)
{
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    const int here = GreyKey(pixels[at]);
    int activity = 0;
    if (x > 0)
        activity = std::max(activity, std::abs(here - GreyKey(pixels[at - 1])));
    if (x + 1 < width)
        activity = std::max(activity, std::abs(here - GreyKey(pixels[at + 1])));
    if (y > 0)
        activity = std::max(activity, std::abs(here - GreyKey(pixels[at - static_cast<size_t>(width)])));
    if (y + 1 < height)
        activity = std::max(activity, std::abs(here - GreyKey(pixels[at + static_cast<size_t>(width)])));
    return activity;
}

// PerceivedDistance with its part along the grey axis (a change of brightness) counted twice and
// the rest (hue and saturation at the same brightness) a quarter, up to kHueDiscountReach: the eye
// sees contour bands and structure in brightness first, so a tolerance measured this way lets
// colours drift a little in hue where it looks least. Past that reach hue counts in full, so no
// tolerance lets red stand in for a blue of the same brightness. The grey part of
// d = PerceivedDistance is (GreyKey difference)^2 / 9, never above d.
constexpr int kHueDiscountReach = 576;  // 8 levels in every channel

inline int LumaWeightedDistance(RgbColour a, RgbColour b)
{
    const int all = PerceivedDistance(a, b);
    const int step = GreyKey(a) - GreyKey(b);
    const int grey = step * step / 9;
    const int hue = all - grey;
    return 2 * grey + std::min(hue, kHueDiscountReach) / 4 + std::max(hue - kHueDiscountReach, 0);
}
