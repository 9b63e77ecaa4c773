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
    bool parallel = false;  // the bands of rows on the threads of the calling task arena
};

// Remaps the region's drawn pixels onto the palette's nearest entries with serpentine error
// diffusion, which neither takes error from nor gives it to pixels left as they are shown, and
// which starts afresh at each band of screen rows (RowBands.h); writes width * height indices.
// The same indices come out serial or parallel.
void RemapRegion(const RemapRequest& request, const RgbColour* palette, int paletteSize, uint8_t* indices);
