/*
 * Composes a GIF the way a viewer shows it and scores it against source PNG frames. composeGif
 * decodes the whole file with giflib, replays each frame onto one RGB canvas and records a copy of
 * the canvas with that frame's delay. mapSourceToShown then picks, for each source frame, which of
 * those copies is on screen at the middle of its interval. scoreAnimation calls it and compares
 * each pair with meanSquaredError, ssimLuma and bandingError, the last built on lumaOf and
 * gaussianBlur. The functions share no state; readPng and writePng move RgbImage data through
 * libpng's simplified API.
 */
#include "GifQuality.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace brelvon::bench {

namespace {

// Deleter for the unique_ptr below, so that each early return from composeGif closes the GIF
// handle; the close status is discarded.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// Paints the half-open rectangle [left, right) x [top, bottom) with one colour; there is no bounds
// check here, because composeGif passes rectangles already clipped to the canvas.
void fillRect(RgbImage& canvas, int left, int top, int right, int bottom, const std::array<std::uint8_t, 3>& colour) {
    for (int y = top; y < bottom; ++y) {
        // The cast makes the offset y * width * 3 a size_t product, so a large canvas does not
        // overflow int.
        std::uint8_t* row = canvas.rgb.data() + (static_cast<std::size_t>(y) * canvas.width) * 3;
        for (int x = left; x < right; ++x) {
            row[x * 3 + 0] = colour[0];
            row[x * 3 + 1] = colour[1];
            row[x * 3 + 2] = colour[2];
        }
    }
}

}  // namespace

bool composeGif(const std::string& path, std::vector<ShownFrame>& shown, std::string& error) {
    // Cleared first; a failure inside the frame loop returns with the frames composed so far still
    // in shown.
    shown.clear();
    int openError = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &openError));
    if (!gif) {
        error = path + ": cannot open as GIF (" + GifErrorString(openError) + ")";
        return false;
    }
    // DGifSlurp de-interlaces the rasters itself.
    if (DGifSlurp(gif.get()) != GIF_OK) {
        error = path + ": cannot decode (" + GifErrorString(gif->Error) + ")";
        return false;
    }
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    // A zero-sized logical screen or a file with no images is refused rather than yielding an
    // empty list.
    if (width <= 0 || height <= 0 || gif->ImageCount <= 0) {
        error = path + ": no picture";
        return false;
    }
    // Disposal 2 restores to this colour. It comes only from the global table; an out-of-range
    // index or a missing global table leaves black.
    std::array<std::uint8_t, 3> background{0, 0, 0};
    if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        background = {c.Red, c.Green, c.Blue};
    }

    RgbImage canvas;
    canvas.width = width;
    canvas.height = height;
    // The canvas starts black, so pixels that no frame draws stay black.
    canvas.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);

    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        // Preset before the call, so a frame without a graphics control block counts as disposal
        // unspecified (kept), no transparent index and delay 0; the call's return value is not
        // checked.
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        gcb.DelayTime = 0;
        DGifSavedExtensionToGCB(gif.get(), i, &gcb);

        // A frame's local colour table takes precedence over the global one; with neither, the
        // whole compose fails.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (!map) {
            error = path + ": frame " + std::to_string(i) + " has no colour table";
            return false;
        }
        const int frameLeft = image.ImageDesc.Left;
        const int frameTop = image.ImageDesc.Top;
        const int frameWidth = image.ImageDesc.Width;
        // Clipping to the screen: on a 100-wide screen, a frame at Left 90 with Width 20 gets left
        // 90 and right 100. So x runs from 90 to 99 and reads raster columns 0 to 9.
        const int left = std::clamp(frameLeft, 0, width);
        const int top = std::clamp(frameTop, 0, height);
        const int right = std::clamp(frameLeft + frameWidth, 0, width);
        const int bottom = std::clamp(frameTop + image.ImageDesc.Height, 0, height);

        RgbImage before;
        // The full canvas is copied only for disposal 3, the one mode that needs the state from
        // before the frame back.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) before = canvas;

        for (int y = top; y < bottom; ++y) {
            // Raster rows cover only the frame rectangle, frameWidth indices each, so the raster
            // row is y - frameTop, not y.
            const GifByteType* source = image.RasterBits + static_cast<std::size_t>(y - frameTop) * frameWidth;
            std::uint8_t* row = canvas.rgb.data() + static_cast<std::size_t>(y) * width * 3;
            for (int x = left; x < right; ++x) {
                const int index = source[x - frameLeft];
                // A transparent index leaves what earlier frames put there; NO_TRANSPARENT_COLOR
                // is negative and so matches no index.
                if (index == gcb.TransparentColor) continue;
                // An index past the table shows as black, as most viewers do.
                std::array<std::uint8_t, 3> colour{0, 0, 0};
                if (index < map->ColorCount) {
                    colour = {map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue};
                }
                row[x * 3 + 0] = colour[0];
                row[x * 3 + 1] = colour[1];
                row[x * 3 + 2] = colour[2];
            }
        }
        // The snapshot is taken after drawing and before disposal: disposal only changes what the
        // next frame is drawn on, never what this frame shows.
        shown.push_back({canvas, gcb.DelayTime});

        // Disposal 2 fills only the clipped frame rectangle, not the whole screen.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            fillRect(canvas, left, top, right, bottom, background);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = std::move(before);
        }
    }
    return true;
}

