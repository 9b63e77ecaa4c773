#include "pipeline/FrameAlpha.h"

#include <algorithm>

#include "imaging/AlphaPlane.h"
#include "imaging/Decoders.h"
#include "imaging/OwnPalette.h"
#include "pipeline/FrameBuilder.h"
#include "pipeline/FrameFit.h"

namespace {

// Pixels below this opacity are the ones a GIF leaves transparent: a GIF pixel is either shown
// or not, and half is where the rounding turns.
constexpr uint8_t kHalfOpacity = 128;

// The opacity as a grey 24-bit raster, so that the colour's own crop and fit steps move and
// resize it the same way.
bool OpacityRaster(int width, int height, const uint8_t* opacity, CRaster& raster)
{
    if (raster.Create(width, height, 24, kFormatBmp) == nullptr)
        return false;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = raster.RowFromTop(y);
        const uint8_t* in = opacity + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x)
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = in[x];
    }
    return true;
}

// A decoded palette picture with a transparent index (a GIF's): opacity 0 where the index stands.
bool OpacityOfTransparentIndex(const CRaster& picture, std::vector<uint8_t>& opacity)
{
    const int bits = picture.BitsPerPixel();
    if (picture.transparentIndex < 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return false;
    const int width = picture.Width();
    opacity.assign(static_cast<size_t>(width) * static_cast<size_t>(picture.Height()), 255);
    const unsigned mask = (1u << bits) - 1;
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.RowFromTop(y);
        uint8_t* out = &opacity[static_cast<size_t>(y) * static_cast<size_t>(width)];
        for (int x = 0; x < width; ++x) {
            const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
            const unsigned index = (row[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) & mask;
            if (static_cast<int32_t>(index) == picture.transparentIndex)
                out[x] = 0;
        }
    }
    return true;
}

// The source's opacity at its decoded size, as a grey raster; empty when it has none.
// A GIF made without `transparent` already keeps a source's transparent index as GIFs always
// have, so only an alpha plane is blended there; a given background must not fill what stayed
// transparent before.
// A TIFF's colours come out of its decoder with the alpha multiplied in; they are swapped for the
// colours as the alpha plane read them.
void ReadSourceOpacity(const ImageEntry& entry, CRaster& decoded, const MakeOptions& options, CRaster& opacity)
{
    const bool indexIsOpacity = options.format != OutputFormat::Gif || options.transparent;
    std::vector<uint8_t> fromIndex;
    if (indexIsOpacity && OpacityOfTransparentIndex(decoded, fromIndex)) {
        OpacityRaster(decoded.Width(), decoded.Height(), fromIndex.data(), opacity);
        return;
    }
    const std::string key = TypeKeyOf(entry.fileName);
    if (key != "png" && key != "tif")
        return;
    AlphaPlane plane;
    std::string reason;
    // The colour decoder read this file; an alpha that does not match it is not used.
    if (!ReadAlphaPlane(entry.FullPath(), plane, reason) || plane.width != decoded.Width() ||
        plane.height != decoded.Height())
        return;
    if (!plane.straightBgr.empty()) {
        if (decoded.BitsPerPixel() != 24 || plane.straightBgr.size() != plane.alpha.size() * 3)
            return;
        const size_t rowBytes = static_cast<size_t>(plane.width) * 3;
        for (int y = 0; y < plane.height; ++y)
            std::copy_n(&plane.straightBgr[static_cast<size_t>(y) * rowBytes], rowBytes, decoded.RowFromTop(y));
    }
    OpacityRaster(plane.width, plane.height, plane.alpha.data(), opacity);
}

}  // namespace

