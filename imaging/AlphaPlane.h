#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The opacity of each pixel of a picture file, top row first, one byte a pixel (0 transparent,
// 255 opaque). The colour decoders drop alpha, as the GIF roads want; formats that keep
// transparency read it here, beside the colours. PNG (alpha channel or tRNS) is the source of
// transparency that the decoders' files carry.
struct AlphaPlane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha;
};

// True when the file is a PNG whose pixels can be less than opaque. Reads only the chunks before
// the image data.
bool FileHasAlpha(const std::string& path);

// Reads the alpha of a PNG with transparency. False, with `reason`, when the file has none or
// cannot be read; `plane` is then empty.
bool ReadAlphaPlane(const std::string& path, AlphaPlane& plane, std::string& reason);
