/*
 * Writes multi-frame GIF89a files from palettised CRaster frames through a CByteStream. Encode
 * validates every frame up front, then calls WriteFrameBlocks for each frame with one shared
 * CLzwEncoder, and finally WriteTrailer. Each write step points `output` at the stream and clears
 * `writeFailed`; PutByte and PutBytes only record a failure and carry on, so a step always emits
 * its blocks in full and ReportWriteFailure afterwards turns the flag, the encoder's failure or
 * the stream's error into lastError. The first frame carries the screen descriptor, global table,
 * loop and comment blocks; later frames carry only their control and image blocks.
 */
#include "gif/RasterGIF.h"

#include <algorithm>
#include <new>

#include "imaging/ByteStream.h"
#include "gif/LzwEncoder.h"

namespace {

constexpr int kMaxGifDimension = 65535;  // image sizes are 16-bit fields
constexpr size_t kMaxCommentLength = 255;

}  // namespace

// Refusals come before any output: a null stream or frame list, a non-positive count, a null or
// pixel-less frame, or a frame with ColoursUsed 0.
bool CRasterGIF::CheckFrames(CByteStream* stream, CRaster* const* frames, int count)
{
    if (stream == nullptr) {
        SetLastError("invalid file pointer");
        return false;
    }
    if (frames == nullptr || count <= 0 || frames[0] == nullptr) {
        SetLastError("multipage GIF, no images!");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const CRaster* frame = frames[i];
        if (frame == nullptr) {
            SetLastError("Bad image pointer");
            return false;
        }
        if (!frame->HasPixels()) {
            SetLastError("Empty image");
            return false;
        }
        if (frame->ColoursUsed() == 0) {
            SetLastError("CRasterGIF::Encode cannot create animated GIFs with a true color frame. Use DecreaseBpp before");
            return false;
        }
        // A size cut to 16 bits would no longer match the pixel data that follows it.
        if (frame->Width() > kMaxGifDimension || frame->Height() > kMaxGifDimension) {
            SetLastError("CRasterGIF::Encode cannot write a frame wider or taller than 65535 pixels");
            return false;
        }
    }
    return true;
}

bool CRasterGIF::Encode(CByteStream* stream, CRaster* const* frames, int count, bool localColourTables,
                        bool perFrameDisposal)
{
    if (!CheckFrames(stream, frames, count))
        return false;
    try {
        // The tables are shared by all frames; allocating them before the first byte keeps a
        // refusal for lack of memory free of output.
        CLzwEncoder encoder;
        // Frames are written in order; the first failing frame stops the run without a trailer,
        // and the bytes already written stay in the stream.
        for (int i = 0; i < count; ++i) {
            if (!WriteFrameBlocks(stream, *frames[i], i, localColourTables, perFrameDisposal, encoder))
                return false;
        }
    } catch (const std::bad_alloc&) {
        SetLastError("CRasterGIF::Encode can't allocate memory");
        return false;
    }
    // Reached only when every frame was written.
    return WriteTrailer(stream);
}

bool CRasterGIF::WriteFrameBlocks(CByteStream* stream, const CRaster& frame, int index, bool localColourTables,
                                  bool perFrameDisposal, CLzwEncoder& encoder)
{
    // Checks the frame again on its own, so a call outside Encode meets the same refusals.
    CRaster* const single[] = {const_cast<CRaster*>(&frame)};
    if (!CheckFrames(stream, single, 1))
        return false;
    output = stream;
    writeFailed = false;
    // Start of this call's bytes; controlBlockOffset is measured from it.
    const int64_t start = stream->Tell();
    // The first frame always uses the global table that WriteScreenBlock writes, whatever
    // localColourTables says.
    if (index == 0) {
        WriteScreenBlock(frame);
        if (loopCount != 1)
            WriteLoopBlock();
        // Offset of the graphic control extension within this call's bytes: after the screen block
        // and any loop block for the first frame, 0 for later frames.
        controlBlockOffset = stream->Tell() - start;
        WriteControlBlock(frame, perFrameDisposal);
        if (!commentText.empty())
            WriteCommentBlock();
        WriteImageBlock(frame, false, encoder);
    } else {
        controlBlockOffset = 0;
        WriteControlBlock(frame, perFrameDisposal);
        WriteImageBlock(frame, localColourTables, encoder);
    }
    // output is only meant to point at the stream during the call.
    output = nullptr;
    // ReportWriteFailure answers true on failure, hence the negation.
    return !ReportWriteFailure(*stream, encoder.WriteFailed());
}

bool CRasterGIF::WriteTrailer(CByteStream* stream)
{
    if (stream == nullptr) {
        SetLastError("invalid file pointer");
        return false;
    }
    output = stream;
    writeFailed = false;
    PutByte(0x3B);  // trailer
    // A full disk often shows only when the buffered bytes are pushed out.
    if (!writeFailed && !stream->Flush())
        writeFailed = true;
    output = nullptr;
    return !ReportWriteFailure(*stream, false);
}

// Sets lastError as well; a lost byte is reported in preference to the stream's error flag.
bool CRasterGIF::ReportWriteFailure(CByteStream& stream, bool encoderFailed)
{
    if (writeFailed || encoderFailed) {
        SetLastError("GIF write failed: the stream did not take all bytes");
        return true;
    }
    if (stream.Error()) {
        SetLastError("GIF write failed: the stream reported an error");
        return true;
    }
    return false;
}

