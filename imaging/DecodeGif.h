#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CByteStream;
class CRaster;

// The composed frames of one decode with decodeAllFrames may hold at most this many bytes of
// pixel blocks together; a file that needs more is refused.
inline constexpr uint64_t kGifDecodedFramesMaxMemory = uint64_t(1) << 30;

// DecodeGif (imaging/Decoders.h) with another ceiling for the decodedFrames memory.
bool DecodeGif(CByteStream& stream, CRaster& image, uint64_t decodedFramesMaxMemory);

// Receives each composed frame as soon as it is drawn, with its number from 0. The frame image is
// the decoder's and is overwritten by the next frame: the callback copies what it keeps or takes
// the pixels over (TakeOver), and the decoder then makes new ones. Its frameCount holds the
// frames met so far. Returning false stops the decode.
using GifFrameCallback = std::function<bool(CRaster& frame, int index)>;

// Whether a first frame is handed over before a second one is met. Leave: the first frame waits
// for the second, so a file of one frame (or one that fails before its second frame) hands over
// none and never has its whole screen filled, for callers that only want frames of animations.
enum class GifLoneFrame { HandOver, Leave };

// Decodes the GIF at the stream's position frame by frame, composing each frame as DecodeGif
// with decodeAllFrames does, but holding only the canvas and the frame being handed over, whatever
// the frame count. True once the whole file is read; false with `error` set when the data is not
// a GIF or is damaged, or when the callback stopped the decode (the frames handed over before
// stay handed over). frameCount receives the number of frames found, on success the number
// handed over (but for a lone frame left out).
bool DecodeGifFrames(CByteStream& stream, const GifFrameCallback& onFrame, int& frameCount, std::string& error,
                     GifLoneFrame loneFrame = GifLoneFrame::HandOver);
