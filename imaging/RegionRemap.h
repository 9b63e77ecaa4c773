#pragma once

#include <cstdint>

#include "imaging/PaletteLookup.h"
#include "imaging/RgbPicture.h"

// How a region is remapped onto a palette.
struct RemapRequest {
    const RgbPicture* target = nullptr;
    int left = 0, top = 0, width = 0, height = 0;  // the region of `target`
    const uint8_t* draw = nullptr;  // width * height flags; 0 marks a pixel left as it is shown
    uint8_t keptIndex = 0;          // the index written for pixels not drawn
    float ditherStrength = 0;       // 0: none, 1: full Floyd-Steinberg
    // Errors below this PerceivedDistance are not passed on: flat areas stay free of noise that
    // would cost bytes and move between frames.
    int quietError = 0;
};

// Remaps the region's drawn pixels with serpentine error diffusion, which neither takes error
// from nor gives it to pixels left as they are shown; writes width * height indices.
void RemapRegion(const RemapRequest& request, CPaletteLookup& lookup, const RgbColour* palette, uint8_t* indices);
