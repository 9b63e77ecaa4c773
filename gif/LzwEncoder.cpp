#include "gif/LzwEncoder.h"

#include <algorithm>

#include "gif/ByteStream.h"
#include "imaging/Raster.h"

namespace {

constexpr int kMaxCodes = 4096;        // 12-bit codes
constexpr int kMaxCodeWidth = 12;
constexpr int kBlockCapacity = 254;    // data bytes per sub-block
constexpr int kEndOfPixels = -1;

// Walks a frame in GIF order: the top row of the picture (the last storage row) first, each row
// left to right. Reads the rows in place; Bits is the frame's depth, so the unpacking is fixed
// at compile time.
template <int Bits>
class CPixelCursor {
public:
    explicit CPixelCursor(const CRaster& frame)
        : stride(frame.RowStride()),
          width(frame.Width()),
          remaining(static_cast<int64_t>(frame.Width()) * frame.Height())
    {
        if (remaining > 0)
            row = frame.Row(frame.Height() - 1);
    }

    int NextPixel()
    {
        if (remaining == 0)
            return kEndOfPixels;
        --remaining;
        int index;
        if constexpr (Bits == 8)
            index = row[column];
        else if constexpr (Bits == 4)
            index = (column & 1) ? (row[column >> 1] & 0x0F) : (row[column >> 1] >> 4);
        else
            index = (row[column >> 3] >> (7 - (column & 7))) & 1;
        if (++column == width) {
            column = 0;
            // Stepping below storage row 0 would leave the pixel block.
            if (remaining != 0)
                row -= stride;
        }
        return index;
    }

private:
    const uint8_t* row = nullptr;
    size_t stride;
    int width;
    int column = 0;
    int64_t remaining;
};

}  // namespace

CLzwEncoder::CLzwEncoder()
    : hashTable(new int32_t[kHashSize]), codeTable(new uint16_t[kHashSize]())
{
    ClearHashTable();
}

void CLzwEncoder::ClearHashTable()
{
    std::fill_n(hashTable.get(), kHashSize, -1);
}

inline void CLzwEncoder::EmitCode(int code)
{
    accumulator &= (1u << pendingBits) - 1u;
    if (pendingBits > 0)
        accumulator |= static_cast<uint32_t>(code) << pendingBits;
    else
        accumulator = static_cast<uint32_t>(code);
    pendingBits += codeWidth;
    while (pendingBits >= 8) {
        AppendByte(static_cast<uint8_t>(accumulator & 0xFF));
        accumulator >>= 8;
        pendingBits -= 8;
    }

    // The width grows only after the code is packed, so the decoder, one table entry behind
    // the encoder, reads the next code at the new width.
    if (nextCode > largestCode || resetFlag) {
        if (resetFlag) {
            codeWidth = initialWidth;
            largestCode = static_cast<int16_t>((1 << codeWidth) - 1);
            resetFlag = false;
        } else {
            ++codeWidth;
            // At 12 bits the largest code is 4096 itself, so the width stops growing there.
            largestCode = static_cast<int16_t>(codeWidth == kMaxCodeWidth ? kMaxCodes : (1 << codeWidth) - 1);
        }
    }

    if (code == endCode) {
        while (pendingBits > 0) {
            AppendByte(static_cast<uint8_t>(accumulator & 0xFF));
            accumulator >>= 8;
            pendingBits -= 8;
        }
        pendingBits = 0;
        FlushBlock();
        if (!stream->Flush())
            writeFailed = true;
    }
}

inline void CLzwEncoder::AppendByte(uint8_t byte)
{
    block[blockCount++] = byte;
    if (blockCount >= kBlockCapacity)
        FlushBlock();
}

void CLzwEncoder::FlushBlock()
{
    if (blockCount == 0)
        return;
    if (!stream->PutC(static_cast<uint8_t>(blockCount)))
        writeFailed = true;
    if (stream->Write(block, 1, static_cast<size_t>(blockCount)) != static_cast<size_t>(blockCount))
        writeFailed = true;
    blockCount = 0;
}

void CLzwEncoder::CompressFrame(const CRaster& frame, int width, CByteStream& output)
{
    stream = &output;
    initialWidth = width;
    codeWidth = width;
    largestCode = static_cast<int16_t>((1 << codeWidth) - 1);
    clearCode = 1 << (width - 1);
    endCode = clearCode + 1;
    nextCode = static_cast<int16_t>(clearCode + 2);
    resetFlag = false;
    accumulator = 0;
    pendingBits = 0;
    blockCount = 0;

    switch (frame.BitsPerPixel()) {
    case 1:
        CompressPixels<1>(frame);
        break;
    case 4:
        CompressPixels<4>(frame);
        break;
    default:
        CompressPixels<8>(frame);
        break;
    }
    stream = nullptr;
}

template <int Bits>
void CLzwEncoder::CompressPixels(const CRaster& frame)
{
    CPixelCursor<Bits> cursor(frame);
    int32_t* const hashes = hashTable.get();
    uint16_t* const codes = codeTable.get();

    int prefix = cursor.NextPixel();
    ClearHashTable();
    EmitCode(clearCode);
    if (prefix == kEndOfPixels) {
        EmitCode(endCode);
        return;
    }

    for (int c = cursor.NextPixel(); c != kEndOfPixels; c = cursor.NextPixel()) {
        const int32_t key = (static_cast<int32_t>(c) << 12) + prefix;
        int slot = (c << 4) ^ prefix;
        if (hashes[slot] == key) {
            prefix = codes[slot];
            continue;
        }
        if (hashes[slot] >= 0) {
            const int step = slot == 0 ? 1 : kHashSize - slot;
            bool found = false;
            do {
                slot -= step;
                if (slot < 0)
                    slot += kHashSize;
                if (hashes[slot] == key) {
                    found = true;
                    break;
                }
                // Only keys above 0 continue the probe: a slot holding key 0 (pixel 0 after
                // prefix 0) ends it as an empty slot does, and is taken over below.
            } while (hashes[slot] > 0);
            if (found) {
                prefix = codes[slot];
                continue;
            }
        }
        EmitCode(prefix);
        prefix = c;
        if (nextCode < kMaxCodes) {
            codes[slot] = static_cast<uint16_t>(nextCode++);
            hashes[slot] = key;
        } else {
            ClearHashTable();
            nextCode = static_cast<int16_t>(clearCode + 2);
            resetFlag = true;
            EmitCode(clearCode);
        }
    }
    EmitCode(prefix);
    EmitCode(endCode);
}

