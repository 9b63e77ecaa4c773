#include "gif/LzwEncoder.h"

#include <algorithm>
#include <cstring>

#include "imaging/ByteStream.h"
#include "imaging/Raster.h"

namespace {

constexpr int kMaxCodes = 4096;        // 12-bit codes
constexpr int kMaxCodeWidth = 12;
constexpr size_t kBlockCapacity = 254; // data bytes per sub-block
// Bytes are collected for this many whole sub-blocks before they go out. CompressPixels looks at
// the buffer once per run of up to kRunPixels pixels, so there is room for a run's codes after
// them: at most one per pixel and a few clear codes, of up to 12 bits each, and the eight-byte
// store that packs the last.
constexpr size_t kPackedBlocks = 32;
constexpr int kRunPixels = 4096;
constexpr size_t kPackedCapacity = kPackedBlocks * kBlockCapacity + 2 * kRunPixels + 64;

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
      dictionary(new uint32_t[kDictionarySize]()),
      runCodes(new uint16_t[kRunPixels]()),
      packed(new uint8_t[kPackedCapacity]())
{
}

inline void CLzwEncoder::EmitCode(int code)
{
    const auto listed = static_cast<uint16_t>(code);
    PackCodes(&listed, 1);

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

// The first next code at which an ending string needs more than a packed code and a new entry:
// the width grows after its code (nextCode > largestCode), or the table is full.
inline int CLzwEncoder::CodeLimit() const
{
    return std::min(largestCode + 1, kMaxCodes);
}

inline uint32_t CLzwEncoder::DictionaryIndex(uint32_t key)
{
    return (key * 0x9E3779B1u) >> (32 - kDictionaryBits);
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

// A fresh, empty table: the dictionary is cleared, and the slots are laid out again only if a
// key 0 has to be placed away from slot 0 (see CompressPixels).
void CLzwEncoder::StartTable()
{
    std::fill_n(dictionary.get(), kDictionarySize, 0u);
    slotsInUse = false;
}

// Lays the slots out as the hashed table would hold the codes made so far, in the order they
// were made, each key put where its probe first finds an empty slot. No key 0 is among them, so
// no probe stops early.
void CLzwEncoder::LayOutSlots()
{
    uint32_t keyOfCode[kMaxCodes];
    for (uint32_t k = 0; k < kDictionarySize; ++k) {
        if (dictionary[k] != 0)
            keyOfCode[dictionary[k] & 0xfff] = dictionary[k] >> 12;
    }
    uint64_t* const table = slots.get();
    std::fill_n(table, kHashSize, uint64_t(0));
    for (int code = clearCode + 2; code < nextCode; ++code) {
        const uint32_t key = keyOfCode[code];
        int slot = static_cast<int>(((key >> 12) << 4) ^ (key & 0xfff));
        if (static_cast<uint32_t>(table[slot]) != 0) {
            const int step = slot == 0 ? 1 : kHashSize - slot;
            do {
                slot -= step;
                if (slot < 0)
                    slot += kHashSize;
            } while (static_cast<uint32_t>(table[slot]) != 0);
        }
        table[slot] = (key + 1) | (static_cast<uint64_t>(code) << 32);
    }
    slotsInUse = true;
}

// One pixel the way the hashed table works, probe by probe: used once a key 0 sits where it ends
// probes, until the next reset.
inline int CLzwEncoder::StepThroughSlots(int c, int prefix)
{
    uint64_t* const table = slots.get();
    const uint32_t stored = (static_cast<uint32_t>(c) << 12) + static_cast<uint32_t>(prefix) + 1;  // key + 1
    int slot = (c << 4) ^ prefix;
    uint64_t entry = table[slot];
    uint32_t held = static_cast<uint32_t>(entry);
    if (held != stored && held != 0) {
        const int step = slot == 0 ? 1 : kHashSize - slot;
        do {
            slot -= step;
            if (slot < 0)
                slot += kHashSize;
            entry = table[slot];
            held = static_cast<uint32_t>(entry);
            // Only keys above 0 (held above 1) continue the probe: a slot holding key 0 (pixel 0
            // after prefix 0) ends it as an empty slot does, and is taken over below.
        } while (held != stored && held > 1);
    }
    if (held == stored)
        return static_cast<int>(entry >> 32);
    EmitCode(prefix);
    if (nextCode < kMaxCodes) {
        table[slot] = stored | (static_cast<uint64_t>(nextCode++) << 32);
    } else {
        ResetTable();
    }
    return c;
}

// The string ends and the table is full: it starts again, and the decoder is told.
void CLzwEncoder::ResetTable()
{
    StartTable();
    nextCode = static_cast<int16_t>(clearCode + 2);
    resetFlag = true;
    EmitCode(clearCode);
}

// The hashed table (5003 slots, each key's probe stepping back from (pixel << 4) ^ prefix) finds
// a key exactly when it holds it, with one exception: a probe also ends at a slot holding key 0,
// and the new entry takes that slot. A probe from slot s visits 2s, 3s, ... (mod 5003), so it
// reaches slot 0 only after 5002 steps: a key 0 in slot 0 ends no probe. Key 0 goes elsewhere
// only when slot 0 already holds the one other kind of key whose probe starts there (pixel p
// after the string coded 16p).
//
// So until that happens, which is rare, the table is a plain dictionary, kept in a small hash
// of its own where a key is nearly always in its first slot, and where the slots would be does
// not matter. If a key 0 must go past slot 0, the slots are laid out from the dictionary's codes
// and the rest of the table's life goes probe by probe.
//
// In the dictionary's common step nothing branches on whether the string goes on or ends, which
// is as good as random from one pixel to the next: the code is always written to the run's list
// but counted only when the string ends, a found entry is written back over itself, and the next
// code is counted only when one is taken. What does branch is rare: a dictionary slot taken by
// another key, and a string that ends where the width must grow, the table is full, or the key
// is 0.
template <int Bits>
void CLzwEncoder::CompressPixels(const CRaster& frame)
{
    const int width = frame.Width();
    const int height = frame.Height();

    StartTable();
    EmitCode(clearCode);
    if (width <= 0 || height <= 0) {
        FinishCodes();
        return;
    }

    // The common step keeps the next code in a register and only lists the codes it ends strings
    // with; they are packed after the run, or before anything that packs codes of its own.
    uint32_t* const words = dictionary.get();
    uint16_t* const codes = runCodes.get();
    int listed = 0;
    int next = nextCode;
    int codeLimit = CodeLimit();
    const auto catchUp = [&] {
        PackCodes(codes, listed);
        listed = 0;
        nextCode = static_cast<int16_t>(next);
    };
    const auto resume = [&] {
        next = nextCode;
        codeLimit = CodeLimit();
    };

    // GIF order: the top row of the picture (the last storage row) first, each left to right.
    int prefix = PixelAt<Bits>(frame.Row(height - 1), 0);
    int x = 1;
    for (int y = height - 1; y >= 0; --y, x = 0) {
        const uint8_t* const row = frame.Row(y);
        while (x < width) {
            const int runEnd = std::min(width, x + kRunPixels);
            if (static_cast<size_t>(packedEnd - packed.get()) >= kPackedBlocks * kBlockCapacity)
                WriteBlocks((static_cast<size_t>(packedEnd - packed.get()) / kBlockCapacity) * kBlockCapacity);
            for (; x < runEnd; ++x) {
                const int c = PixelAt<Bits>(row, x);
                if (slotsInUse) [[unlikely]] {
                    catchUp();
                    prefix = StepThroughSlots(c, prefix);
                    resume();
                    continue;
                }
                // A word is key << 12 | code; codes start above the clear code, so 0 is empty.
                const uint32_t key = (static_cast<uint32_t>(c) << 12) | static_cast<uint32_t>(prefix);
                uint32_t at = DictionaryIndex(key);
                uint32_t word = words[at];
                // One test for "taken by another key": an empty word and the key's own are the
                // common cases, and which of the two it is must not be a branch.
                while ((static_cast<uint64_t>((word >> 12) ^ key) * word) != 0) [[unlikely]] {
                    at = (at + 1) & (kDictionarySize - 1);
                    word = words[at];
                }
                const uint32_t found = word != 0;
                if ((found ^ 1u) & ((next >= codeLimit) | (key == 0))) [[unlikely]] {
                    catchUp();
                    prefix = EndStringTheLongWay(c, prefix, key, at);
                    resume();
                    continue;
                }
                const uint32_t foundMask = 0u - found;
                const uint32_t added = (key << 12) | static_cast<uint32_t>(next);
                words[at] = added ^ ((added ^ word) & foundMask);
                codes[listed] = static_cast<uint16_t>(prefix);
                listed += static_cast<int>(found ^ 1u);
                next += static_cast<int>(found ^ 1u);
                prefix = c ^ ((c ^ static_cast<int>(word & 0xfff)) & static_cast<int>(foundMask));
            }
            catchUp();
        }
    }
    EmitCode(prefix);
    FinishCodes();
}

// Packs codes at the current width. Bits above pendingBits are always 0, so a code is simply ORed
// in; the little-endian eight-byte store writes the whole bytes (and some not yet whole, rewritten
// later).
void CLzwEncoder::PackCodes(const uint16_t* codes, int count)
{
    uint64_t bits = accumulator;
    int bitCount = pendingBits;
    uint8_t* to = packedEnd;
    const int width = codeWidth;
    for (int k = 0; k < count; ++k) {
        bits |= static_cast<uint64_t>(codes[k]) << bitCount;
        bitCount += width;
        std::memcpy(to, &bits, sizeof bits);
        const int whole = bitCount >> 3;
        to += whole;
        bits >>= 8 * whole;
        bitCount &= 7;
    }
    accumulator = bits;
    pendingBits = bitCount;
    packedEnd = to;
}

// Whether the table holds a key whose probe starts at slot 0, so that it holds that slot:
// pixel p after the string coded 16p, p > 0.
bool CLzwEncoder::SlotZeroTaken() const
{
    for (uint32_t pixel = 1; pixel < 256 && int(pixel << 4) < nextCode; ++pixel) {
        const uint32_t key = (pixel << 12) | (pixel << 4);
        for (uint32_t at = DictionaryIndex(key); dictionary[at] != 0; at = (at + 1) & (kDictionarySize - 1)) {
            if ((dictionary[at] >> 12) == key)
                return true;
        }
    }
    return false;
}

// A string ends where the common step cannot take it: the width grows after its code, the table
// is full, or its key is 0.
int CLzwEncoder::EndStringTheLongWay(int c, int prefix, uint32_t key, uint32_t at)
{
    if (key == 0 && SlotZeroTaken()) {
        LayOutSlots();
        return StepThroughSlots(c, prefix);
    }
    EmitCode(prefix);
    if (nextCode < kMaxCodes) {
        dictionary[at] = (key << 12) | static_cast<uint32_t>(nextCode);
        ++nextCode;
    } else {
        ResetTable();
    }
    return c;
}
