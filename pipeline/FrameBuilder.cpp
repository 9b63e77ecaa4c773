/*
 * Turns one entry into a picture for the animation in stages that build on each other. The file is
 * decoded by its type key, pictures under 16 bits are expanded, and options.shape.crop is cut out
 * (LoadSourcePicture, CropSourcePicture). LoadFittedPicture then fits the result to the output
 * size, and BuildFrame also reduces it to its own palette and sets its delay. FitPicture and
 * BuildFrameFromPicture run the same later stages on a picture decoded elsewhere. ReadPictureSize
 * probes a clip or decodes a still only for its size.
 */
#include "pipeline/FrameBuilder.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "imaging/Decoders.h"
#include "imaging/OwnPalette.h"
#include "pipeline/ClipFrames.h"
#include "pipeline/FrameCrop.h"
#include "pipeline/FrameFit.h"

// The comparison ignores case. "Photo.JPEG" gives "jpg", "scan.Tiff" gives "tif", "A.PNG" gives
// "png", and a name of three characters or fewer is lower-cased whole.
std::string TypeKeyOf(const std::string& fileName)
{
    // The decoder keys are three letters; the four-letter names of the same formats map onto them.
    const auto endsWith = [&fileName](std::string_view ending) {
        return fileName.size() >= ending.size() &&
               strncasecmp(fileName.data() + fileName.size() - ending.size(), ending.data(), ending.size()) == 0;
    };
    if (endsWith(".jpeg"))
        return "jpg";
    if (endsWith(".tiff"))
        return "tif";
    std::string key = fileName.size() > 3 ? fileName.substr(fileName.size() - 3) : fileName;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

namespace {

// LoadFile leaves lastError alone when the file cannot even be opened; say why it could not.
std::string OpenFailure(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A failed open leaves errno set, so the system's own text (a missing file, say) becomes the
    // reason; a file that opens gets the general message.
    if (file == nullptr)
        return std::strerror(errno);
    std::fclose(file);
    return "the file cannot be read";
}

}  // namespace

bool LoadSourcePicture(const ImageEntry& entry, const MakeOptions& options, CRaster& picture, std::string& reason,
                       bool* cropLeftNothing)
{
    const std::string path = entry.FullPath();
    if (!LoadByExtension(picture, path, TypeKeyOf(entry.fileName)) || !picture.HasPixels()) {
        picture.Release();
        // The decoder's own error is preferred; OpenFailure only covers a decode that set none.
        reason = picture.lastError.empty() ? OpenFailure(path) : picture.lastError;
        return false;
    }
    return CropSourcePicture(picture, options, reason, cropLeftNothing);
}

bool CropSourcePicture(CRaster& picture, const MakeOptions& options, std::string& reason, bool* cropLeftNothing)
{
    // The steps below keep the picture as it was when they refuse (a size beyond the memory limit
    // keeps the decoded size); it is still a whole picture, so the road goes on.
    if (picture.BitsPerPixel() < 16)
        picture.ExpandToTrueColour();
    if (!CropPicture(picture, options.shape.crop, reason)) {
        // Tells the caller whether the crop rectangle has no area inside this picture's size, as
        // opposed to a crop that failed for another reason.
        if (cropLeftNothing != nullptr)
            *cropLeftNothing = !CropOfPicture(options.shape.crop, picture.Width(), picture.Height());
        picture.Release();
        return false;
    }
    return true;
}

bool LoadFittedPicture(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame, std::string& reason,
                       const MakeOptions& options, bool* cropLeftNothing)
{
    if (!LoadSourcePicture(entry, options, frame, reason, cropLeftNothing))
        return false;
    // Padding that the fit adds is filled with options.background.
    FitToOutputSize(frame, settings.outputWidth, settings.outputHeight, options.fit, options.background);
    return true;
}

bool FitPicture(CRaster& frame, const AnimationSettings& settings, std::string& reason, const MakeOptions& options)
{
    // No cropLeftNothing is passed, so a crop failure here only reports its reason.
    if (!CropSourcePicture(frame, options, reason))
        return false;
    FitToOutputSize(frame, settings.outputWidth, settings.outputHeight, options.fit, options.background);
    return true;
}

bool BuildFrameFromPicture(CRaster& frame, const AnimationSettings& settings, std::string& reason,
                           const MakeOptions& options)
{
    if (!FitPicture(frame, settings, reason, options))
        return false;
    // The frame is released on failure so that a false result always leaves no pixels behind.
    if (!ReduceToOwnPalette(frame, reason)) {
        frame.Release();
        return false;
    }
    return true;
}

bool BuildFrame(const ImageEntry& entry, const AnimationSettings& settings, CRaster& frame, std::string& reason,
                const MakeOptions& options, bool* cropLeftNothing)
{
    if (!LoadFittedPicture(entry, settings, frame, reason, options, cropLeftNothing))
        return false;
    if (!ReduceToOwnPalette(frame, reason)) {
        frame.Release();
        return false;
    }
    // The delay is set only after every step succeeded: the entry's own display time, else the
    // common one.
    frame.frameDelay = entry.DisplayTimeWith(settings.displayTime);
    return true;
}

bool ReadPictureSize(const ImageEntry& entry, int& width, int& height, std::string& reason)
{
    const std::string path = entry.FullPath();
    // A clip is probed instead of decoded, and its displayed size is used; a missing probe program
    // gets its own reason.
    if (entry.clip) {
        ClipProbe probe;
        ClipFailure failure;
        if (!ProbeClip(path, probe, failure)) {
            reason = failure.programMissing ? MissingClipProgramsReason("ffprobe") : failure.reason;
            return false;
        }
        width = probe.DisplayWidth();
        height = probe.DisplayHeight();
        return true;
    }
    // A still is decoded in full only to read its size; no crop is applied, so the decoded size
    // comes back.
    CRaster picture;
    if (!LoadByExtension(picture, path, TypeKeyOf(entry.fileName)) || !picture.HasPixels()) {
        reason = picture.lastError.empty() ? OpenFailure(path) : picture.lastError;
        return false;
    }
    width = picture.Width();
    height = picture.Height();
    return true;
}
