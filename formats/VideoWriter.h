#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/RgbaPicture.h"

enum class VideoCodec {
    H264,  // MP4: H.264, yuv420p, the index at the front so that playback starts before the download ends
    Vp9,   // WebM: VP9, yuv420p
};

struct VideoOptions {
    VideoCodec codec = VideoCodec::H264;
    int quality = 90;                 // 1..100, mapped onto the encoder's constant-quality scale
    std::string program = "ffmpeg";  // found on PATH
    // Frames that start at these times (milliseconds) become key frames, beside those the
    // encoder picks itself.
    std::vector<int64_t> keyFramesAtMs;
};

// One coded frame of a video file as ffprobe lists it (in decoding order).
struct VideoPacket {
    int64_t ptsMs = 0;
    uint64_t size = 0;
    bool key = false;
};

// Lists the packets of the first video stream of `path` with the ffprobe program. False with
// `reason` when it cannot be run or its answer cannot be read.
bool ReadVideoPackets(const std::string& path, std::vector<VideoPacket>& packets, std::string& reason,
                      const std::string& program = "ffprobe");

// Writes an MP4 or WebM file through the ffmpeg program. The frames go to its standard input as
// uncompressed RGB in a minimal Matroska stream, each with its own timestamp and duration in
// milliseconds, so display times that vary survive into the video (ffmpeg keeps them with
// -fps_mode vfr); nothing is written to temporary files. An odd width or height is padded by one
// black row or column, as 4:2:0 chroma needs even sides.
class CVideoWriter {
public:
    CVideoWriter();
    ~CVideoWriter();
    CVideoWriter(const CVideoWriter&) = delete;
    CVideoWriter& operator=(const CVideoWriter&) = delete;

    // Starts ffmpeg writing outputPath (which it truncates and fills). stopTest is polled while
    // ffmpeg is busy; when it returns true the child is killed within a second and the call fails
    // with `cancelled` set.
    bool Begin(const std::string& outputPath, int width, int height, const VideoOptions& options,
               std::function<bool()> stopTest = {});
    bool AddFrame(const RgbaPicture& picture, int durationMs);
    // Ends the input and waits for ffmpeg to finish the file.
    bool Finish();
    // Kills a running ffmpeg.
    void Abandon();

    std::string lastError;
    bool cancelled = false;
    bool programMissing = false;

private:
    struct Child;
    bool Fail(const std::string& reason);
    bool SendFrame(const std::vector<uint8_t>& rgb, int64_t timestampMs, int durationMs);

    std::unique_ptr<Child> child;
    int width = 0;
    int height = 0;
    int64_t timestampMs = 0;
    std::vector<uint8_t> lastFrame;  // RGB of the frame before, sent once more at the end
    VideoOptions options;
};

// The Matroska bytes ahead of the first frame: EBML header, a segment of unknown size, a time
// scale of one millisecond and one video track of uncompressed 24-bit RGB.
std::vector<uint8_t> RawVideoStreamHead(int width, int height);
// The bytes ahead of one frame's pixels: a cluster at timestampMs holding one block group whose
// block carries `pixelBytes` bytes of RGB and whose duration is durationMs.
std::vector<uint8_t> RawVideoFrameHead(int64_t timestampMs, int durationMs, size_t pixelBytes);
