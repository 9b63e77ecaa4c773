#include "pipeline/RoadFrames.h"

#include <new>

#include "imaging/OwnPalette.h"
#include "pipeline/FrameBuilder.h"

bool LoadQualityPicture(const ImageEntry& entry, const AnimationSettings& settings, const MakeOptions& options,
                        RgbPicture& picture, std::string& reason)
{
    try {
        CRaster frame;
        if (!LoadFittedPicture(entry, settings, frame, reason, options))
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

bool PrepareQualityFrame(const ImageEntry& entry, int32_t delay, const AnimationSettings& settings,
                         const MakeOptions& options, const QualityLevelParams& params, PreparedFrame& frame,
                         std::string& reason)
{
    if (!LoadQualityPicture(entry, settings, options, frame.picture, reason))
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
                       RgbPicture& shown, RgbPicture* original, std::string& reason)
{
    try {
        CRaster frame;
        if (!LoadFittedPicture(entry, settings, frame, reason, options))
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
