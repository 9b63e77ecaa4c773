// The LZW image data of the quality road, plain and lossy, over any indices, palette, wanted
// colours and tolerance. Whatever the input, the data must be LZW that giflib decodes to exactly
// the indices the encoder says it wrote, and each written index must be one the pixel may take:
// its own, one whose colour lies within the tolerance of the wanted colour, or the transparent
// index where what is shown lies within it. Plain encoding writes every index as given. An index
// past the code size is refused with a reason and nothing written.
//
// Input: code size, flags, tolerance (2 bytes), palette size, transparent index, the palette
// (3 bytes per entry), then per pixel an index byte and a byte that picks and shifts the wanted
// and the shown colour.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "fuzz/GifReading.h"
#include "gif/LossyLzw.h"

namespace {

using fuzzcheck::Require;

struct InputReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
    bool More() const { return at < size; }
};

RgbColour Shifted(RgbColour c, int shift)
{
    auto move = [shift](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + shift, 0, 255)); };
    return RgbColour{move(c.r), move(c.g), move(c.b)};
}

// The data wrapped as the one image of a GIF `count` pixels wide, decoded by giflib.
std::vector<uint8_t> DecodeWithGiflib(const std::vector<uint8_t>& data, size_t count)
{
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&file](size_t v) {
        file.push_back(static_cast<uint8_t>(v & 0xFF));
        file.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(count);
    word(1);
    file.insert(file.end(), {0, 0, 0});  // no global table
    file.push_back(0x2C);
    word(0);
    word(0);
    word(count);
    word(1);
    file.push_back(0);
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(0x3B);
    fuzzgif::MemoryReader reader{file.data(), file.size(), 0};
    const fuzzgif::SlurpedGif gif = fuzzgif::Slurp(reader);
    Require(gif != nullptr && gif->ImageCount == 1, "giflib does not read the LZW data");
    const SavedImage& image = gif->SavedImages[0];
    Require(image.ImageDesc.Width == static_cast<int>(count), "giflib read another width");
    return std::vector<uint8_t>(image.RasterBits, image.RasterBits + count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in{data, size};
    const int minCodeSize = 2 + in.Next() % 7;
    const int roots = 1 << minCodeSize;
    const uint8_t flags = in.Next();
    const bool lossyWanted = (flags & 1) != 0;
    const bool withShown = (flags & 2) != 0;
    const bool rawIndices = (flags & 4) != 0;  // may hold indices past the code size
    const int tolerance = ((in.Next() << 8) | in.Next()) * 9;
    const int paletteSize = 1 + in.Next() % roots;
    const int transparentIndex = (flags & 8) != 0 ? in.Next() % roots : -1;
    std::vector<RgbColour> palette(static_cast<size_t>(paletteSize));
    for (RgbColour& c : palette)
        c = RgbColour{in.Next(), in.Next(), in.Next()};

    std::vector<uint8_t> indices;
    std::vector<RgbColour> wanted;
    std::vector<RgbColour> shown;
    while (in.More() && indices.size() < 65535) {
        const uint8_t raw = in.Next();
        const uint8_t pick = in.Next();
        indices.push_back(rawIndices ? raw : static_cast<uint8_t>(raw % roots));
        const RgbColour base = palette[static_cast<size_t>((pick >> 4) % paletteSize)];
        wanted.push_back(Shifted(base, (pick & 0x0F) - 8));
        shown.push_back(Shifted(palette[static_cast<size_t>(raw % paletteSize)], (pick & 0x07) - 4));
    }
    const size_t count = indices.size();

    LossyLzwMatch lossy;
    lossy.palette = palette.data();
    lossy.paletteSize = paletteSize;
    lossy.wanted = wanted.data();
    lossy.shown = withShown ? shown.data() : nullptr;
    lossy.transparentIndex = transparentIndex;
    lossy.tolerance = tolerance;

    const std::vector<uint8_t> given = indices;
    std::vector<uint8_t> out = {0xAB};  // what the encoder appends to must stay
    CLzwImageEncoder encoder;
    const bool fits = std::all_of(given.begin(), given.end(), [roots](uint8_t i) { return i < roots; });
    const bool encoded =
        encoder.Encode(indices.data(), count, minCodeSize, lossyWanted && count > 0 ? &lossy : nullptr, out);
    Require(encoded == fits, "the encoder's answer does not follow the indices' fit");
    if (!encoded) {
        Require(!encoder.lastError.empty() && out.size() == 1 && indices == given, "a refusal without a reason, or with output");
        return 0;
    }
    Require(out[0] == 0xAB && out.size() > 3 && out[1] == minCodeSize, "the data does not follow what was there");
    if (count == 0)
        return 0;
    const std::vector<uint8_t> decoded = DecodeWithGiflib(std::vector<uint8_t>(out.begin() + 1, out.end()), count);
    Require(decoded == indices, "giflib decodes other indices than the encoder reports");
    for (size_t i = 0; i < count; ++i) {
        const int written = indices[i];
        if (written == given[i])
            continue;
        Require(lossyWanted, "plain encoding changed an index");
        if (written == transparentIndex) {
            Require(withShown && PerceivedDistance(shown[i], wanted[i]) <= tolerance,
                    "the transparent index stands for a pixel whose shown colour is too far");
        } else {
            Require(written < paletteSize && PerceivedDistance(palette[static_cast<size_t>(written)], wanted[i]) <= tolerance,
                    "a pixel took a colour beyond the tolerance");
        }
    }
    return 0;
}
