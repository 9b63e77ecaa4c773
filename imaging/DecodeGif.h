#pragma once

#include <cstdint>

class CByteStream;
class CRaster;

// The composed frames of one decode with decodeAllFrames may hold at most this many bytes of
// pixel blocks together; a file that needs more is refused.
inline constexpr uint64_t kGifDecodedFramesMaxMemory = uint64_t(1) << 30;

// DecodeGif (imaging/Decoders.h) with another ceiling for the decodedFrames memory.
bool DecodeGif(CByteStream& stream, CRaster& image, uint64_t decodedFramesMaxMemory);