bool LoadFittedPictureWithOpacity(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                                  CRaster& frame, OpacityPlane& opacity, std::string& reason, bool* cropLeftNothing)
{
    opacity.clear();
    const std::string path = entry.FullPath();
    if (!LoadByExtension(frame, path, TypeKeyOf(entry.fileName)) || !frame.HasPixels()) {
        frame.Release();
        reason = frame.lastError.empty() ? "the file cannot be read" : frame.lastError;
        return false;
    }
    CRaster alpha;
    ReadSourceOpacity(entry, frame, options, alpha);
    if (!CropSourcePicture(frame, options, reason, cropLeftNothing))
        return false;
    FitToOutputSize(frame, settings.outputWidth, settings.outputHeight, options.fit, options.background);
    std::string alphaReason;
    if (!alpha.HasPixels() || !CropSourcePicture(alpha, options, alphaReason))
        return true;
    // Padding added by the fit is no part of the picture: it stays see-through.
    FitToOutputSize(alpha, settings.outputWidth, settings.outputHeight, options.fit, 0x000000);
    if (alpha.Width() != frame.Width() || alpha.Height() != frame.Height() || alpha.BitsPerPixel() != 24)
        return true;
    const int width = alpha.Width();
    opacity.resize(static_cast<size_t>(width) * static_cast<size_t>(alpha.Height()));
    for (int y = 0; y < alpha.Height(); ++y) {
        const uint8_t* row = alpha.RowFromTop(y);
        uint8_t* out = &opacity[static_cast<size_t>(y) * static_cast<size_t>(width)];
        for (int x = 0; x < width; ++x)
            out[x] = row[x * 3];
    }
    return true;
}

bool GifUsesOpacity(const MakeOptions& options)
{
    return options.format == OutputFormat::Gif && (options.transparent || options.blendBackground);
}

void FlattenOpacityForGif(CRaster& frame, const OpacityPlane& opacity, const MakeOptions& options,
                          std::vector<uint8_t>& clear)
{
    clear.clear();
    const int width = frame.Width();
    const int height = frame.Height();
    if (opacity.size() != static_cast<size_t>(width) * static_cast<size_t>(height) || frame.BitsPerPixel() != 24)
        return;
    const uint8_t background[3] = {static_cast<uint8_t>(options.background), static_cast<uint8_t>(options.background >> 8),
                                   static_cast<uint8_t>(options.background >> 16)};
    bool anyClear = false;
    std::vector<uint8_t> marks(opacity.size(), 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* bgr = frame.RowFromTop(y);
        const uint8_t* a = &opacity[static_cast<size_t>(y) * static_cast<size_t>(width)];
        uint8_t* mark = &marks[static_cast<size_t>(y) * static_cast<size_t>(width)];
        for (int x = 0; x < width; ++x) {
            if (options.transparent && a[x] < kHalfOpacity) {
                mark[x] = 1;
                anyClear = true;
            } else if (options.blendBackground && a[x] < 255) {
                for (int c = 0; c < 3; ++c)
                    bgr[x * 3 + c] = static_cast<uint8_t>((bgr[x * 3 + c] * a[x] + background[c] * (255 - a[x]) + 127) / 255);
            }
        }
    }
    if (!anyClear)
        return;
    // A clear pixel takes the colour of the visible pixel before it in its row (the first visible
    // one at the row's start; the row above when none is visible), so what lies beneath the
    // transparency neither spends palette entries nor bleeds into the diffusion.
    for (int y = 0; y < height; ++y) {
        uint8_t* bgr = frame.RowFromTop(y);
        const uint8_t* mark = &marks[static_cast<size_t>(y) * static_cast<size_t>(width)];
        int firstVisible = 0;
        while (firstVisible < width && mark[firstVisible] != 0)
            ++firstVisible;
        if (firstVisible == width) {
            if (y > 0)
                std::copy_n(frame.RowFromTop(y - 1), static_cast<size_t>(width) * 3, bgr);
            continue;
        }
        int source = firstVisible;
        for (int x = 0; x < width; ++x) {
            if (mark[x] == 0)
                source = x;
            else
                std::copy_n(bgr + source * 3, 3, bgr + x * 3);
        }
    }
    clear = std::move(marks);
}

bool BuildFrameWithOpacity(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame,
                           std::string& reason, const MakeOptions& options, bool* cropLeftNothing)
{
    OpacityPlane opacity;
    if (!LoadFittedPictureWithOpacity(entry, settings, options, frame, opacity, reason, cropLeftNothing))
        return false;
    std::vector<uint8_t> clear;
    FlattenOpacityForGif(frame, opacity, options, clear);
    const bool reduced =
        clear.empty() ? ReduceToOwnPalette(frame, reason) : ReduceToOwnPaletteWithClearPixels(frame, clear, reason);
    if (!reduced) {
        frame.Release();
        return false;
    }
    frame.frameDelay = entry.DisplayTimeWith(settings.displayTime);
    return true;
}
