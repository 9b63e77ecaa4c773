#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/RgbPicture.h"

// What lets a code string go on past a pixel whose index differs: the pixel may take any index
// whose colour lies within `tolerance` (PerceivedDistance) of the colour it should show.
struct LossyLzwMatch {
    const RgbColour* palette = nullptr;  // paletteSize entries
    int paletteSize = 0;
    const RgbColour* wanted = nullptr;   // per pixel: the colour it should show
    // Per pixel: what lies beneath; the transparent index may stand for a pixel when this is close
    // enough to the wanted colour. May be null.
    const RgbColour* shown = nullptr;
    int transparentIndex = -1;           // -1: none
    int tolerance = 0;
    // Per pixel, non-zero where only the pixel's own index will do (a pixel that must stay
    // see-through, or one over a see-through screen, where the transparent index shows nothing).
    // May be null.
    const uint8_t* exact = nullptr;
    // Per pixel, when given: the tolerance there, in place of `tolerance`.
    const int* tolerances = nullptr;
    // Measure by LumaWeightedDistance (imaging/GreyActivity.h), which lets hue drift further than
    // brightness: for photographs, where SSIM and the eye follow brightness. Flat graphics keep
    // PerceivedDistance, which bounds every channel alike.
    bool weighsLuma = false;
};

class CodeTrie;

// Compresses palette indices as a GIF image's data. One encoder serves many images in turn and
// keeps its code table between them, so the table is allocated once.
class CLzwImageEncoder {
public:
    CLzwImageEncoder();
    ~CLzwImageEncoder();
    CLzwImageEncoder(const CLzwImageEncoder&) = delete;
    CLzwImageEncoder& operator=(const CLzwImageEncoder&) = delete;

    // Appends `count` indices (top row first) as the LZW minimum code size byte, the data
    // sub-blocks and the zero-length block that ends them. Codes are plain GIF LZW of up to 12
    // bits with a clear code whenever a full table stops paying, so every decoder reads them.
    // With `lossy`, a string goes on while the next pixel may take the index that continues it,
    // and `indices` is rewritten to the indices actually written, so the caller knows what will be
    // shown. False with lastError set when minCodeSize is not 2..8 or an index does not fit it;
    // nothing is appended then.
    bool Encode(uint8_t* indices, size_t count, int minCodeSize, const LossyLzwMatch* lossy, std::vector<uint8_t>& out);

    std::string lastError;

private:
    bool CheckInput(const uint8_t* indices, size_t count, int minCodeSize);

    std::unique_ptr<CodeTrie> trie;
};

// Per pixel of a width x height region of wanted colours, `tolerance` scaled by the pixel's
// activity (the largest grey step to its four neighbours): half of it where the steps stay under
// two levels, rising by a quarter every two levels to twice it at 12 levels and more.
void ActivityScaledTolerances(const std::vector<RgbColour>& wanted, int width, int height, int tolerance,
                              std::vector<int>& tolerances);

// The smallest LZW minimum code size (2..8) that holds indices 0..largestIndex.
int MinimumCodeSizeFor(int largestIndex);
