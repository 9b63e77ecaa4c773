#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif/FrameOptimiser.h"
#include "imaging/RgbPicture.h"

class CByteStream;

// The GIF89a blocks of the quality road. The global colour table is written last: the header
// reserves all 256 entries, the frames fill them as they come, and Finish seeks back to write them.
class CQualityGifWriter {
public:
    // The signature, the logical screen with a 256-entry global colour table left blank, and the
    // loop block: `plays` 0 loops endlessly, 1 writes no loop block, N >= 2 repeats N - 1 times.
    bool Begin(CByteStream& stream, int width, int height, int32_t plays = 0);

    // One frame as blocks in memory: the graphic control extension (disposal "leave in place",
    // `delay`, transparency when transparentIndex >= 0), the image descriptor at `rect`, the
    // local colour table when `localPalette` is given (padded to a power of two), and the image
    // data already compressed by EncodeLzwImageData.
    static void FrameBlocks(const ScreenRect& rect, int delay, int transparentIndex,
                            const std::vector<RgbColour>* localPalette, const std::vector<uint8_t>& imageData,
                            std::vector<uint8_t>& blocks, int disposal = kDisposalLeaveInPlace);
    // Changes the delay in blocks that FrameBlocks made.
    static void SetDelay(std::vector<uint8_t>& blocks, int delay);
    static constexpr int kMaxDelay = 65535;
    // Disposal methods of the graphic control extension.
    static constexpr int kDisposalLeaveInPlace = 1;
    static constexpr int kDisposalRestoreBackground = 2;

    bool WriteBlocks(CByteStream& stream, const std::vector<uint8_t>& blocks);

    // The trailer, then the global colour table into its place.
    bool Finish(CByteStream& stream, const std::vector<RgbColour>& globalPalette);

    // Set when a write returns false: the stream did not take the bytes or could not seek back.
    std::string lastError;

private:
    int64_t tableOffset = 0;
};
