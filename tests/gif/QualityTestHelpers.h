#pragma once

// Shared by the quality road's tests: pictures made in code and the frames a viewer shows,
// composed from giflib's decoding with each frame's disposal and transparency.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gif/GifTestHelpers.h"
#include "imaging/RgbPicture.h"

namespace qualitytest {

// The picture shown after one frame, and how long.
struct ShownFrame {
    RgbPicture picture;
    int delay = 0;
};

// Composes every frame giflib decodes: the logical screen starts black, a frame's transparent
// pixels leave what lies beneath, and disposal 2 clears (3 restores) the frame's rectangle
// before the next one. Empty when giflib refuses the file.
inline std::vector<ShownFrame> ComposeWithGiflib(const std::vector<uint8_t>& bytes)
{
    std::vector<ShownFrame> shown;
    giftest::GifHandle gif = giftest::SlurpWithGiflib(bytes);
    if (!gif)
        return shown;
    RgbPicture screen;
    screen.width = gif->SWidth;
    screen.height = gif->SHeight;
    screen.pixels.assign(static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height), RgbColour{});
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif.get(), i, &control);
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const RgbPicture before = screen;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[static_cast<size_t>(y) * static_cast<size_t>(d.Width) + static_cast<size_t>(x)];
                const int sx = d.Left + x, sy = d.Top + y;
                if (index == control.TransparentColor || sx >= screen.width || sy >= screen.height || map == nullptr ||
                    index >= map->ColorCount)
                    continue;
                const GifColorType c = map->Colors[index];
                screen.pixels[static_cast<size_t>(sy) * static_cast<size_t>(screen.width) + static_cast<size_t>(sx)] =
                    RgbColour{c.Red, c.Green, c.Blue};
            }
        shown.push_back(ShownFrame{screen, control.DelayTime});
        if (control.DisposalMode == DISPOSE_BACKGROUND || control.DisposalMode == DISPOSE_PREVIOUS)
            for (int y = d.Top; y < std::min(d.Top + d.Height, screen.height); ++y)
                for (int x = d.Left; x < std::min(d.Left + d.Width, screen.width); ++x) {
                    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(x);
                    screen.pixels[at] = control.DisposalMode == DISPOSE_PREVIOUS ? before.pixels[at] : RgbColour{};
                }
    }
    return shown;
}

// One shown picture per hundredth of a second: frames merged by the encoder count as the
// frames they stand for, so they can be set beside the inputs' timeline.
inline std::vector<const RgbPicture*> Timeline(const std::vector<ShownFrame>& frames)
{
    std::vector<const RgbPicture*> line;
    for (const ShownFrame& frame : frames)
        for (int t = 0; t < frame.delay; ++t)
            line.push_back(&frame.picture);
    return line;
}

enum class Content { Noise, Shapes, Gradient, FewColours, Photo };

inline const char* ContentName(Content content)
{
    switch (content) {
    case Content::Noise: return "noise";
    case Content::Shapes: return "moving shapes";
    case Content::Gradient: return "gradient";
    case Content::FewColours: return "few colours";
    case Content::Photo: return "photograph";
    }
    return "?";
}

// Frame `index` of a small animation of the given content.
inline RgbPicture MakePicture(Content content, int width, int height, int index)
{
    RgbPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::mt19937 random(static_cast<unsigned>(index * 7919 + 17));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            RgbColour c;
            switch (content) {
            case Content::Noise:
                c = RgbColour{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
                break;
            case Content::Shapes: {
                // A flat background, a square moving right and a disc growing, each with a soft edge.
                const bool inSquare = x >= 4 + 3 * index && x < 20 + 3 * index && y >= 6 && y < 22;
                const double r = std::hypot(x - 0.7 * width, y - 0.5 * height);
                c = RgbColour{40, 60, 90};
                if (inSquare)
                    c = RgbColour{230, 200, 30};
                if (r < 6 + index)
                    c = RgbColour{static_cast<uint8_t>(150 + 10 * index), 40, static_cast<uint8_t>(200 - 4 * x)};
                break;
            }
            case Content::Gradient:
                c = RgbColour{static_cast<uint8_t>(x * 255 / std::max(1, width - 1)), static_cast<uint8_t>((y * 255 / std::max(1, height - 1) + index * 8) & 0xFF),
                              static_cast<uint8_t>((x + y) * 2)};
                break;
            case Content::FewColours:
                c = RgbColour{static_cast<uint8_t>(((x / 4 + index) % 6) * 50), static_cast<uint8_t>((y / 3 % 5) * 60), static_cast<uint8_t>(((x + y) / 5 % 3) * 120)};
                break;
            case Content::Photo: {
                // Soft light over smooth slopes with sensor grain, panned by a fraction of a pixel a
                // frame: thousands of colours, most pixels changed a little between frames.
                const double u = (x + 0.4 * index) / std::max(1, width), v = (y + 0.25 * index) / std::max(1, height);
                const double light = 0.5 + 0.5 * std::sin(6.0 * u + 2.0 * v) * std::cos(3.0 * v - u);
                auto channel = [&](double base, double slope) {
                    const double grain = static_cast<double>(random() % 9) - 4.0;
                    return static_cast<uint8_t>(std::clamp(base + slope * light + grain, 0.0, 255.0));
                };
                c = RgbColour{channel(30, 200 * (1 - 0.3 * v)), channel(50 + 60 * u, 140), channel(120 * v, 90 + 40 * u)};
                break;
            }
            }
            picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = c;
        }
    return picture;
}

inline double Psnr(const RgbPicture& a, const RgbPicture& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double dr = a.pixels[i].r - b.pixels[i].r, dg = a.pixels[i].g - b.pixels[i].g, db = a.pixels[i].b - b.pixels[i].b;
        sum += dr * dr + dg * dg + db * db;
    }
    const double mse = sum / (3.0 * static_cast<double>(a.pixels.size()));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline int WorstDistance(const RgbPicture& a, const RgbPicture& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, PerceivedDistance(a.pixels[i], b.pixels[i]));
    return worst;
}

}  // namespace qualitytest
