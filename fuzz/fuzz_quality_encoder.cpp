// The quality road over pictures and options from the input. The GIF must be one giflib reads,
// whose frames, drawn one over the other (disposal "leave in place", transparent pixels left as
// shown), show at every moment the picture meant for that moment: exactly at level 100, within
// the level's tolerance (ExactColourTolerance) below it, for as long as every picture so far had
// at most 256 colours (more are reduced by a palette and dithered, with no bound per pixel). The
// frames' delays add up to the pictures' delays.
//
// Input: level, width, height, picture count, a colour mode; per picture a delay byte; then the
// pixels, either 3 bytes each or, in the few-colours mode, one byte each into a small palette
// given first (so that pictures repeat and overlap). Pixels past the input's end reuse its bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "fuzz/GifReading.h"
#include "gif/QualityEncoder.h"

namespace {

using fuzzcheck::Require;

struct InputReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Past the end the input starts over, so that a short input still fills its pictures.
    uint8_t Next()
    {
        if (size == 0)
            return 0;
        if (at >= size)
            at = 0;
        return data[at++];
    }
};

int DistinctColours(const RgbPicture& picture)
{
    std::set<std::tuple<int, int, int>> colours;
    for (const RgbColour& c : picture.pixels)
        colours.insert({c.r, c.g, c.b});
    return static_cast<int>(colours.size());
}

struct ShownFrame {
    std::vector<RgbColour> screen;
    long start = 0;  // hundredths of a second
};

// Every frame of the GIF as the screen shows it, with its start time; the total time in `end`.
std::vector<ShownFrame> ComposeWithGiflib(const std::vector<uint8_t>& file, int width, int height, long& end)
{
    fuzzgif::MemoryReader reader{file.data(), file.size(), 0};
    const fuzzgif::SlurpedGif gif = fuzzgif::Slurp(reader);
    Require(gif != nullptr, "giflib does not read the GIF");
    Require(gif->SWidth == width && gif->SHeight == height, "the screen is not the pictures' size");
    Require(gif->ImageCount >= 1, "the GIF has no frame");
    std::vector<RgbColour> screen(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<uint8_t> drawn(screen.size(), 0);
    std::vector<ShownFrame> frames;
    long time = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        Require(DGifSavedExtensionToGCB(gif.get(), i, &control) == GIF_OK, "a frame without a graphic control block");
        Require(control.DisposalMode == DISPOSAL_UNSPECIFIED || control.DisposalMode == DISPOSE_DO_NOT,
                "a frame is disposed of");
        const GifImageDesc& desc = image.ImageDesc;
        Require(desc.Left >= 0 && desc.Top >= 0 && desc.Width >= 1 && desc.Height >= 1 &&
                    desc.Left + desc.Width <= width && desc.Top + desc.Height <= height,
                "a frame lies outside the screen");
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        Require(map != nullptr, "a frame without a colour table");
        for (int y = 0; y < desc.Height; ++y) {
            for (int x = 0; x < desc.Width; ++x) {
                const int index = image.RasterBits[static_cast<size_t>(y) * desc.Width + x];
                if (index == control.TransparentColor)
                    continue;
                Require(index < map->ColorCount, "an index past the colour table");
                const size_t at = static_cast<size_t>(desc.Top + y) * width + desc.Left + x;
                const GifColorType& c = map->Colors[index];
                screen[at] = RgbColour{c.Red, c.Green, c.Blue};
                drawn[at] = 1;
            }
        }
        if (i == 0)
            Require(std::all_of(drawn.begin(), drawn.end(), [](uint8_t d) { return d != 0; }),
                    "the first frame leaves pixels undrawn");
        frames.push_back(ShownFrame{screen, time});
        time += control.DelayTime;
    }
    end = time;
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in{data, size};
    const int level = 1 + in.Next() % 100;
    const int width = 1 + in.Next() % 20;
    const int height = 1 + in.Next() % 20;
    const int count = 1 + in.Next() % 6;
    const uint8_t mode = in.Next();
    std::vector<int> delays;
    for (int i = 0; i < count; ++i) {
        const uint8_t d = in.Next();
        delays.push_back(d == 255 ? 65000 : 1 + d);  // now and then one that fills the delay field
    }
    std::vector<RgbColour> few;
    if ((mode & 1) != 0) {
        few.resize(1 + (mode >> 1) % 16);
        for (RgbColour& c : few)
            c = RgbColour{in.Next(), in.Next(), in.Next()};
    }
    std::vector<RgbPicture> pictures(static_cast<size_t>(count));
    for (RgbPicture& picture : pictures) {
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (RgbColour& c : picture.pixels)
            c = few.empty() ? RgbColour{in.Next(), in.Next(), in.Next()} : few[in.Next() % few.size()];
    }

    std::vector<uint8_t> gif;
    std::string error;
    Require(EncodeQualityAnimation(pictures, delays, level, gif, error), "the quality road refused good pictures");

    long end = 0;
    const std::vector<ShownFrame> frames = ComposeWithGiflib(gif, width, height, end);
    long total = 0;
    for (int d : delays)
        total += d;
    Require(end == total, "the frames' delays do not add up to the pictures'");

    // At the start of every frame and of every picture, what is shown must be that picture.
    const int tolerance = ExactColourTolerance(ParamsForLevel(level));
    long time = 0;
    bool bounded = true;
    size_t shown = 0;
    for (size_t p = 0; p < pictures.size(); ++p) {
        const long next = time + delays[p];
        bounded = bounded && DistinctColours(pictures[p]) <= 256;
        // The frames shown during this picture: the one on screen when it starts, and any that
        // start before the next picture.
        while (shown + 1 < frames.size() && frames[shown + 1].start <= time)
            ++shown;
        for (size_t f = shown; f < frames.size() && frames[f].start < next; ++f) {
            if (!bounded)
                break;
            for (size_t i = 0; i < frames[f].screen.size(); ++i) {
                const int distance = PerceivedDistance(frames[f].screen[i], pictures[p].pixels[i]);
                Require(distance <= tolerance, level == 100 ? "level 100 changed a colour"
                                                            : "a shown colour lies beyond the level's tolerance");
            }
        }
        time = next;
    }
    return 0;
}
