#pragma once

#include "imaging/Raster.h"

class CByteStream;

// The file decoders behind CRaster::Decode. Each reads the stream from its current position into
// `image`, an image without pixels that already carries the caller's per-image fields (so that
// frameIndex and decodeAllFrames reach the decoder). It checks its format's signature first and
// refuses at once when the bytes are not its own.
//
// On success the image holds 1, 4, 8 or 24 bits per pixel. On refusal the result is false, the
// image holds no pixels and lastError names the reason; the GIF and TIFF decoders also leave the
// number of frames they found in frameCount.
bool DecodeBmp(CByteStream& stream, CRaster& image);
bool DecodeJpeg(CByteStream& stream, CRaster& image);
bool DecodeGif(CByteStream& stream, CRaster& image);
bool DecodePng(CByteStream& stream, CRaster& image);
bool DecodeTiff(CByteStream& stream, CRaster& image);

// DecodePng takes ordinary RGB and RGBA files through its own fast road and all others through
// libpng; this is the libpng road alone, kept callable so that the two can be held side by side.
bool DecodePngWithLibpng(CByteStream& stream, CRaster& image);

// Loads `path` into `image` with the format type that the three-letter key names.
bool LoadByExtension(CRaster& image, const std::string& path, std::string_view key);
