// Measures how closely an animated GIF shows a sequence of source frames: the GIF is composed as a
// viewer shows it, the displayed time is mapped back onto the source timeline, and each source frame
// is compared with what is on screen at its middle. Used by bench/quality.sh for every tool alike.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brelvon::bench {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3, rows top down
};

// What the viewer shows after one GIF frame has been drawn, and for how long (hundredths of a second).
struct ShownFrame {
    RgbImage picture;
    int delayCs = 0;
};

// Composes every frame of the GIF at `path` on the logical screen: frame rectangles (clipped to the
// screen), transparency, interlacing, and disposal 0/1 (keep), 2 (restore the rectangle to the
// background colour of the global table, black without one) and 3 (restore what was there before).
// Pixels never drawn are black. Returns false with `error` set when the file cannot be read.
bool composeGif(const std::string& path, std::vector<ShownFrame>& shown, std::string& error);

// For each source frame (given its display time), the index of the GIF frame on screen at the middle
// of its display interval. Frames with delay 0 are never on screen; past the GIF's end its last frame
// stays. So a GIF frame that merges k equal source frames (k times the delay) is counted k times.
std::vector<int> mapSourceToShown(const std::vector<int>& sourceDelaysCs, const std::vector<ShownFrame>& shown);

// Mean SSIM of the luma (BT.601) with the 11x11 Gaussian window of sigma 1.5 over the valid region
// (no padding), K1 = 0.01, K2 = 0.03, L = 255. Images must be the same size and at least 11x11.
double ssimLuma(const RgbImage& a, const RgbImage& b);

// The low-frequency luma error the eye sees as contour bands in smooth areas. Over the pixels where
// the source is smooth (luma standard deviation under 1.5 levels in a Gaussian window of sigma 1),
// the root mean square of the luma difference after a Gaussian blur of sigma 2 of both pictures:
// fine dither vanishes under the blur, a step between flat bands does not. Edges repeat the border
// pixel. The sum keeps the squared error and the pixel count, so frames add up before the root.
struct BandingSum {
    double squaredError = 0;
    std::size_t smoothPixels = 0;
    double Rms() const { return smoothPixels > 0 ? std::sqrt(squaredError / static_cast<double>(smoothPixels)) : 0; }
};
BandingSum bandingError(const RgbImage& source, const RgbImage& shown);

// Mean squared error over the three channels of every pixel.
double meanSquaredError(const RgbImage& a, const RgbImage& b);

// 10 log10(255^2 / mse); +infinity when mse is 0.
double psnrFromMse(double mse);

struct QualityScore {
    int sourceFrames = 0;
    int gifFrames = 0;
    long gifDurationCs = 0;
    long sourceDurationCs = 0;
    double meanSsim = 0;
    double banding = 0;       // bandingError over the smooth pixels of all source frames together
    double worstBanding = 0;  // the highest per-frame banding error
    double meanPsnr = 0;   // from the mean squared error over all source frames
    double worstPsnr = 0;  // the lowest per-frame PSNR
    int worstFrame = -1;   // source index of that frame
    std::vector<double> framePsnr;
    std::vector<double> frameSsim;
    std::vector<double> frameBanding;
};

// Scores the composed GIF against the source frames. Returns false with `error` set when the
// sizes differ or the lists are empty.
bool scoreAnimation(const std::vector<RgbImage>& sources, const std::vector<int>& sourceDelaysCs,
                    const std::vector<ShownFrame>& shown, QualityScore& score, std::string& error);

bool readPng(const std::string& path, RgbImage& image, std::string& error);
bool writePng(const std::string& path, const RgbImage& image, std::string& error);

}  // namespace brelvon::bench
