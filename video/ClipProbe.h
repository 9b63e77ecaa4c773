#pragma once

#include <string>
#include <vector>

#include "video/TimeText.h"

// What ffprobe says about a clip's first video stream (cover pictures of audio files skipped).
struct ClipProbe {
    int width = 0;   // coded picture size, before rotation and pixel shape
    int height = 0;
    int sampleAspectNum = 1;  // a pixel's width : height; 1:1 when unknown
    int sampleAspectDen = 1;
    FrameRate rate;                   // the stream's own rate; !Valid() when unknown
    ClipMicroseconds duration = -1;   // the stream's, else the container's; -1 when unknown
    int64_t frameCount = -1;          // as the container states it; -1 when unknown
    int rotation = 0;                 // 0, 90, 180 or 270: how far the picture is turned to show it
    std::string codecName;
    std::string containerName;  // ffprobe's format_name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    std::string colorSpace;  // ffprobe's name, e.g. "bt709"; empty when unknown
    std::string colorRange;  // "tv", "pc" or empty

    // The size a viewer shows: square pixels, turned upright.
    int DisplayWidth() const;
    int DisplayHeight() const;
};

// The ffprobe arguments whose output ParseProbeOutput reads (flat format, streams and container).
// The path goes behind "file:" so that a name starting with '-' is never taken for an option.
std::string ProbeProgram();
std::vector<std::string> ProbeArguments(const std::string& path);

// Reads ffprobe's flat output. False with reason when it shows no usable video stream.
bool ParseProbeOutput(const std::string& output, ClipProbe& probe, std::string& reason);
