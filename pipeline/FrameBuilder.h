#pragma once

#include <string>

#include "frames/FrameList.h"
#include "imaging/Raster.h"
#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"

// The type key of a file name: its last three characters (the whole name when shorter), lower-cased.
std::string TypeKeyOf(const std::string& fileName);

// Decodes the entry's picture, expands it to 24 bits and cuts options.shape.crop out of it: the
// source picture both roads fit to the output size. On failure `reason` says why and `picture` holds
// no pixels; cropLeftNothing, when given, says whether the crop was what left nothing.
bool LoadSourcePicture(const ImageEntry& entry, const MakeOptions& options, CRaster& picture, std::string& reason,
                       bool* cropLeftNothing = nullptr);

// Expands a decoded picture (a file's or a clip's frame) to 24 bits and cuts options.shape.crop out
// of it, as LoadSourcePicture does after its decode.
bool CropSourcePicture(CRaster& picture, const MakeOptions& options, std::string& reason,
                       bool* cropLeftNothing = nullptr);

// The first half of BuildFrame: the source picture (LoadSourcePicture) brought to the output size
// as options.fit says, before any palette. On failure `reason` says why and `frame` is empty.
bool LoadFittedPicture(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame, std::string& reason,
                       const MakeOptions& options = {}, bool* cropLeftNothing = nullptr);

// Runs one entry through the frame road: the fitted picture (LoadFittedPicture) with its own
// octree palette, mapped with error diffusion; the result is an 8-bit frame with 256 palette
// entries and the entry's own display time (else the common one) as its delay. On failure
// `reason` says why the entry's file gave no frame, and `frame` holds no pixels.
bool BuildFrame(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame, std::string& reason,
                const MakeOptions& options = {}, bool* cropLeftNothing = nullptr);

// A picture that comes from elsewhere (a clip's frame) expanded to 24 bits, cropped and brought to
// the output size as options.fit says, as LoadFittedPicture does after its decode. On failure
// `reason` says why and `frame` is empty.
bool FitPicture(CRaster& frame, const AnimationSettings& settings, std::string& reason, const MakeOptions& options = {});

// The frame road after the decode, for a picture that comes from elsewhere (a clip's frame): the
// same fit, palette and mapping as BuildFrame; the delay is the caller's.
bool BuildFrameFromPicture(CRaster& frame, const AnimationSettings& settings, std::string& reason,
                           const MakeOptions& options = {});

// The decoded size of the entry's picture (a clip's: its displayed size), for an output size that follows the first frame.
bool ReadPictureSize(const ImageEntry& entry, int& width, int& height, std::string& reason);
