/*
 * Turns a crop setting into a pixel rectangle clipped to a picture, then cuts that rectangle out
 * of a decoded raster. CropOfPicture works on 64-bit edges, so large offsets cannot overflow
 * before clipping. CropPicture calls it, brings the picture to 24 bits, and copies the kept rows
 * into a new raster that replaces the picture.
 */
#include "pipeline/FrameCrop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A percent of a side as a pixel edge; both edges of a rectangle round the same way, so two
// rectangles that meet in percent meet in pixels.
int64_t PercentEdge(double percent, int side)
{
    return static_cast<int64_t>(std::llround(percent * side / 100.0));
}

int64_t PixelEdge(double pixels)
{
    // Clamping before the cast keeps huge or infinite values inside int64_t, and the sum of two
    // clamped values still fits.
    return static_cast<int64_t>(std::clamp(pixels, -1e12, 1e12));
}

}  // namespace

std::optional<CropRect> CropOfPicture(const CropSpec& crop, int pictureWidth, int pictureHeight)
{
    if (!crop.IsSet())
        return CropRect{0, 0, pictureWidth, pictureHeight};
    int64_t left, top, right, bottom;
    if (crop.unit == CropSpec::Unit::Percent) {
        left = PercentEdge(crop.x, pictureWidth);
        top = PercentEdge(crop.y, pictureHeight);
        // The right edge comes from the percent sum, not the width: 10% + 20% of 250 gives left 25
        // and right 75, so the width is 50.
        right = PercentEdge(crop.x + crop.width, pictureWidth);
        bottom = PercentEdge(crop.y + crop.height, pictureHeight);
    } else {
        left = PixelEdge(crop.x);
        top = PixelEdge(crop.y);
        right = left + PixelEdge(crop.width);
        bottom = top + PixelEdge(crop.height);
    }
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, pictureWidth);
    bottom = std::min<int64_t>(bottom, pictureHeight);
    // An empty crop or one wholly off the picture gives nothing: pixels x=-50, width 40 clip to
    // left 0, right -10.
    if (right <= left || bottom <= top)
        return std::nullopt;
    // After clipping every edge lies in [0, side], so the int casts cannot overflow.
    return CropRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
}

bool CropPicture(CRaster& picture, const CropSpec& crop, std::string& reason)
{
    if (!crop.IsSet())
        return true;
    const int width = picture.Width();
    const int height = picture.Height();
    const std::optional<CropRect> rect = CropOfPicture(crop, width, height);
    if (!rect) {
        reason = "the crop rectangle lies outside the picture (" + std::to_string(width) + "x" +
                 std::to_string(height) + ")";
        return false;
    }
    // Depth is brought to 24 before the full-size check, so even an uncropped picture comes back
    // 24 bits deep.
    if (picture.BitsPerPixel() != 24)
        picture.ExpandToTrueColour();
    if (picture.BitsPerPixel() != 24) {
        reason = "the picture's colour depth cannot be cropped";
        return false;
    }
    // A crop covering the whole picture needs no copy.
    if (rect->width == width && rect->height == height)
        return true;
    CRaster cropped;
    cropped.CopyImageFields(picture);
    if (cropped.Create(rect->width, rect->height, 24, picture.formatType) == nullptr) {
        reason = cropped.lastError.empty() ? "out of memory" : cropped.lastError;
        return false;
    }
    for (int row = 0; row < rect->height; ++row)
        std::memcpy(cropped.RowFromTop(row), picture.RowFromTop(rect->y + row) + 3 * static_cast<size_t>(rect->x),
                    3 * static_cast<size_t>(rect->width));
    picture.TakeOver(cropped, false);
    return true;
}
