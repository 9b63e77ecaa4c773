/*
 * Tests CVideoWriter, which encodes RGBA frames with an external encoder program into MP4 (H.264)
 * or WebM (VP9). The byte layout of the per-frame Matroska head is checked directly. The finished
 * files are checked with ffprobe, for codec, padded size, pixel format and frame start times, and
 * with ffmpeg decoding for colour. The writer must also report a missing encoder program and a
 * cancel as two separate cases, through its programMissing and cancelled flags.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "formats/FormatTestHelpers.h"
#include "formats/VideoWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using formattest::DecodeWithFfmpeg;
using formattest::MakePicture;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

using Colour = std::array<uint8_t, 4>;

// Runs a shell command and collects its standard output until end of file. Standard error is not
// captured, and the result is empty when popen fails.
std::string OutputOf(const std::string& command)
{
    std::string text;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

// Three frames of an odd size: flat colour fields that a video encoder keeps well.
std::vector<RgbaPicture> Frames()
{
    // 65x47 is odd on both sides, so a 4:2:0 encoder must pad it to 66x48. The left half changes
    // red (200, 140, 80) and the right half changes green (60, 120, 180) from frame to frame.
    std::vector<RgbaPicture> frames;
    for (int f = 0; f < 3; ++f) {
        frames.push_back(MakePicture(65, 47, [&](int x, int) {
            return x < 32 ? Colour{static_cast<uint8_t>(200 - f * 60), 40, 90, 255} : Colour{30, static_cast<uint8_t>(60 + f * 60), 200, 255};
        }));
    }
    return frames;
}

}  // namespace

TEST(VideoWriter, FrameHeadIsOneClusterWithTimeDurationAndBlock)
{
    // Timestamp 1234, duration 70 and 12 pixel bytes. Each size field is eight bytes after a 0x01
    // marker. The Block is 4+12 = 16 bytes, the BlockGroup is 17+9+16 = 42, and the Cluster is
    // 17+9+42 = 68. The pixel bytes themselves are not part of the head.
    const std::vector<uint8_t> head = RawVideoFrameHead(1234, 70, 12);
    const std::vector<uint8_t> expected{
        0x1F, 0x43, 0xB6, 0x75, 0x01, 0, 0, 0, 0, 0, 0, 68,           // Cluster, 68 bytes
        0xE7, 0x01, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x04, 0xD2,  // Timestamp 1234
        0xA0, 0x01, 0, 0, 0, 0, 0, 0, 42,                             // BlockGroup, 42 bytes
        0x9B, 0x01, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 70,      // BlockDuration 70
        0xA1, 0x01, 0, 0, 0, 0, 0, 0, 16,                             // Block: 4 bytes head + 12 of pixels
        0x81, 0x00, 0x00, 0x00,                                       // track 1, relative time 0, no flags
    };
    EXPECT_EQ(head, expected);
}

TEST(VideoWriter, Mp4AndWebmKeepEachFramesTimeAndPadOddSides)
{
    TempFolder folder;
    const std::vector<RgbaPicture> frames = Frames();
    const int durations[] = {100, 500, 70};
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::Vp9}) {
        const bool h264 = codec == VideoCodec::H264;
        SCOPED_TRACE(h264 ? "mp4" : "webm");
        const fs::path file = folder / (h264 ? "v.mp4" : "v.webm");
        CVideoWriter writer;
        VideoOptions options;
        options.codec = codec;
        // The writer is given the odd 65x47 size, and the padding must happen inside it.
        ASSERT_TRUE(writer.Begin(file.string(), 65, 47, options)) << writer.lastError;
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_TRUE(writer.AddFrame(frames[i], durations[i])) << writer.lastError;
        ASSERT_TRUE(writer.Finish()) << writer.lastError;

        // Prints the stream as codec|width|height|pix_fmt and then one line per frame with its
        // pts_time.
        const std::string probe = OutputOf("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -show_entries "
                                      "frame=pts_time -of compact=p=0:nk=1 '" + file.string() + "'");
        EXPECT_NE(probe.find(std::string(h264 ? "h264" : "vp9") + "|66|48|yuv420p"), std::string::npos) << probe;
        // Frame starts at 0, 0.1 and 0.6 s, and the last picture held until 0.67 s.
        std::istringstream lines(probe);
        std::vector<std::string> starts;
        // Frame lines begin with a digit and the stream line with a codec name, which tells them
        // apart.
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                starts.push_back(line.substr(0, line.find('|')));
        }
        // Durations 100, 500 and 70 give starts of 0, 0.1 and 0.6, and a fourth start at 0.67 ends
        // the last frame. Three input frames therefore give four frames in the file.
        EXPECT_EQ(starts, (std::vector<std::string>{"0.000000", "0.100000", "0.600000", "0.670000"}));

        const std::vector<uint8_t> bytes = ReadFileBytes(file);
        if (h264) {
            // The index (moov) comes before the media data (mdat).
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_LT(text.find("moov"), text.find("mdat"));
        }
        // Decodes at the padded 66x48 size. rgb24 gives three bytes per pixel, because these files
        // carry no alpha.
        const auto decoded = DecodeWithFfmpeg(file, 66, 48, "rgb24");
        ASSERT_EQ(decoded.size(), 4u);
        for (size_t i = 0; i < frames.size(); ++i) {
            // The middle of each colour field, far from the edge that 4:2:0 blurs.
            for (int x : {10, 50}) {
                // Row 20 at x 10 and 50 falls in the left and right colour fields. A tolerance of
                // 6 allows for the YUV round trip.
                const uint8_t* shown = &decoded[i][(20 * 66 + x) * 3];
                const uint8_t* source = frames[i].At(x, 20);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(shown[c], source[c], 6) << "frame " << i << " x " << x;
            }
        }
    }
}

TEST(VideoWriter, MissingProgramAndCancelAreToldApart)
{
    TempFolder folder;
    CVideoWriter missing;
    VideoOptions options;
    options.program = "brelvon-no-such-encoder";
    // A program name that cannot be found must make Begin fail, with an install hint in the error
    // text.
    EXPECT_FALSE(missing.Begin((folder / "a.mp4").string(), 16, 16, options));
    EXPECT_TRUE(missing.programMissing);
    EXPECT_NE(missing.lastError.find("apt install ffmpeg"), std::string::npos) << missing.lastError;

    // A big frame keeps ffmpeg busy; a cancel must end it within about a second.
    bool stop = false;
    CVideoWriter writer;
    // The last argument is polled for a cancel, and it reads stop by reference. A 1920x1080 frame
    // gives the encoder enough work to still be running after the cancel.
    ASSERT_TRUE(writer.Begin((folder / "b.mp4").string(), 1920, 1080, VideoOptions{}, [&] { return stop; }));
    const RgbaPicture big = MakePicture(1920, 1080, [](int x, int y) {
        return Colour{static_cast<uint8_t>(x * 7 ^ y), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x + y), 255};
    });
    // The first frame is sent before the cancel and must succeed.
    ASSERT_TRUE(writer.AddFrame(big, 40)) << writer.lastError;
    stop = true;
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    // Keeps adding frames until one fails, for at most 50. Finish runs only if none did, so any
    // failure counts.
    for (int i = 0; i < 50 && ok; ++i)
        ok = writer.AddFrame(big, 40);
    ok = ok && writer.Finish();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(writer.cancelled) << writer.lastError;
    // The time is measured from the cancel, so the writer must notice it and stop the encoder
    // quickly rather than wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}
