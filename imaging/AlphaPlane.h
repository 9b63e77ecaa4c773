#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The opacity of each pixel of a picture file, top row first, one byte a pixel (0 transparent,
// 255 opaque). The colour decoders drop alpha, as the GIF roads want; formats that keep
// transparency read a PNG's (alpha channel or tRNS) here, beside the colours. A GIF's transparent
// index reaches the decoded picture itself.
struct AlphaPlane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha;
};

// True when the file is a PNG whose pixels can be less than opaque, or a GIF whose first picture
// has a transparent index. Reads only what comes before the image data.
bool FileHasAlpha(const std::string& path);

// Reads the alpha of a PNG with transparency. False, with `reason`, when the file has none or
// cannot be read; `plane` is then empty.
bool ReadAlphaPlane(const std::string& path, AlphaPlane& plane, std::string& reason);
