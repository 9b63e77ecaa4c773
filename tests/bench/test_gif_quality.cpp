// The picture metrics of bench/quality.sh: every tool is judged by them, so a composition or
// timeline mistake here would misrank the whole table.
#include "GifQuality.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace brelvon::bench;

namespace {

RgbImage flat(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
    return image;
}

RgbImage textured(int width, int height) {
    RgbImage image = flat(width, height, 0, 0, 0);
    for (std::size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<std::uint8_t>(20 + (i * 37 % 200));
    return image;
}

struct GifFrameSpec {
    int left, top, width, height;
    int disposal;
    int transparent;  // NO_TRANSPARENT_COLOR for none
    int delayCs;
    std::vector<GifByteType> indices;
};

// A 4x4 GIF89a with the global table {blue (background), red, green, white}.
std::string writeGif(const std::string& name, const std::vector<GifFrameSpec>& frames) {
    const std::string path = testing::TempDir() + name;
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    EXPECT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EXPECT_EQ(EGifPutScreenDesc(gif, 4, 4, 2, 0, map), GIF_OK);
    for (const GifFrameSpec& frame : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = frame.disposal;
        gcb.TransparentColor = frame.transparent;
        gcb.DelayTime = frame.delayCs;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&gcb, extension);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension), GIF_OK);
        EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr), GIF_OK);
        std::vector<GifByteType> rows = frame.indices;
        for (int y = 0; y < frame.height; ++y) EXPECT_EQ(EGifPutLine(gif, rows.data() + y * frame.width, frame.width), GIF_OK);
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    return path;
}

// Rows of the picture as letters: B blue, R red, G green, W white, ? anything else.
std::vector<std::string> letters(const RgbImage& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height; ++y) {
        std::string row;
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.rgb.data() + (y * image.width + x) * 3;
            if (p[0] == 0 && p[1] == 0 && p[2] == 255) row += 'B';
            else if (p[0] == 255 && p[1] == 0 && p[2] == 0) row += 'R';
            else if (p[0] == 0 && p[1] == 255 && p[2] == 0) row += 'G';
            else if (p[0] == 255 && p[1] == 255 && p[2] == 255) row += 'W';
            else row += '?';
        }
        rows.push_back(row);
    }
    return rows;
}

using Rows = std::vector<std::string>;

}  // namespace

TEST(GifQualityMetrics, HandCheckedValues) {
    const RgbImage image = textured(32, 24);
    EXPECT_DOUBLE_EQ(ssimLuma(image, image), 1.0);
    EXPECT_TRUE(std::isinf(psnrFromMse(meanSquaredError(image, image))));

    // Every channel 4 higher: MSE 16, PSNR 10 log10(65025 / 16).
    RgbImage brighter = image;
    for (std::uint8_t& v : brighter.rgb) v += 4;
    EXPECT_DOUBLE_EQ(meanSquaredError(image, brighter), 16.0);
    EXPECT_NEAR(psnrFromMse(16.0), 36.0896, 1e-4);

    // Two flat greys 100 and 110 (luma equals the grey): no variance, so SSIM is the luminance
    // term (2*100*110 + C1) / (100^2 + 110^2 + C1) with C1 = 6.5025.
    EXPECT_NEAR(ssimLuma(flat(16, 16, 100, 100, 100), flat(16, 16, 110, 110, 110)), 22006.5025 / 22106.5025, 1e-9);
}

TEST(GifQualityMetrics, ComposesDisposalTransparencyAndRectangles) {
    const std::string path = writeGif("compose.gif", {
        // Whole screen red, kept.
        {0, 0, 4, 4, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 10, std::vector<GifByteType>(16, 1)},
        // Green 2x2 in the corner, then restored to what was there before.
        {0, 0, 2, 2, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, 10, {2, 2, 2, 2}},
        // White 2x1 at the bottom right with a transparent pixel, then restored to the background.
        {2, 3, 2, 1, DISPOSE_BACKGROUND, 0, 10, {0, 3}},
        // One transparent pixel over the restored corner: nothing changes.
        {3, 3, 1, 1, DISPOSAL_UNSPECIFIED, 2, 10, {2}},
    });
    std::vector<ShownFrame> shown;
    std::string error;
    ASSERT_TRUE(composeGif(path, shown, error)) << error;
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(letters(shown[0].picture), (Rows{"RRRR", "RRRR", "RRRR", "RRRR"}));
    EXPECT_EQ(letters(shown[1].picture), (Rows{"GGRR", "GGRR", "RRRR", "RRRR"}));
    EXPECT_EQ(letters(shown[2].picture), (Rows{"RRRR", "RRRR", "RRRR", "RRRW"}));
    EXPECT_EQ(letters(shown[3].picture), (Rows{"RRRR", "RRRR", "RRRR", "RRBB"}));
    EXPECT_EQ(shown[3].delayCs, 10);
}

