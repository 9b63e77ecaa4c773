#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The opacity of each pixel of a picture file, top row first, one byte a pixel (0 transparent,
// 255 opaque). The colour decoders drop alpha, as the GIF roads want; formats that keep
// transparency read a PNG's (alpha channel or tRNS) or a TIFF's (alpha extra sample) here, beside
// the colours. A GIF's transparent index reaches the decoded picture itself.
struct AlphaPlane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha;
    // A TIFF's colour decoder hands over the colours with the alpha multiplied in (black where
    // transparent), so a TIFF's plane brings the colours themselves: blue, green, red, top row
    // first. Empty for a PNG, whose decoder keeps the stored colours.
    std::vector<uint8_t> straightBgr;
};

// True when the file is a PNG whose pixels can be less than opaque, a GIF whose first picture
// has a transparent index, or a TIFF whose first picture has an alpha extra sample (associated or
// unassociated). Reads only what comes before the image data.
bool FileHasAlpha(const std::string& path);

// Reads the alpha of a PNG or TIFF with transparency (a TIFF's first picture, with its colours).
// False, with `reason`, when the file has none or cannot be read; `plane` is then empty.
bool ReadAlphaPlane(const std::string& path, AlphaPlane& plane, std::string& reason);
