#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <tiffio.h>
#include <webp/demux.h>
#include <zlib.h>

#include "formats/RgbaPicture.h"

namespace formattest {

// Writes straight RGBA pixels (top row first) as an 8-bit RGB TIFF with an alpha extra sample.
// `associated`: the colours are stored multiplied by their alpha, as that kind says.
inline bool WriteRgbaTiff(const std::filesystem::path& path, int width, int height, std::vector<uint8_t> rgba,
                          bool associated)
{
    if (associated)
        for (size_t i = 0; i < rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    const uint16_t extra[] = {static_cast<uint16_t>(associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA)};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
    bool ok = true;
    for (int y = 0; ok && y < height; ++y)
        ok = TIFFWriteScanline(tif, &rgba[static_cast<size_t>(y) * width * 4], y, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

// A picture made in code: the colour of each pixel from a function of (x, y).
template <class Colour>
RgbaPicture MakePicture(int width, int height, Colour colour)
{
    RgbaPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(picture.PixelCount() * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<uint8_t, 4> c = colour(x, y);
            std::memcpy(&picture.pixels[(static_cast<size_t>(y) * width + x) * 4], c.data(), 4);
        }
    }
    return picture;
}

// A pixel of no opacity has no colour: every decoder may give it any.
inline std::vector<uint8_t> WithoutHiddenColour(std::vector<uint8_t> rgba)
{
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
    }
    return rgba;
}

struct DecodedAnimation {
    bool ok = false;
    int width = 0;
    int height = 0;
    int loopCount = -1;
    std::vector<std::vector<uint8_t>> frames;  // RGBA as a viewer shows them, composed
    std::vector<int> durationsMs;
};

// Reads an animated WebP with libwebp's demuxer and animation decoder.
inline DecodedAnimation DecodeWebp(const std::vector<uint8_t>& bytes)
{
    DecodedAnimation result;
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr)
        return result;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    result.width = static_cast<int>(info.canvas_width);
    result.height = static_cast<int>(info.canvas_height);
    result.loopCount = static_cast<int>(info.loop_count);
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
            WebPAnimDecoderDelete(decoder);
            return result;
        }
        result.frames.emplace_back(pixels, pixels + static_cast<size_t>(result.width) * result.height * 4);
        result.durationsMs.push_back(timestamp - previous);
        previous = timestamp;
    }
    WebPAnimDecoderDelete(decoder);
    result.ok = true;
    return result;
}

// Decodes any animation with the ffmpeg program into composed RGBA frames (no timing).
inline std::vector<std::vector<uint8_t>> DecodeWithFfmpeg(const std::filesystem::path& file, int width, int height,
                                                          const char* pixelFormat = "rgba")
{
    const std::string command = "ffmpeg -v error -nostdin -i '" + file.string() + "' -fps_mode passthrough -f rawvideo -pix_fmt " +
                                pixelFormat + " -";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::vector<uint8_t>> frames;
    if (pipe == nullptr)
        return frames;
    const size_t channels = std::string(pixelFormat) == "rgba" ? 4 : 3;
    const size_t frameSize = static_cast<size_t>(width) * height * channels;
    std::vector<uint8_t> frame(frameSize);
    while (std::fread(frame.data(), 1, frameSize, pipe) == frameSize)
        frames.push_back(frame);
    pclose(pipe);
    return frames;
}

// One chunk of a PNG file as found by walking its length fields.
struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
    bool crcMatches = false;
};

inline uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The chunks after the signature; empty when the signature is wrong or a length runs past the end.
inline std::vector<PngChunk> PngChunks(const std::vector<uint8_t>& file)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<PngChunk> chunks;
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
        return chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = ReadU32(&file[at]);
        if (at + 12 + length > file.size())
            return {};
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunk.data.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + length));
        // zlib's CRC, not the writer's.
        const uLong crc = crc32(0, &file[at + 4], length + 4);
        chunk.crcMatches = crc == ReadU32(&file[at + 8 + length]);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    if (at != file.size())
        return {};
    return chunks;
}

}  // namespace formattest
