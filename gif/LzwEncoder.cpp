#include "gif/LzwEncoder.h"

#include <algorithm>
#include <cstring>

#include "gif/ByteStream.h"
#include "imaging/Raster.h"

namespace {

constexpr int kMaxCodes = 4096;        // 12-bit codes
constexpr int kMaxCodeWidth = 12;
constexpr size_t kBlockCapacity = 254; // data bytes per sub-block
constexpr uint32_t kGenerationStep = 1u << 20;
constexpr uint32_t kLastGenerationBase = 4095u << 20;
// Bytes are collected for this many whole sub-blocks before they go out; a code adds at most two
// bytes, and each one is packed by an eight-byte store, hence the spare room.
constexpr size_t kPackedBlocks = 32;
constexpr size_t kPackedCapacity = kPackedBlocks * kBlockCapacity + 16;

// The palette index at column x of a row; Bits is the frame's depth, fixed at compile time.
template <int Bits>
inline int PixelAt(const uint8_t* row, int x)
{
    if constexpr (Bits == 8)
        return row[x];
    else if constexpr (Bits == 4)
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    else
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

}  // namespace

CLzwEncoder::CLzwEncoder()
    : slots(new uint64_t[kHashSize]()),
      packed(new uint8_t[kPackedCapacity]())
{
    ClearHashTable();
}

void CLzwEncoder::ClearHashTable()
{
    // Only after 4095 generations are the slots really refilled, with 0, below every base.
    if (generationBase == 0 || generationBase == kLastGenerationBase) {
        std::fill_n(slots.get(), kHashSize, uint64_t(0));
        generationBase = kGenerationStep;
    } else {
        generationBase += kGenerationStep;
    }
}

inline void CLzwEncoder::EmitCode(int code)
{
    // Bits above pendingBits are always 0, so the code is simply ORed in; the little-endian
    // eight-byte store writes the whole bytes (and some not yet whole, rewritten later).
    accumulator |= static_cast<uint64_t>(static_cast<uint32_t>(code)) << pendingBits;
    pendingBits += codeWidth;
    std::memcpy(packedEnd, &accumulator, sizeof accumulator);
    const int whole = pendingBits >> 3;
    packedEnd += whole;
    accumulator >>= 8 * whole;
    pendingBits &= 7;
    if (static_cast<size_t>(packedEnd - packed.get()) >= kPackedBlocks * kBlockCapacity)
        WriteBlocks(kPackedBlocks * kBlockCapacity);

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
}

// Writes the first `bytes` packed bytes as sub-blocks of 254 (the last may be shorter) and moves
// the rest to the front.
void CLzwEncoder::WriteBlocks(size_t bytes)
{
    uint8_t* const base = packed.get();
    for (size_t done = 0; done < bytes;) {
        const size_t count = std::min(kBlockCapacity, bytes - done);
        if (!stream->PutC(static_cast<uint8_t>(count)))
            writeFailed = true;
        if (stream->Write(base + done, 1, count) != count)
            writeFailed = true;
        done += count;
    }
    const size_t rest = static_cast<size_t>(packedEnd - base) - bytes;
    std::memmove(base, base + bytes, rest);
    packedEnd = base + rest;
}

void CLzwEncoder::FinishCodes()
{
    EmitCode(endCode);
    if (pendingBits > 0)
        *packedEnd++ = static_cast<uint8_t>(accumulator);
    accumulator = 0;
    pendingBits = 0;
    WriteBlocks(static_cast<size_t>(packedEnd - packed.get()));
    if (!stream->Flush())
        writeFailed = true;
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
    packedEnd = packed.get();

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
    const int width = frame.Width();
    const int height = frame.Height();
    uint64_t* const table = slots.get();

    ClearHashTable();
    EmitCode(clearCode);
    if (width <= 0 || height <= 0) {
        FinishCodes();
        return;
    }

    // GIF order: the top row of the picture (the last storage row) first, each left to right.
    int prefix = PixelAt<Bits>(frame.Row(height - 1), 0);
    int x = 1;
    for (int y = height - 1; y >= 0; --y, x = 0) {
        const uint8_t* const row = frame.Row(y);
        for (; x < width; ++x) {
            const int c = PixelAt<Bits>(row, x);
            const uint32_t base = generationBase;
            const uint32_t key = base + ((static_cast<uint32_t>(c) << 12) + static_cast<uint32_t>(prefix));
            int slot = (c << 4) ^ prefix;
            uint64_t entry = table[slot];
            uint32_t held = static_cast<uint32_t>(entry);
            if (held == key) {
                prefix = static_cast<int>(entry >> 32);
                continue;
            }
            if (held >= base) {
                const int step = slot == 0 ? 1 : kHashSize - slot;
                bool found = false;
                do {
                    slot -= step;
                    if (slot < 0)
                        slot += kHashSize;
                    entry = table[slot];
                    held = static_cast<uint32_t>(entry);
                    if (held == key) {
                        found = true;
                        break;
                    }
                    // Only keys above 0 continue the probe: a slot holding key 0 (pixel 0 after
                    // prefix 0) ends it as an empty slot does, and is taken over below.
                } while (held > base);
                if (found) {
                    prefix = static_cast<int>(entry >> 32);
                    continue;
                }
            }
            EmitCode(prefix);
            prefix = c;
            if (nextCode < kMaxCodes) {
                table[slot] = key | (static_cast<uint64_t>(nextCode++) << 32);
            } else {
                ClearHashTable();
                nextCode = static_cast<int16_t>(clearCode + 2);
                resetFlag = true;
                EmitCode(clearCode);
            }
        }
    }
    EmitCode(prefix);
    FinishCodes();
}
