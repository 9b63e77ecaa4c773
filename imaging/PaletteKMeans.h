#pragma once

#include <vector>

#include "imaging/RgbPicture.h"

// The quality road's palette: every distinct colour when the picture has few enough, otherwise
// boxes split where they lower the weighted variance most, refined by weighted k-means, both in
// the space PerceivedDistance measures, with the pixels of smooth areas weighing more.

// The distinct colours of the picture, in order of first appearance, when there are at most
// `limit` of them; false (and `colours` empty) when there are more.
bool CollectDistinctColours(const RgbPicture& picture, int limit, std::vector<RgbColour>& colours);

// A palette of at most maxColours (1..256) colours for the picture; fewer when the picture has
// fewer distinct colours (then exactly those). kMeansRounds of refinement after the split.
std::vector<RgbColour> BuildPalette(const RgbPicture& picture, int maxColours, int kMeansRounds = 3);

// The mean PerceivedDistance from each sampled pixel (every `step`-th) to its nearest palette entry.
double MeanPaletteError(const RgbPicture& picture, const std::vector<RgbColour>& palette, int step);
