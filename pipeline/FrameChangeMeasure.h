#pragma once

#include <vector>

#include "gif/QualityEncoder.h"
#include "imaging/RgbPicture.h"

// A cheap measure of what each frame of an animation costs on the quality road, for the size
// estimate: every frame is looked at, but on a coarse grid and without palettes or LZW, so that
// only a few frames need the encoder.

// Every step-th pixel of every step-th row of a frame, and whether the frame has so few colours
// that the encoder maps it exactly (which gives it the exact-colour tolerances).
struct ChangeGrid {
    int width = 0;
    int height = 0;
    std::vector<RgbColour> cells;
    bool exactColours = false;
};

// The grid step for frames of this size: about 32768 cells a frame, every pixel on small frames.
int ChangeGridStep(int width, int height);

ChangeGrid MakeChangeGrid(const RgbPicture& picture, int step, bool exactColours);

// The bits a cell of this frame's content takes, in proportion: the entropy of the steps in grey
// between neighbouring cells, counted in units of what the level's LZW tolerance lets pass.
double ContentBitsPerCell(const ChangeGrid& grid, const QualityLevelParams& params);

// For each frame after the first, in proportion to its bytes in the file: the cells the encoder's
// keep rule draws again over what the earlier frames of `frames` left (a cell is kept while it
// stays within the level's keep tolerance of the colour it was last drawn for), times the
// frame's bits per cell. Pixels that drift slowly are drawn again only every few frames, as in the
// file, which is what makes a frame deep in a slow pan cost more than one drawn over a fresh
// screen. result[0] is 0: the first frame is not measured.
std::vector<double> DrawCosts(const std::vector<const ChangeGrid*>& frames, const QualityLevelParams& params);

// Where `runs` runs of `runLength` consecutive frames start so that they fall where the cost is:
// run r holds the frame at which the running sum of `costs` passes (r + 1/2) / runs of the total,
// as its last frame. Runs start at frame 1 or later, do not overlap and end inside the animation;
// fewer come back when they do not fit. Nothing comes back when nothing costs.
std::vector<int> RunStartsByCost(const std::vector<double>& costs, int runs, int runLength);
