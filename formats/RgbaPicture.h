#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A picture with straight (not premultiplied) alpha: red, green, blue, alpha per pixel, top row
// first, no row padding. The writers of formats that keep transparency take it.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    size_t PixelCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    const uint8_t* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4]; }
    // True when some pixel is less than fully opaque.
    bool HasTransparency() const;
};

// One frame of an animation and how long it stays on screen.
struct TimedPicture {
    RgbaPicture picture;
    int durationMs = 0;
};
