#pragma once

#include <string>

#include "frames/FrameList.h"
#include "imaging/Raster.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"

// The type key of a file name: its last three characters (the whole name when shorter), lower-cased.
std::string TypeKeyOf(const std::string& fileName);

// The first half of BuildFrame: the entry decoded, expanded to 24 bits and brought to the output
// size as options.fit says, before any palette. On failure `reason` says why and `frame` is empty.
bool LoadFittedPicture(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame, std::string& reason,
                       const MakeOptions& options = {});

// Runs one entry through the frame road: decode by its type key, expand to 24 bits, bring it to the
// output size as options.fit says (FrameFit.h), build its own octree palette and map it with error diffusion; the result is an
// 8-bit frame with 256 palette entries and the entry's own display time (else the common one) as
// its delay. On failure `reason` says why the entry's file gave no frame, and `frame` holds no
// pixels.
bool BuildFrame(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame, std::string& reason,
                const MakeOptions& options = {});

// The decoded size of the entry's picture, for an output size that follows the first frame.
bool ReadPictureSize(const ImageEntry& entry, int& width, int& height, std::string& reason);
