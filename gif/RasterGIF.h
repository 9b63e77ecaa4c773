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
    // Where the last WriteFrameBlocks put the frame's graphic control extension, counted from the
    // stream's position at that call; a writer that merges frames later changes the delay there.
    int64_t controlBlockOffset = 0;

    // Writes the signature, the logical screen and global colour table from frames[0], the loop
    // block, and per frame a graphic control extension and an image block, then the trailer.
    // Frames after the first carry a local colour table when localColourTables is set. Returns
    // false with lastError set when it refuses the frames (nothing is written then) or when the
    // stream failed to take the file.
    bool Encode(CByteStream* stream, CRaster* const* frames, int count, bool localColourTables,
                bool perFrameDisposal);

    // The same file written one frame at a time, for builders that finish frames one after another
    // (or on several threads, each frame into a buffer of its own). Writing frame 0 and then
    // frames 1 .. n-1 in order, then the trailer, gives exactly the bytes of Encode. Frame 0's
    // blocks begin with the screen block and the loop block. The frame is checked as Encode
    // checks every frame; false with lastError set on refusal or write failure.
    bool WriteFrameBlocks(CByteStream* stream, const CRaster& frame, int index, bool localColourTables,
                          bool perFrameDisposal, CLzwEncoder& encoder);
    bool WriteTrailer(CByteStream* stream);

private:
    bool CheckFrames(CByteStream* stream, CRaster* const* frames, int count);
    void WriteScreenBlock(const CRaster& frame);
    void WriteLoopBlock();
    void WriteControlBlock(const CRaster& frame, bool perFrameDisposal);
    void WriteCommentBlock();
    void WriteImageBlock(const CRaster& frame, bool localColourTable, CLzwEncoder& encoder);
    void WriteColourTable(const CRaster& frame);
    void WriteWord(uint32_t value);
    bool ReportWriteFailure(CByteStream& stream, bool encoderFailed);
    void PutByte(uint8_t byte);
    void PutBytes(const void* bytes, size_t length);

    CByteStream* output = nullptr;
    bool writeFailed = false;
};
