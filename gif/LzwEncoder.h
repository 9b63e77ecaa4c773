#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CByteStream;
class CRaster;

// The hashed LZW compressor of GIF image data: codes of up to 12 bits, packed least significant
// bit first into data sub-blocks of 254 bytes. One encoder serves every frame of a file, so its
// tables and buffers are allocated once (the constructor may throw std::bad_alloc) and only cleared
// between frames.
class CLzwEncoder {
public:
    static constexpr int kHashSize = 5003;  // a prime, larger than the 4096 codes

    CLzwEncoder();
    CLzwEncoder(const CLzwEncoder&) = delete;
    CLzwEncoder& operator=(const CLzwEncoder&) = delete;

    // Writes the frame's palette indices, top row of the picture first, as the data sub-blocks of
    // one image (without the code size byte before them and the zero-length block after them).
    // initialWidth is the LZW minimum code size + 1. Frames of 1, 4 or 8 bits per pixel.
    void CompressFrame(const CRaster& frame, int initialWidth, CByteStream& stream);

    // True once any write or flush of the stream came back short or failed.
    bool WriteFailed() const { return writeFailed; }

private:
    template <int Bits>
    void CompressPixels(const CRaster& frame);
    void StartTable();
    void ResetTable();
    void LayOutSlots();
    bool SlotZeroTaken() const;
    int StepThroughSlots(int c, int prefix);
    int EndStringTheLongWay(int c, int prefix, uint32_t key, uint32_t at);
    static uint32_t DictionaryIndex(uint32_t key);
    int CodeLimit() const;
    void PackCodes(const uint16_t* codes, int count);
    void EmitCode(int code);
    void FinishCodes();
    void WriteBlocks(size_t bytes);

    // The hashed table, laid out only when a key 0 must go past slot 0 (see CompressPixels). A
    // slot's low word holds key + 1, 0 when empty; the high word holds the key's code.
    std::unique_ptr<uint64_t[]> slots;
    bool slotsInUse = false;     // the slots hold the table, from a key 0 placed past slot 0

    // The table as a dictionary while slot layout does not matter: key << 12 | code per word.
    static constexpr int kDictionaryBits = 14;
    static constexpr uint32_t kDictionarySize = 1u << kDictionaryBits;
    std::unique_ptr<uint32_t[]> dictionary;
    std::unique_ptr<uint16_t[]> runCodes;  // codes of one run of pixels, not yet packed

    CByteStream* stream = nullptr;
    int initialWidth = 0;
    int codeWidth = 0;
    int16_t largestCode = 0;
    int clearCode = 0;
    int endCode = 0;
    int16_t nextCode = 0;
    bool resetFlag = false;
    uint64_t accumulator = 0;
    int pendingBits = 0;
    std::unique_ptr<uint8_t[]> packed;  // whole bytes not yet written, in sub-blocks of 254
    uint8_t* packedEnd = nullptr;
    bool writeFailed = false;
};
