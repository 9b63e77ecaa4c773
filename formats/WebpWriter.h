#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/RgbaPicture.h"

struct WebpOptions {
    int quality = 90;       // lossy: libwebp's quality 0..100; lossless: its effort
    bool lossless = false;
    int loopCount = 0;      // plays of the whole animation; 0 = forever
    // A key frame (one that stands alone) at least this many frames and at most this many frames
    // after the last: a player can start mid-way without decoding everything before.
    int keyFrameMin = 9;
    int keyFrameMax = 17;
    bool keepAlpha = true;  // false: every pixel is taken as opaque
};

// Writes an animated WebP with libwebp's animation encoder: frames in display order, each with its
// time on screen. The encoder itself works on one frame at a time; the caller prepares the
// pictures in parallel. The bytes depend only on the frames and the options.
class CWebpWriter {
public:
    CWebpWriter();
    ~CWebpWriter();
    CWebpWriter(const CWebpWriter&) = delete;
    CWebpWriter& operator=(const CWebpWriter&) = delete;

    bool Begin(int width, int height, const WebpOptions& options);
    bool AddFrame(const RgbaPicture& picture, int durationMs);
    bool Finish(std::vector<uint8_t>& file);

    std::string lastError;

private:
    bool Fail(const std::string& reason);

    struct Encoder;
    std::unique_ptr<Encoder> encoder;
    int width = 0;
    int height = 0;
    int framesAdded = 0;
    int64_t timestampMs = 0;
    WebpOptions options;
};
