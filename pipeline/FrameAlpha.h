#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frames/FrameList.h"
#include "imaging/Raster.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"

// One byte a pixel, top row first: 0 transparent, 255 opaque.
using OpacityPlane = std::vector<uint8_t>;

// LoadFittedPicture with the picture's opacity beside it: a PNG's alpha, or a GIF's transparent
// index (alpha 0 where it stands). Both are cropped and fitted alike; padding that options.fit
// adds is transparent. `opacity` is left empty when the file has no transparency (or one that
// does not match its colours), and the picture is then exactly LoadFittedPicture's.
bool LoadFittedPictureWithOpacity(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                                  CRaster& frame, OpacityPlane& opacity, std::string& reason,
                                  bool* cropLeftNothing = nullptr);

// Whether a GIF made with `options` looks at its pictures' opacity at all.
bool GifUsesOpacity(const MakeOptions& options);

// Brings a fitted 24-bit picture and its opacity to what a GIF can show: with
// options.blendBackground, partly transparent pixels are blended over options.background (all of
// them, or with options.transparent those at least half opaque); with options.transparent,
// `clear` marks the pixels under half opacity (one byte a pixel, top row first) and their colour
// is taken from a visible neighbour so that it does not spend palette entries. `clear` stays empty
// when no pixel is clear.
void FlattenOpacityForGif(CRaster& frame, const OpacityPlane& opacity, const MakeOptions& options,
                          std::vector<uint8_t>& clear);

// BuildFrame for a GIF that uses opacity: the flattened picture with its own palette, index 255
// transparent where a pixel is clear. A frame with no clear pixel takes BuildFrame's palette step.
bool BuildFrameWithOpacity(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame,
                           std::string& reason, const MakeOptions& options, bool* cropLeftNothing = nullptr);
