/*
 * Builds one frame's picture for the preview and the size estimate, through the same decode, fit
 * and palette steps the make uses. FittedFrame gets a raster at the output size in one of three
 * ways: a clip frame taken over and refitted, a picture flattened with its see-through pixels
 * marked in `clear`, or a plain fitted picture. FittedQualityPicture checks that raster and turns
 * it into RGB for the quality road. ExactFrameAsShown instead reduces it to a palette and expands
 * it back, as the exact road writes it. Each entry point turns an out-of-memory exception into a
 * false return with a reason.
 */
#include "pipeline/RoadFrames.h"

#include <new>

#include "imaging/OwnPalette.h"
#include "pipeline/FrameAlpha.h"
#include "pipeline/FrameBuilder.h"

namespace {

// The entry's picture, or the clip frame read for it, cropped and fitted to the output size. A
// GIF that uses opacity gets the picture flattened as the make flattens it, its see-through
// pixels marked in `clear` (a clip's frames are opaque).
bool FittedFrame(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                 CRaster* clipFrame, CRaster& frame, std::vector<uint8_t>& clear, std::string& reason)
{
    // Emptied first, so a caller sees an empty mask whenever no flattening happened;
    // ExactFrameAsShown relies on that to pick its palette reduction.
    clear.clear();
    if (clipFrame == nullptr && GifUsesOpacity(options)) {
        OpacityPlane opacity;
        if (!LoadFittedPictureWithOpacity(entry, settings, options, frame, opacity, reason))
            return false;
        FlattenOpacityForGif(frame, opacity, options, clear);
        return true;
    }
    if (clipFrame == nullptr)
        return LoadFittedPicture(entry, settings, frame, reason, options);
    // The clip frame's pixels become this raster, which is then fitted in place; clip frames never
    // take the opacity path.
    frame.TakeOver(*clipFrame, false);
    return FitPicture(frame, settings, reason, options);
}

bool FittedQualityPicture(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                          CRaster* clipFrame, RgbPicture& picture, std::vector<uint8_t>& clear, std::string& reason)
{
    try {
        CRaster frame;
        if (!FittedFrame(entry, settings, options, clipFrame, frame, clear, reason))
            return false;
        // The quality road works on 24-bit RGB pictures of exactly outputWidth x outputHeight, so
        // any other result is refused. The raster's own error is reported when it has one.
        if (frame.BitsPerPixel() != 24 || frame.Width() != settings.outputWidth || frame.Height() != settings.outputHeight ||
            !RgbPictureFromRaster(frame, picture)) {
            reason = frame.lastError.empty() ? "the picture cannot be resized to the output size" : frame.lastError;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
}

}  // namespace

bool LoadQualityPicture(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                        RgbPicture& picture, std::string& reason)
{
    std::vector<uint8_t> clear;
    // Only the picture is wanted: the see-through mask is built, then dropped.
    return FittedQualityPicture(entry, settings, options, nullptr, picture, clear, reason);
}

bool PrepareQualityFrame(const ImageEntry& entry, int32_t delay, const AnimationSettings& settings,
                         const MakeOptions& options, const QualityLevelParams& params, PreparedFrame& frame,
                         std::string& reason, CRaster* clipFrame)
{
    if (!FittedQualityPicture(entry, settings, options, clipFrame, frame.picture, frame.clear, reason))
        return false;
    // Delay and the transparency flag are filled in only after the picture succeeded, and before
    // PreparePalette is handed the whole frame.
    frame.delay = delay;
    frame.leavesTransparentEntry = options.transparent;
    try {
        PreparePalette(frame, params);
        return true;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
}

bool ExactFrameAsShown(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                       RgbPicture& shown, RgbPicture* original, std::string& reason, CRaster* clipFrame)
{
    try {
        CRaster frame;
        std::vector<uint8_t> clear;
        if (!FittedFrame(entry, settings, options, clipFrame, frame, clear, reason))
            return false;
        // `original` is optional; if it cannot be converted it is left empty and the call still
        // goes on.
        if (original != nullptr && !RgbPictureFromRaster(frame, *original))
            *original = RgbPicture{};
        // See-through pixels show the palette's free entry, black: nothing is drawn beneath them.
        if (!(clear.empty() ? ReduceToOwnPalette(frame, reason) : ReduceToOwnPaletteWithClearPixels(frame, clear, reason)))
            return false;
        // Expanding the reduced frame back to true colour gives the pixels a viewer would show.
        if (!frame.ExpandToTrueColour() || !RgbPictureFromRaster(frame, shown)) {
            reason = frame.lastError.empty() ? "the frame cannot be shown" : frame.lastError;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
}
