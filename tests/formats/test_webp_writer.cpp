/*
 * Tests CWebpWriter by writing frame sets and reading them back with libwebp's animation decoder
 * through DecodeWebp. The decoder gives composed canvases and per-frame durations. Lossless output
 * must match exactly, apart from the colour of fully transparent pixels, and must keep durations
 * and the loop count. Lossy output must stay close to the input, keep its alpha levels and get
 * smaller at lower quality. Opaque mode must drop alpha, and a frame of the wrong size must be
 * refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "formats/FormatTestHelpers.h"
#include "formats/WebpWriter.h"

using formattest::DecodeWebp;
using formattest::MakePicture;
using formattest::WithoutHiddenColour;

namespace {

using Colour = std::array<uint8_t, 4>;

// 48x32 frames with smooth colour, a moving square, and columns of alpha 0, 128 and 255.
std::vector<RgbaPicture> Frames(int count)
{
    // The white square is 8x8 and moves 3 pixels right per frame, from x=10. The left columns give
    // alpha 0 for x<4 and 128 for x 4..7; everything else is opaque.
    std::vector<RgbaPicture> frames;
    for (int f = 0; f < count; ++f) {
        frames.push_back(MakePicture(48, 32, [&](int x, int y) {
            const bool square = x >= 10 + f * 3 && x < 18 + f * 3 && y >= 8 && y < 16;
            const uint8_t alpha = x < 4 ? 0 : x < 8 ? 128 : 255;
            return square ? Colour{250, 250, 250, 255}
                          : Colour{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 7), static_cast<uint8_t>(90 + f * 10), alpha};
        }));
    }
    return frames;
}

// Unlike the APNG writer, Begin takes no frame count. A failure is only an EXPECT, so the function
// still returns whatever Finish produced.
std::vector<uint8_t> Write(const std::vector<RgbaPicture>& frames, const std::vector<int>& durations, const WebpOptions& options)
{
    CWebpWriter writer;
    EXPECT_TRUE(writer.Begin(frames[0].width, frames[0].height, options)) << writer.lastError;
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(writer.AddFrame(frames[i], durations[i])) << writer.lastError;
    std::vector<uint8_t> file;
    EXPECT_TRUE(writer.Finish(file)) << writer.lastError;
    return file;
}

// Mean absolute difference per byte, with alpha included. b must be at least as long as a. The
// bytes are promoted to int before subtracting, so 10-250 gives 240, not a wrapped value.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

}  // namespace

TEST(WebpWriter, LosslessReadsBackExactWithTimesLoopAndAlpha)
{
    const std::vector<RgbaPicture> frames = Frames(4);
    WebpOptions options;
    options.lossless = true;
    options.loopCount = 5;
    // DecodeWebp rebuilds each duration from the difference between timestamps, so 70, 1230, 10,
    // 400 must come back unchanged.
    const auto decoded = DecodeWebp(Write(frames, {70, 1230, 10, 400}, options));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 48);
    EXPECT_EQ(decoded.height, 32);
    EXPECT_EQ(decoded.loopCount, 5);
    EXPECT_EQ(decoded.durationsMs, (std::vector<int>{70, 1230, 10, 400}));
    ASSERT_EQ(decoded.frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(WithoutHiddenColour(decoded.frames[i]), WithoutHiddenColour(frames[i].pixels));
    }
}

TEST(WebpWriter, LossyStaysNearTheFramesAndShrinksWithTheQuality)
{
    const std::vector<RgbaPicture> frames = Frames(3);
    WebpOptions high;
    high.quality = 90;
    WebpOptions low = high;
    low.quality = 20;
    const std::vector<uint8_t> highFile = Write(frames, {100, 100, 100}, high);
    const std::vector<uint8_t> lowFile = Write(frames, {100, 100, 100}, low);
    // At the same content, quality 20 must give a smaller file than quality 90.
    EXPECT_LT(lowFile.size(), highFile.size());
    const auto decoded = DecodeWebp(highFile);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto shown = WithoutHiddenColour(decoded.frames[i]);
        const auto source = WithoutHiddenColour(frames[i].pixels);
        EXPECT_LT(MeanDifference(shown, source), 3.0) << "frame " << i;
        // Alpha is kept: the transparent, half and opaque columns of the first row.
        EXPECT_EQ(shown[3], 0);
        EXPECT_NEAR(shown[5 * 4 + 3], 128, 8);
        EXPECT_EQ(shown[20 * 4 + 3], 255);
    }
}

TEST(WebpWriter, OpaqueModeDropsAlphaAndAWrongSizedFrameIsRefused)
{
    WebpOptions options;
    options.lossless = true;
    options.keepAlpha = false;
    const auto decoded = DecodeWebp(Write(Frames(2), {50, 50}, options));
    ASSERT_TRUE(decoded.ok);
    // The source frames have columns with alpha 0 and 128, so every alpha of 255 here shows that
    // alpha was dropped.
    for (size_t i = 3; i < decoded.frames[0].size(); i += 4)
        ASSERT_EQ(decoded.frames[0][i], 255);

    CWebpWriter writer;
    ASSERT_TRUE(writer.Begin(10, 10, {}));
    // A 48x32 frame against a 10x10 canvas is refused, with the wrong size in the error. Finish
    // then fails as well.
    EXPECT_FALSE(writer.AddFrame(Frames(1)[0], 10));
    EXPECT_NE(writer.lastError.find("48x32"), std::string::npos) << writer.lastError;
    std::vector<uint8_t> file;
    EXPECT_FALSE(writer.Finish(file));
}