// Walks the source and GIF timelines together in one pass, and current never moves back. Example:
// source delays 10,10,10,10 against GIF delays 20,20. The middles are 10, 30, 50 and 70 half
// units, and the first GIF frame ends at 40, so the result is 0,0,1,1. With shown empty every
// entry is 0, so callers check shown first, as scoreAnimation does.
std::vector<int> mapSourceToShown(const std::vector<int>& sourceDelaysCs, const std::vector<ShownFrame>& shown) {
    std::vector<int> result;
    result.reserve(sourceDelaysCs.size());
    // Times in half hundredths, so that the middle of every source interval is a whole number.
    long sourceStart = 0;
    std::size_t current = 0;
    long currentStart = 0;
    for (int delay : sourceDelaysCs) {
        const long middle = sourceStart * 2 + delay;
        // Because the test is <=, a GIF frame ending exactly at a source middle is already
        // replaced there; zero-delay GIF frames end where they start and are stepped over.
        while (current + 1 < shown.size() && (currentStart + shown[current].delayCs) * 2 <= middle) {
            currentStart += shown[current].delayCs;
            ++current;
        }
        result.push_back(static_cast<int>(current));
        sourceStart += delay;
    }
    return result;
}

// Both images are indexed with a's dimensions, so b must be the same size. Identical images give
// cov = varA = varB, so every window term is 1 and the mean is 1.
double ssimLuma(const RgbImage& a, const RgbImage& b) {
    constexpr int kWindow = 11;
    constexpr double kSigma = 1.5;
    // C1 = (K1 L)^2 = 6.5025 and C2 = (K2 L)^2 = 58.5225; they keep each ratio finite where means
    // and variances are near zero.
    constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
    constexpr double kC2 = (0.03 * 255) * (0.03 * 255);
    const int width = a.width;
    const int height = a.height;
    // Below one full window there is no valid region; the NaN returned here also makes the
    // meanSsim of scoreAnimation NaN.
    if (width < kWindow || height < kWindow) return std::numeric_limits<double>::quiet_NaN();

    std::array<double, kWindow> weights{};
    double sum = 0;
    // Tap weights for offsets -5 to 5, normalised to sum 1 so that a flat image keeps its level.
    for (int i = 0; i < kWindow; ++i) {
        const double d = i - kWindow / 2;
        weights[i] = std::exp(-d * d / (2 * kSigma * kSigma));
        sum += weights[i];
    }
    for (double& w : weights) w /= sum;

    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    auto luma = [&](const RgbImage& image) {
        std::vector<double> y(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            y[i] = 0.299 * image.rgb[i * 3] + 0.587 * image.rgb[i * 3 + 1] + 0.114 * image.rgb[i * 3 + 2];
        }
        return y;
    };
    const std::vector<double> ya = luma(a);
    const std::vector<double> yb = luma(b);

    // Five moments, each filtered separably: first along rows, then down the columns.
    const int outWidth = width - kWindow + 1;
    const int outHeight = height - kWindow + 1;
    constexpr int kMoments = 5;
    // For each image row and each of outWidth horizontal positions, the five row-weighted sums of
    // a, b, a^2, b^2 and ab. For example, a 64-wide image gives 54 positions per row.
    std::vector<double> rowPass(static_cast<std::size_t>(outWidth) * height * kMoments);
    for (int y = 0; y < height; ++y) {
        const double* ra = ya.data() + static_cast<std::size_t>(y) * width;
        const double* rb = yb.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < outWidth; ++x) {
            double m[kMoments] = {0, 0, 0, 0, 0};
            for (int k = 0; k < kWindow; ++k) {
                const double w = weights[k];
                const double pa = ra[x + k];
                const double pb = rb[x + k];
                m[0] += w * pa;
                m[1] += w * pb;
                m[2] += w * pa * pa;
                m[3] += w * pb * pb;
                m[4] += w * pa * pb;
            }
            double* out = rowPass.data() + (static_cast<std::size_t>(y) * outWidth + x) * kMoments;
            for (int j = 0; j < kMoments; ++j) out[j] = m[j];
        }
    }
    double total = 0;
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            double m[kMoments] = {0, 0, 0, 0, 0};
            for (int k = 0; k < kWindow; ++k) {
                const double* in = rowPass.data() + (static_cast<std::size_t>(y + k) * outWidth + x) * kMoments;
                for (int j = 0; j < kMoments; ++j) m[j] += weights[k] * in[j];
            }
            const double muA = m[0];
            const double muB = m[1];
            // Variance and covariance from the moments: E[a^2] - E[a]^2 and E[ab] - E[a]E[b].
            const double varA = m[2] - muA * muA;
            const double varB = m[3] - muB * muB;
            const double cov = m[4] - muA * muB;
            total += ((2 * muA * muB + kC1) * (2 * cov + kC2)) / ((muA * muA + muB * muB + kC1) * (varA + varB + kC2));
        }
    }
    // The mean over the (width - 10) x (height - 10) valid windows.
    return total / (static_cast<double>(outWidth) * outHeight);
}

