#pragma once

// Clips made with the ffmpeg program for the tests that read clips: flat frames whose colour
// tells their number.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/ChildProcess.h"
#include "imaging/RgbPicture.h"

namespace testsupport {

// Frame k of a numbered clip is one flat colour that encodes k in red and green, far enough apart
// that the colour conversions of encoding and decoding cannot blur one number into the next.
inline RgbColour ColourOfFrame(int k)
{
    return {static_cast<uint8_t>(20 + 7 * (k % 32)), static_cast<uint8_t>(20 + 7 * (k / 32)), 128};
}

// The frame number a colour shows, or -1 when it is none of them.
inline int FrameOfColour(const RgbColour& colour)
{
    const int low = (colour.r - 20 + 3) / 7;
    const int high = (colour.g - 20 + 3) / 7;
    // Lossless H.264 still rounds twice in the colour conversions: up to 3 levels each way.
    if (colour.r < 17 || colour.g < 17 || std::abs(colour.r - (20 + 7 * low)) > 3 ||
        std::abs(colour.g - (20 + 7 * high)) > 3 || std::abs(colour.b - 128) > 4 || low >= 32)
        return -1;
    return low + 32 * high;
}

struct ClipShape {
    int frames = 60;
    int width = 64;
    int height = 48;
    std::string rate = "30";
    std::vector<std::string> outputArguments;  // before the file name: filters, aspect
    std::vector<std::string> remuxArguments;   // metadata the encoder drops, set by a second pass
};

// Encodes a numbered clip with the ffmpeg program: flat frames piped in as raw RGB, H.264 without
// loss so only the colour conversion stands between a frame and its number.
inline void MakeNumberedClip(const std::filesystem::path& path, const ClipShape& shape)
{
    std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                          std::to_string(shape.width) + "x" + std::to_string(shape.height), "-r",
                                          shape.rate, "-i", "pipe:0"};
    for (const char* argument : {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"})
        arguments.push_back(argument);
    arguments.insert(arguments.end(), shape.outputArguments.begin(), shape.outputArguments.end());
    const std::filesystem::path encoded = shape.remuxArguments.empty() ? path : std::filesystem::path(path.string() + ".encoded.mp4");
    arguments.push_back(encoded.string());
    CChildProcess encoder;
    ASSERT_TRUE(encoder.Start(arguments, {.input = true, .output = false})) << encoder.lastError;
    std::vector<uint8_t> frame(static_cast<size_t>(shape.width) * shape.height * 3);
    for (int k = 0; k < shape.frames; ++k) {
        const RgbColour colour = ColourOfFrame(k);
        for (size_t i = 0; i < frame.size(); i += 3) {
            frame[i] = colour.r;
            frame[i + 1] = colour.g;
            frame[i + 2] = colour.b;
        }
        ASSERT_EQ(encoder.Write(frame.data(), frame.size()), PipeOutcome::Done) << encoder.ErrorTail();
    }
    ASSERT_EQ(encoder.WaitForExit(std::chrono::seconds(60)), PipeOutcome::Done);
    ASSERT_TRUE(encoder.ExitedCleanly()) << encoder.ErrorTail();
    if (shape.remuxArguments.empty())
        return;
    std::vector<std::string> remux = {"ffmpeg", "-v", "error", "-y", "-i", encoded.string(), "-c", "copy"};
    remux.insert(remux.end(), shape.remuxArguments.begin(), shape.remuxArguments.end());
    remux.push_back(path.string());
    CChildProcess remuxer;
    ASSERT_TRUE(remuxer.Start(remux, {.input = false, .output = false}));
    ASSERT_EQ(remuxer.WaitForExit(std::chrono::seconds(60)), PipeOutcome::Done);
    ASSERT_TRUE(remuxer.ExitedCleanly()) << remuxer.ErrorTail();
    std::filesystem::remove(encoded);
}

// Whether the ffmpeg program can be run; tests that need clips skip without it.
inline bool HaveFfmpeg()
{
    CChildProcess probe;
    if (!probe.Start({"ffmpeg", "-version"}, {.input = false, .output = false}))
        return false;
    return probe.WaitForExit(std::chrono::seconds(30)) == PipeOutcome::Done && probe.ExitedCleanly();
}

}  // namespace testsupport
