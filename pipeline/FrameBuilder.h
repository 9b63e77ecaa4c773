#pragma once

#include <string>

#include "frames/FrameList.h"
#include "imaging/Raster.h"
#include "pipeline/AnimationSettings.h"

// The type key of a file name: its last three characters (the whole name when shorter), lower-cased.
std::string TypeKeyOf(const std::string& fileName);

// Runs one entry through the frame road: decode by its type key, expand to 24 bits, resample to the
// output size, build its own octree palette and map it with error diffusion; the result is an
// 8-bit frame with 256 palette entries and the display time as its delay. On failure `error`
// names the file and the reason, and `frame` holds no pixels.
bool BuildFrame(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame, std::string& error);
