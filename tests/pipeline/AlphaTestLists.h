#pragma once

// Lists of generated pictures with alpha on disk, for the tests of what a GIF made with
// transparency or the background blend shows and weighs.

#include <string>
#include <vector>

#include <png.h>

#include "frames/FrameList.h"
#include "support/TestSupport.h"

namespace alphatest {

// `count` RGBA PNG pictures: a colour ramp that shifts with the frame, seen through an opaque
// square that moves one pixel a frame, over a band at half opacity; everything else transparent.
// Every frame differs, and each has pixels at opacity 0, 128 and 255.
inline std::vector<ImageEntry> WriteAlphaList(const testsupport::TempFolder& folder, int count, int width, int height)
{
    std::vector<ImageEntry> entries;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int i = 0; i < count; ++i) {
        const int side = height / 2;
        const int left = i % (width - side);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
                p[0] = static_cast<uint8_t>((x * 255 / width + i * 5) & 0xFF);
                p[1] = static_cast<uint8_t>(y * 255 / height);
                p[2] = static_cast<uint8_t>(160 - i % 50);
                const bool square = x >= left && x < left + side && y >= height / 4 && y < height / 4 + side;
                p[3] = square ? 255 : y >= height * 3 / 4 ? 128 : 0;
            }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_RGBA;
        const std::string name = "a" + std::to_string(1000 + i) + ".png";
        png_image_write_to_file(&image, (folder / name).c_str(), 0, rgba.data(), 0, nullptr);
        ImageEntry entry{folder.Path().string() + "/", name};
        entry.displayTime = 3 + i % 7;
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace alphatest
