// One GIF file through the GIF decoder four ways: the first frame alone, frame by frame through
// DecodeGifFrames, every composed frame (decodeAllFrames, under the program's memory ceiling),
// and the last frame alone. They must agree on success, the frame count and every frame's pixels.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "imaging/ByteStream.h"
#include "imaging/DecodeGif.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"

namespace {

using fuzzcheck::Require;

bool Decode(const uint8_t* data, size_t size, CRaster& image, int frameIndex, bool allFrames)
{
    CMemoryStream stream(data, size);
    image.frameIndex = frameIndex;
    image.decodeAllFrames = allFrames;
    const bool accepted = DecodeGif(stream, image);
    fuzzcheck::CheckDecodeResult(image, accepted);
    return accepted;
}

uint32_t Digest(const CRaster& image)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < image.PixelBlockSize(); ++i)
        sum = sum * 31 + image.PixelBlock()[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CRaster first(kFormatGif);
    const bool firstDecoded = Decode(data, size, first, 0, false);

    std::vector<uint32_t> digests;
    int streamedCount = 0;
    std::string error;
    CMemoryStream stream(data, size);
    const bool streamed = DecodeGifFrames(
        stream,
        [&](CRaster& frame, int index) {
            fuzzcheck::CheckImage(frame);
            Require(index == static_cast<int>(digests.size()), "frames handed over out of order");
            digests.push_back(Digest(frame));
            return true;
        },
        streamedCount, error);
    Require(streamed == error.empty(), "frame by frame: an error text does not go with the result");
    // Frames after the first are only skipped when the first is decoded alone, so damage there
    // fails the frame-by-frame decode but not the other.
    if (!firstDecoded)
        Require(!streamed, "frame by frame accepts what the first frame alone refuses");
    if (!streamed)
        return 0;
    Require(streamedCount == first.frameCount && digests.size() == static_cast<size_t>(streamedCount),
            "frame by frame gives another frame count");
    Require(digests.front() == Digest(first), "the first frame differs between frame by frame and alone");

    CRaster all(kFormatGif);
    if (!Decode(data, size, all, 0, true)) {
        Require(all.lastError.find("once composed") != std::string::npos,
                "all frames refuses what frame by frame accepts, below the memory ceiling");
        return 0;
    }
    Require(all.frameCount == streamedCount && all.decodedFrames.size() == digests.size(),
            "all frames gives another frame count");
    for (size_t j = 0; j < digests.size(); ++j)
        Require(Digest(*all.decodedFrames[j]) == digests[j], "a frame differs between frame by frame and all frames");

    CRaster last(kFormatGif);
    Require(Decode(data, size, last, streamedCount - 1, false), "the last frame cannot be decoded alone");
    Require(Digest(last) == digests.back(), "the last frame differs between alone and frame by frame");
    return 0;
}