TEST(GifQualityMetrics, MergedFramesCountOncePerSourceFrame) {
    // A tool merged source frames 0 and 1 (twice the delay) and dropped nothing; a zero-delay frame
    // is never on screen; past the GIF's end its last frame stays.
    std::vector<ShownFrame> shown(3);
    shown[0].delayCs = 20;
    shown[1].delayCs = 0;
    shown[2].delayCs = 10;
    EXPECT_EQ(mapSourceToShown({10, 10, 10, 10}, shown), (std::vector<int>{0, 0, 2, 2}));

    const RgbImage a = textured(16, 16);
    RgbImage b = flat(16, 16, 50, 60, 70);
    RgbImage bShown = flat(16, 16, 54, 64, 74);
    std::vector<ShownFrame> gif = {{a, 20}, {bShown, 10}};
    QualityScore score;
    std::string error;
    ASSERT_TRUE(scoreAnimation({a, a, b}, {10, 10, 10}, gif, score, error)) << error;
    EXPECT_TRUE(std::isinf(score.framePsnr[0]) && std::isinf(score.framePsnr[1]));
    EXPECT_EQ(score.worstFrame, 2);
    EXPECT_NEAR(score.worstPsnr, 36.0896, 1e-4);
    EXPECT_NEAR(score.meanPsnr, psnrFromMse(16.0 / 3), 1e-9);
    EXPECT_EQ(score.gifDurationCs, 30);

    EXPECT_FALSE(scoreAnimation({textured(20, 16)}, {10}, gif, score, error));
    EXPECT_NE(error.find("20x16"), std::string::npos);
}

namespace {

// A slow grey ramp (a quarter level per pixel): smooth everywhere, as a sky in a photograph.
RgbImage greyRamp(int width, int height) {
    RgbImage image = flat(width, height, 0, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint8_t>(std::lround(64 + x * 0.25));
            std::uint8_t* p = image.rgb.data() + (y * width + x) * 3;
            p[0] = p[1] = p[2] = v;
        }
    return image;
}

RgbImage mapGrey(const RgbImage& source, int (*change)(int value, int x, int y, double amount), double amount) {
    RgbImage out = source;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            std::uint8_t* p = out.rgb.data() + (y * source.width + x) * 3;
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(change(p[0], x, y, amount), 0, 255));
        }
    return out;
}

}  // namespace

TEST(GifQualityMetrics, BandingSeesStepsButNotFineDitherOfTheSamePsnr) {
    const RgbImage source = greyRamp(256, 32);
    // Bands of 8 levels: the ramp rounded to the nearest multiple of 8.
    const RgbImage stepped = mapGrey(source, [](int v, int, int, double) { return (v + 4) / 8 * 8; }, 0);
    const double steppedMse = meanSquaredError(source, stepped);
    // Checkerboard noise of 2 or 3 levels, the share of 3s chosen so the plain error matches.
    const double share = (steppedMse - 4) / 5;
    ASSERT_GT(share, 0);
    ASSERT_LT(share, 1);
    const RgbImage dithered = mapGrey(
        source,
        [](int v, int x, int y, double shareOfThrees) {
            const int magnitude = ((x * 37 + y * 91) % 100) < shareOfThrees * 100 ? 3 : 2;
            return v + ((x + y) % 2 == 0 ? magnitude : -magnitude);
        },
        share);
    EXPECT_NEAR(psnrFromMse(meanSquaredError(source, dithered)), psnrFromMse(steppedMse), 0.1);

    const BandingSum steps = bandingError(source, stepped);
    const BandingSum grain = bandingError(source, dithered);
    EXPECT_EQ(steps.smoothPixels, source.rgb.size() / 3) << "the whole ramp is smooth";
    EXPECT_GT(steps.Rms(), 1.5);
    EXPECT_LT(grain.Rms(), 0.3);
    EXPECT_EQ(bandingError(source, source).Rms(), 0);

    // Busy pictures have no smooth pixels, so no error counts there however large it is.
    const RgbImage busy = textured(64, 32);
    const BandingSum none = bandingError(busy, flat(64, 32, 0, 0, 0));
    EXPECT_EQ(none.smoothPixels, 0u);
    EXPECT_EQ(none.Rms(), 0);
}

TEST(GifQualityMetrics, BandingOfAnAnimationPoolsItsFrames) {
    // One exact frame and one stepped frame: the pooled error is the root of the mean square
    // over both frames' smooth pixels, the worst is the stepped frame's own.
    const RgbImage source = greyRamp(128, 24);
    const RgbImage stepped = mapGrey(source, [](int v, int, int, double) { return (v + 4) / 8 * 8; }, 0);
    std::vector<ShownFrame> shown = {ShownFrame{source, 10}, ShownFrame{stepped, 10}};
    QualityScore score;
    std::string error;
    ASSERT_TRUE(scoreAnimation({source, source}, {10, 10}, shown, score, error)) << error;
    const double own = bandingError(source, stepped).Rms();
    EXPECT_DOUBLE_EQ(score.worstBanding, own);
    EXPECT_NEAR(score.banding, own / std::sqrt(2.0), 1e-9);
    ASSERT_EQ(score.frameBanding.size(), 2u);
    EXPECT_EQ(score.frameBanding[0], 0);
}
