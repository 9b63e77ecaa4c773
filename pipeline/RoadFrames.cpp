#include "pipeline/RoadFrames.h"

#include <new>

#include "imaging/OwnPalette.h"
#include "pipeline/FrameBuilder.h"

namespace {

// The entry's picture, or the clip frame read for it, cropped and fitted to the output size.
bool FittedFrame(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                 CRaster* clipFrame, CRaster& frame, std::string& reason)
{
    if (clipFrame == nullptr)
        return LoadFittedPicture(entry, settings, frame, reason, options);
    frame.TakeOver(*clipFrame, false);
    return FitPicture(frame, settings, reason, options);
}

bool FittedQualityPicture(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                          CRaster* clipFrame, RgbPicture& picture, std::string& reason)
{
    try {
        CRaster frame;
        if (!FittedFrame(entry, settings, options, clipFrame, frame, reason))
            return false;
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
    return FittedQualityPicture(entry, settings, options, nullptr, picture, reason);
}

bool PrepareQualityFrame(const ImageEntry& entry, int32_t delay, const AnimationSettings& settings,
                         const MakeOptions& options, const QualityLevelParams& params, PreparedFrame& frame,
                         std::string& reason, CRaster* clipFrame)
{
    if (!FittedQualityPicture(entry, settings, options, clipFrame, frame.picture, reason))
        return false;
    frame.delay = delay;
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
        if (!FittedFrame(entry, settings, options, clipFrame, frame, reason))
            return false;
        if (original != nullptr && !RgbPictureFromRaster(frame, *original))
            *original = RgbPicture{};
        if (!ReduceToOwnPalette(frame, reason))
            return false;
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