namespace {

std::vector<double> lumaOf(const RgbImage& image) {
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    std::vector<double> y(pixels);
    for (std::size_t i = 0; i < pixels; ++i)
        y[i] = 0.299 * image.rgb[i * 3] + 0.587 * image.rgb[i * 3 + 1] + 0.114 * image.rgb[i * 3 + 2];
    return y;
}

// Separable Gaussian blur, the kernel cut at 3 sigma, the border pixel repeated.
std::vector<double> gaussianBlur(const std::vector<double>& plane, int width, int height, double sigma) {
    // The radius is ceil(3 sigma): sigma 1 gives 3 (7 taps) and sigma 2 gives 6 (13 taps).
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) {
        kernel[static_cast<std::size_t>(k + radius)] = std::exp(-(k * k) / (2 * sigma * sigma));
        sum += kernel[static_cast<std::size_t>(k + radius)];
    }
    // Normalised so the weights sum to 1 despite the cut tails; a flat plane blurs to itself.
    for (double& w : kernel) w /= sum;
    std::vector<double> rows(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (int k = -radius; k <= radius; ++k) {
                // Indices past either edge clamp to the border, which repeats the edge pixel.
                const int sx = std::clamp(x + k, 0, width - 1);
                v += kernel[static_cast<std::size_t>(k + radius)] * plane[static_cast<std::size_t>(y) * width + sx];
            }
            rows[static_cast<std::size_t>(y) * width + x] = v;
        }
    std::vector<double> out(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (int k = -radius; k <= radius; ++k) {
                const int sy = std::clamp(y + k, 0, height - 1);
                v += kernel[static_cast<std::size_t>(k + radius)] * rows[static_cast<std::size_t>(sy) * width + x];
            }
            out[static_cast<std::size_t>(y) * width + x] = v;
        }
    return out;
}

}  // namespace

BandingSum bandingError(const RgbImage& source, const RgbImage& shown) {
    constexpr double kSmoothSigma = 1.0;
    constexpr double kSmoothSpread = 1.5;
    constexpr double kBlurSigma = 2.0;
    BandingSum sum;
    const int width = source.width;
    const int height = source.height;
    // Mismatched or empty pictures give a zero sum, which Rms reports as 0.
    if (width < 1 || height < 1 || shown.width != width || shown.height != height) return sum;
    const std::vector<double> ySource = lumaOf(source);
    const std::vector<double> yShown = lumaOf(shown);
    // Local variance as E[y^2] - E[y]^2 under the same window.
    std::vector<double> squares(ySource.size());
    for (std::size_t i = 0; i < ySource.size(); ++i) squares[i] = ySource[i] * ySource[i];
    const std::vector<double> localMean = gaussianBlur(ySource, width, height, kSmoothSigma);
    const std::vector<double> localSquares = gaussianBlur(squares, width, height, kSmoothSigma);
    const std::vector<double> blurSource = gaussianBlur(ySource, width, height, kBlurSigma);
    const std::vector<double> blurShown = gaussianBlur(yShown, width, height, kBlurSigma);
    for (std::size_t i = 0; i < ySource.size(); ++i) {
        // E[y^2] - E[y]^2 can come out slightly negative from rounding, hence the floor at 0.
        const double variance = std::max(0.0, localSquares[i] - localMean[i] * localMean[i]);
        // Only pixels with local variance under 1.5^2 = 2.25 squared levels count as smooth;
        // textured areas add nothing, not even to the pixel count.
        if (variance >= kSmoothSpread * kSmoothSpread) continue;
        const double d = blurShown[i] - blurSource[i];
        sum.squaredError += d * d;
        ++sum.smoothPixels;
    }
    return sum;
}

