#pragma once

// Shared by the GIF output tests: frames made in code, a reader for data sub-blocks, a small
// LZW decoder that records the width of every code it reads, and decoding through giflib.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/Raster.h"

namespace giftest {

// A palette frame from indices listed top row first. Palette entry i is a colour that differs
// for every i, so palette mix-ups show.
inline std::unique_ptr<CRaster> MakeFrame(int width, int height, int bits, const std::vector<uint8_t>& topFirst,
                                          uint8_t paletteSeed = 0)
{
    auto frame = std::make_unique<CRaster>();
    if (frame->Create(width, height, bits, kFormatGif) == nullptr)
        return nullptr;
    RGBQuad* palette = frame->Palette();
    for (uint32_t i = 0; i < frame->ColoursUsed(); ++i)
        palette[i] = RGBQuad{static_cast<uint8_t>(i * 7 + paletteSeed), static_cast<uint8_t>(255 - i),
                             static_cast<uint8_t>(i ^ 0x5A ^ paletteSeed), 0};
    for (int fromTop = 0; fromTop < height; ++fromTop) {
        uint8_t* row = frame->RowFromTop(fromTop);
        for (int x = 0; x < width; ++x) {
            const unsigned index = topFirst[static_cast<size_t>(fromTop) * width + x];
            if (bits == 8) {
                row[x] = static_cast<uint8_t>(index);
            } else if (bits == 4) {
                uint8_t& byte = row[x >> 1];
                byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | index) : static_cast<uint8_t>((byte & 0x0F) | (index << 4));
            } else if (index != 0) {
                row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    return frame;
}

enum class Pattern { Flat, Noise, HorizontalGradient, DiagonalGradient, Stripes };

inline const char* PatternName(Pattern pattern)
{
    switch (pattern) {
    case Pattern::Flat: return "flat";
    case Pattern::Noise: return "noise";
    case Pattern::HorizontalGradient: return "horizontal gradient";
    case Pattern::DiagonalGradient: return "diagonal gradient";
    case Pattern::Stripes: return "stripes";
    }
    return "?";
}

// width × height indices below 2^bits, top row first.
inline std::vector<uint8_t> MakeIndices(int width, int height, int bits, Pattern pattern, unsigned seed = 1)
{
    const unsigned colours = 1u << bits;
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned value = 0;
            switch (pattern) {
            case Pattern::Flat: value = seed; break;
            case Pattern::Noise: value = random(); break;
            case Pattern::HorizontalGradient: value = static_cast<unsigned>(x * colours / width); break;
            case Pattern::DiagonalGradient: value = static_cast<unsigned>(x + 3 * y); break;
            case Pattern::Stripes: value = static_cast<unsigned>((x / 3 + y / 2) % 5); break;
            }
            indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(value % colours);
        }
    }
    return indices;
}

// The data sub-blocks starting at `position`, up to and including the zero-length block.
struct SubBlocks {
    std::vector<uint8_t> data;   // the payload of all blocks, joined
    std::vector<int> sizes;      // the length byte of each block but the terminator
    size_t end = 0;              // position after the terminator
    bool terminated = false;
};

inline SubBlocks ReadSubBlocks(const std::vector<uint8_t>& bytes, size_t position)
{
    SubBlocks blocks;
    while (position < bytes.size()) {
        const int size = bytes[position++];
        if (size == 0) {
            blocks.terminated = true;
            break;
        }
        if (position + size > bytes.size())
            break;
        blocks.sizes.push_back(size);
        blocks.data.insert(blocks.data.end(), bytes.begin() + static_cast<long>(position),
                           bytes.begin() + static_cast<long>(position + size));
        position += size;
    }
    blocks.end = position;
    return blocks;
}

// Sub-blocks without a terminator, as the encoder writes them.
inline SubBlocks ReadUnterminatedSubBlocks(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> terminated = bytes;
    terminated.push_back(0);
    return ReadSubBlocks(terminated, 0);
}

struct LzwCode {
    int code;
    int width;
};

struct LzwDecoded {
    std::vector<LzwCode> codes;   // every code read, clear and end codes included
    std::vector<uint8_t> pixels;
    bool ended = false;           // the end code was read
    std::string error;
};

// A plain GIF LZW decoder: reads codes least significant bit first, widening after the entry
// 2^width - 1 has been added, up to 12 bits.
inline LzwDecoded DecodeLzw(const std::vector<uint8_t>& data, int minimumCodeSize)
{
    LzwDecoded result;
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    int width = minimumCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    std::vector<int> prefix(4096, -1);
    std::vector<uint8_t> suffix(4096, 0);
    std::vector<uint8_t> firstOf(4096, 0);
    std::vector<uint32_t> length(4096, 0);
    for (int i = 0; i < clear; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
        firstOf[i] = static_cast<uint8_t>(i);
        length[i] = 1;
    }
    auto output = [&](int code) {
        const size_t start = result.pixels.size();
        result.pixels.resize(start + length[code]);
        for (int c = code, i = static_cast<int>(length[code]) - 1; i >= 0; c = prefix[c], --i)
            result.pixels[start + i] = suffix[c];
    };

    size_t bitPosition = 0;
    const size_t totalBits = data.size() * 8;
    while (bitPosition + width <= totalBits) {
        int code = 0;
        for (int b = 0; b < width; ++b, ++bitPosition)
            code |= ((data[bitPosition >> 3] >> (bitPosition & 7)) & 1) << b;
        result.codes.push_back({code, width});
        if (code == clear) {
            width = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) {
            result.ended = true;
            break;
        }
        if (previous < 0) {
            if (code >= clear) {
                result.error = "first code after a clear is not a pixel";
                return result;
            }
            output(code);
            previous = code;
            continue;
        }
        uint8_t first;
        if (code < next) {
            first = firstOf[code];
        } else if (code == next) {
            first = firstOf[previous];
        } else {
            result.error = "code " + std::to_string(code) + " is past the table";
            return result;
        }
        if (next < 4096) {
            prefix[next] = previous;
            suffix[next] = first;
            firstOf[next] = firstOf[previous];
            length[next] = length[previous] + 1;
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        output(code);
        previous = code;
    }
    return result;
}

// Indices of a frame, top row first.
inline std::vector<uint8_t> IndicesTopFirst(const GifByteType* raster, int count)
{
    return std::vector<uint8_t>(raster, raster + count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const size_t available = reader->bytes->size() - reader->position;
    const size_t count = std::min(available, static_cast<size_t>(length));
    std::memcpy(buffer, reader->bytes->data() + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

// Decodes a whole GIF with giflib; nullptr when giflib refuses it. The reader must outlive the
// slurp only, so it lives in the handle's user data until then.
inline GifHandle SlurpWithGiflib(const std::vector<uint8_t>& bytes)
{
    MemoryReader reader{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr)
        return nullptr;
    GifHandle handle(gif);
    if (DGifSlurp(gif) != GIF_OK)
        return nullptr;
    gif->UserData = nullptr;
    return handle;
}

// The repeat count of the NETSCAPE2.0 block before the first image, or -1 when there is none.
inline int LoopRepeatCount(const GifFileType* gif)
{
    if (gif->ImageCount < 1)
        return -1;
    const SavedImage& image = gif->SavedImages[0];
    for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
            const ExtensionBlock& data = image.ExtensionBlocks[i + 1];
            if (data.ByteCount == 3 && data.Bytes[0] == 1)
                return data.Bytes[1] | (data.Bytes[2] << 8);
        }
    }
    return -1;
}

}  // namespace giftest
