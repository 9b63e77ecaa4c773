#pragma once

#include <optional>
#include <string>

#include "imaging/Raster.h"

// A rectangle cut out of every source picture before it is fitted to the output size. In pixels
// of each picture, or in percent of each picture's sides (for lists whose pictures differ in size).
// The offsets may be negative and the rectangle may reach past the picture: it is clipped to it.
struct CropSpec {
    enum class Unit { None, Pixels, Percent };
    Unit unit = Unit::None;
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;

    bool IsSet() const { return unit != Unit::None; }
    friend bool operator==(const CropSpec&, const CropSpec&) = default;
};

// A rectangle inside a picture, from its top-left corner.
struct CropRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The part of a pictureWidth x pictureHeight picture the crop keeps, clipped to the picture; the
// whole picture when no crop is set; nothing when the rectangle lies outside the picture.
std::optional<CropRect> CropOfPicture(const CropSpec& crop, int pictureWidth, int pictureHeight);

// Cuts the crop out of a decoded picture, which leaves it 24 bits deep. False, with the picture
// unchanged and `reason` saying why, when the crop leaves nothing of it or the memory runs out.
bool CropPicture(CRaster& picture, const CropSpec& crop, std::string& reason);
