#pragma once

// A GIF in memory read back with giflib, for the targets of the encoders: the file must be one
// that another decoder reads, not only our own.

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzzgif {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const size_t wanted = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t count = wanted < reader->size - reader->at ? wanted : reader->size - reader->at;
    std::memcpy(buffer, reader->data + reader->at, count);
    reader->at += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using SlurpedGif = std::unique_ptr<GifFileType, GifCloser>;

// The whole file read with DGifSlurp; null when giflib refuses it. `reader` must outlive the
// result.
inline SlurpedGif Slurp(MemoryReader& reader)
{
    int error = 0;
    SlurpedGif gif(DGifOpen(&reader, ReadFromMemory, &error));
    if (gif == nullptr || DGifSlurp(gif.get()) != GIF_OK)
        return nullptr;
    return gif;
}

}  // namespace fuzzgif