void CRasterGIF::PutByte(uint8_t byte)
{
    // A failed byte only sets writeFailed; writing goes on, and the failure is reported once when
    // the step ends.
    if (!output->PutC(byte))
        writeFailed = true;
}

void CRasterGIF::PutBytes(const void* bytes, size_t length)
{
    if (length != 0 && output->Write(bytes, 1, length) != length)
        writeFailed = true;
}

void CRasterGIF::WriteWord(uint32_t value)
{
    PutByte(static_cast<uint8_t>(value & 0xFF));
    PutByte(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void CRasterGIF::WriteColourTable(const CRaster& frame)
{
    const RGBQuad* palette = frame.Palette();
    const uint32_t colours = frame.ColoursUsed();
    uint8_t table[3 * 256];
    uint32_t written = 0;
    // Copies the palette into a 768-byte buffer in batches of at most 256 entries, one write per
    // batch; exactly ColoursUsed entries are written.
    while (written < colours) {
        const uint32_t batch = std::min<uint32_t>(colours - written, 256);
        for (uint32_t i = 0; i < batch; ++i) {
            const RGBQuad& entry = palette[written + i];
            table[3 * i] = entry.red;
            table[3 * i + 1] = entry.green;
            table[3 * i + 2] = entry.blue;
        }
        PutBytes(table, 3 * batch);
        written += batch;
    }
}

// Header and Logical Screen Descriptor, followed by the Global Color Table.
void CRasterGIF::WriteScreenBlock(const CRaster& frame)
{
    const int bits = frame.BitsPerPixel();
    PutBytes("GIF89a", 6);
    WriteWord(static_cast<uint32_t>(frame.Width()));
    WriteWord(static_cast<uint32_t>(frame.Height()));
    // Global table flag, colour resolution and table size all derive from the frame's depth.
    PutByte(static_cast<uint8_t>((((bits - 1) | 0xFC) * 32) | (bits - 1)));
    PutByte(0);  // background colour index
    PutByte(0);  // pixel aspect ratio
    WriteColourTable(frame);
}

// Application Extension "NETSCAPE2.0" carrying the repeat count.
void CRasterGIF::WriteLoopBlock()
{
    PutByte(0x21);
    PutByte(0xFF);
    PutByte(0x0B);
    PutBytes("NETSCAPE2.0", 11);
    PutByte(0x03);
    PutByte(0x01);
    // loopCount 0 or less writes 0, which loops endlessly; loopCount 3 writes 2 repeats. The
    // caller skips this block when loopCount is 1.
    WriteWord(static_cast<uint32_t>(std::max<int32_t>(0, loopCount - 1)));
    PutByte(0x00);
}

// Graphic Control Extension.
void CRasterGIF::WriteControlBlock(const CRaster& frame, bool perFrameDisposal)
{
    // With perFrameDisposal off, every frame takes the writer's own disposalMethod.
    const uint8_t disposal = perFrameDisposal ? frame.disposalMethod : disposalMethod;
    const uint8_t transparencyFlag = frame.transparentIndex != -1 ? 1 : 0;
    PutByte(0x21);
    PutByte(0xF9);
    PutByte(0x04);
    // Only the low three bits of disposal are kept, shifted into bits 2-4 of the packed byte.
    PutByte(static_cast<uint8_t>(((disposal & 0x07) << 2) | transparencyFlag));
    WriteWord(static_cast<uint32_t>(frame.frameDelay));
    // A transparentIndex of -1 writes 0xFF here, which the cleared transparency flag leaves
    // unused.
    PutByte(static_cast<uint8_t>(frame.transparentIndex & 0xFF));
    PutByte(0x00);
}

// Comment Extension in a single sub-block.
void CRasterGIF::WriteCommentBlock()
{
    // The length field is one byte, so text past 255 characters is cut to fit the single
    // sub-block.
    const size_t length = std::min(commentText.size(), kMaxCommentLength);
    PutByte(0x21);
    PutByte(0xFE);
    PutByte(static_cast<uint8_t>(length));
    PutBytes(commentText.data(), length);
    PutByte(0x00);
}

// Image Descriptor, optional Local Color Table, then the LZW-coded Table Based Image Data.
void CRasterGIF::WriteImageBlock(const CRaster& frame, bool localColourTable, CLzwEncoder& encoder)
{
    const int bits = frame.BitsPerPixel();
    PutByte(0x2C);
    WriteWord(static_cast<uint32_t>(frame.offsetX));
    WriteWord(static_cast<uint32_t>(frame.offsetY));
    WriteWord(static_cast<uint32_t>(frame.Width()));
    WriteWord(static_cast<uint32_t>(frame.Height()));
    // A local table field of bits - 1 announces 2^bits entries, as in the global table.
    PutByte(localColourTable ? static_cast<uint8_t>(0x80 | (bits - 1)) : 0x00);
    if (localColourTable)
        WriteColourTable(frame);
    // A minimum code size of 1 is not allowed: 1-bit frames are coded with 2.
    const int minimumCodeSize = std::max(bits, 2);
    PutByte(static_cast<uint8_t>(minimumCodeSize));
    // Codes start one bit wider than the minimum code size, leaving room for the clear and end
    // codes; 2-bit data starts with 3-bit codes.
    encoder.CompressFrame(frame, minimumCodeSize + 1, *output);
    // Ends the image data after whatever sub-blocks the encoder wrote.
    PutByte(0x00);  // block terminator
}
