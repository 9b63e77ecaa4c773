#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/RgbaPicture.h"

struct ApngOptions {
    int loopCount = 0;          // plays of the whole animation; 0 = forever
    bool keepAlpha = true;      // false: every pixel is taken as opaque
    bool allowPalette = true;   // write the palette form when all frames together have at most 256 colours
    int compressionLevel = 9;   // libdeflate's level, 1..12
};

// Where the stream form hands each finished piece of the file.
using ApngSink = std::function<bool(const uint8_t* bytes, size_t length)>;

// Writes an animated PNG. The first frame is the default image (IDAT), so a viewer that does not
// animate shows it; every later frame covers only the rectangle that changed, left in place
// (dispose op none). Inside that rectangle a frame of opaque pixels marks the unchanged ones
// transparent and is blended over the canvas; any other frame replaces the rectangle (blend op
// source), which is also what lets a pixel become transparent again.
//
// Kept form (no sink): full colour and, while all frames together have at most 256 colours, the
// palette form are both compressed as the frames come, and Finish keeps the smaller.
// Stream form (a sink): full colour only, each frame handed on as soon as it is compressed; the
// frame count given to Begin must then be the number of frames added.
class CApngWriter {
public:
    CApngWriter();
    ~CApngWriter();
    CApngWriter(const CApngWriter&) = delete;
    CApngWriter& operator=(const CApngWriter&) = delete;

    bool Begin(int width, int height, int frameCount, const ApngOptions& options, ApngSink sink = {});
    bool AddFrame(const RgbaPicture& picture, int durationMs);
    // The kept form's whole file goes into `file`; the stream form ends its file in the sink.
    bool Finish(std::vector<uint8_t>& file);

    std::string lastError;

private:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    struct Form;
    bool Fail(const std::string& reason);
    Rect ChangedRect(const std::vector<uint8_t>& frame) const;
    void EncodeFullColour(const std::vector<uint8_t>& frame, const Rect& rect, bool overUnchanged, std::vector<uint8_t>& raw) const;
    bool EncodePalette(const std::vector<uint8_t>& frame, const Rect& rect, bool overUnchanged, std::vector<uint8_t>& raw);
    void AppendFrame(Form& form, const Rect& rect, bool blendOver, int durationMs, const std::vector<uint8_t>& raw);

    int width = 0;
    int height = 0;
    int announcedFrames = 0;
    int framesAdded = 0;
    ApngOptions options;
    ApngSink sink;
    std::vector<uint8_t> canvas;  // what a viewer shows after the last frame, RGBA
    std::unique_ptr<Form> fullColour;
    std::unique_ptr<Form> palette;
    std::vector<uint32_t> paletteColours;  // RGBA packed as r | g << 8 | b << 16 | a << 24
    std::unordered_map<uint32_t, uint8_t> paletteIndex;
    struct CompressorDeleter {
        void operator()(struct libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<struct libdeflate_compressor, CompressorDeleter> compressor;
};

// A PNG chunk: length, type, data, CRC of type and data.
void AppendPngChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t length);
