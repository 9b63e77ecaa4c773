#pragma once

#include <cstdint>
#include <string>

#include "imaging/Raster.h"

class CByteStream;
class CLzwEncoder;

// Writes an ordered array of palette images as one GIF89a file. The writer's own disposalMethod
// (a CRaster field) is written for every frame unless perFrameDisposal asks for each frame's own.
class CRasterGIF : public CRaster {
public:
    CRasterGIF() : CRaster(kFormatGif) {}

    // Times the animation is played; 0 plays it endlessly, 1 writes no loop block.
    int32_t loopCount = 0;
    // Written as a comment extension when not empty; at most 255 bytes of it are used.
    std::string commentText;

    // Writes the signature, the logical screen and global colour table from frames[0], the loop
    // block, and per frame a graphic control extension and an image block, then the trailer.
    // Frames after the first carry a local colour table when localColourTables is set. Returns
    // false with lastError set when it refuses the frames (nothing is written then) or when the
    // stream failed to take the file.
    bool Encode(CByteStream* stream, CRaster* const* frames, int count, bool localColourTables,
                bool perFrameDisposal);

private:
    bool CheckFrames(CByteStream* stream, CRaster* const* frames, int count);
    void WriteScreenBlock(const CRaster& frame);
    void WriteLoopBlock();
    void WriteControlBlock(const CRaster& frame, bool perFrameDisposal);
    void WriteCommentBlock();
    void WriteImageBlock(const CRaster& frame, bool localColourTable, CLzwEncoder& encoder);
    void WriteColourTable(const CRaster& frame);
    void WriteWord(uint32_t value);
    void PutByte(uint8_t byte);
    void PutBytes(const void* bytes, size_t length);

    CByteStream* output = nullptr;
    bool writeFailed = false;
};