// Loops over a's bytes and reads b at the same index, so b must be at least as large. Example:
// every channel off by one gives 1.
double meanSquaredError(const RgbImage& a, const RgbImage& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
        sum += d * d;
    }
    // Empty images give 0, which psnrFromMse turns into infinity.
    return a.rgb.empty() ? 0 : sum / static_cast<double>(a.rgb.size());
}

double psnrFromMse(double mse) {
    if (mse <= 0) return std::numeric_limits<double>::infinity();
    // With mse 1 this is 10 log10(65025), about 48.13 dB.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

bool scoreAnimation(const std::vector<RgbImage>& sources, const std::vector<int>& sourceDelaysCs,
                    const std::vector<ShownFrame>& shown, QualityScore& score, std::string& error) {
    // Reset first, so per-frame vectors from an earlier call do not carry over.
    score = QualityScore{};
    if (sources.empty() || shown.empty() || sources.size() != sourceDelaysCs.size()) {
        error = "nothing to compare";
        return false;
    }
    // Each source is checked against the first composed frame only; all composed frames share the
    // logical screen size.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].width != shown.front().picture.width || sources[i].height != shown.front().picture.height) {
            error = "source frame " + std::to_string(i) + " is " + std::to_string(sources[i].width) + "x" +
                    std::to_string(sources[i].height) + ", the GIF is " + std::to_string(shown.front().picture.width) +
                    "x" + std::to_string(shown.front().picture.height);
            return false;
        }
    }
    score.sourceFrames = static_cast<int>(sources.size());
    score.gifFrames = static_cast<int>(shown.size());
    for (const ShownFrame& frame : shown) score.gifDurationCs += frame.delayCs;
    for (int delay : sourceDelaysCs) score.sourceDurationCs += delay;

    // onScreen[i] names the composed frame that source i is judged against; one GIF frame can
    // serve several sources.
    const std::vector<int> onScreen = mapSourceToShown(sourceDelaysCs, shown);
    double mseSum = 0;
    double ssimSum = 0;
    BandingSum bandingSum;
    score.worstPsnr = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const RgbImage& picture = shown[onScreen[i]].picture;
        const double mse = meanSquaredError(sources[i], picture);
        const double psnr = psnrFromMse(mse);
        const double ssim = ssimLuma(sources[i], picture);
        score.framePsnr.push_back(psnr);
        score.frameSsim.push_back(ssim);
        const BandingSum banding = bandingError(sources[i], picture);
        score.frameBanding.push_back(banding.Rms());
        score.worstBanding = std::max(score.worstBanding, banding.Rms());
        // Squared error and pixel count are pooled, so a frame with more smooth pixels weighs more
        // in score.banding than in a mean of per-frame values.
        bandingSum.squaredError += banding.squaredError;
        bandingSum.smoothPixels += banding.smoothPixels;
        mseSum += mse;
        ssimSum += ssim;
        // The worstFrame < 0 test records frame 0 even when every frame is exact, since inf < inf
        // is false.
        if (score.worstFrame < 0 || psnr < score.worstPsnr) {
            score.worstPsnr = psnr;
            score.worstFrame = static_cast<int>(i);
        }
    }
    // The PSNR of the mean MSE, not the mean of the PSNRs. Frames with mse 0 and 2 give mse 1 and
    // 48.13 dB, where averaging the PSNRs would give infinity.
    score.meanPsnr = psnrFromMse(mseSum / static_cast<double>(sources.size()));
    score.meanSsim = ssimSum / static_cast<double>(sources.size());
    score.banding = bandingSum.Rms();
    return true;
}

bool readPng(const std::string& path, RgbImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    // Setting the format after the header read asks libpng to convert any PNG type to 8-bit RGB.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // With that format PNG_IMAGE_SIZE is width * 3 * height bytes, matching the RgbImage layout.
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    // Transparent pixels are composed onto black, as the canvas of an unpainted GIF.
    png_color black{0, 0, 0};
    // Stride 0 means packed rows with no padding.
    if (!png_image_finish_read(&png, &black, image.rgb.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const RgbImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // Stride 0 reads rgb as packed rows, so rgb must hold width * height * 3 bytes.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        return false;
    }
    return true;
}

}  // namespace brelvon::bench
