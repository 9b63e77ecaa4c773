#include "pipeline/PictureCheck.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "imaging/Decoders.h"
#include "imaging/Raster.h"
#include "pipeline/FrameBuilder.h"

namespace {

// The leading bytes of every format a decoder of ours reads. A refused file that starts with one of
// them is a broken picture; one that starts with none is no picture of ours at all (the decoders'
// own refusal texts cannot say which, as the last decoder tried has the last word).
bool StartsLikeAPicture(std::string_view head)
{
    constexpr std::string_view kSignatures[] = {
        "BM", "\xFF\xD8\xFF", "GIF87a", "GIF89a", "\x89PNG\r\n\x1A\n", std::string_view("II*\0", 4),
        std::string_view("MM\0*", 4)};
    for (std::string_view signature : kSignatures) {
        if (head.substr(0, signature.size()) == signature)
            return true;
    }
    return false;
}

}  // namespace

PictureProblem ClassifyDecodeFailure(const std::string& lastError)
{
    if (lastError.empty())
        return PictureProblem::CannotOpen;
    if (lastError == "Decode: Unknown or wrong format")
        return PictureProblem::NotAPicture;
    // The picture limit and the allocation failures, as the raster and the decoders word them.
    for (const char* tooBig : {"RASTER_MAX_MEMORY exceeded", "out of memory", "can't allocate memory"}) {
        if (lastError.find(tooBig) != std::string::npos)
            return PictureProblem::TooBig;
    }
    return PictureProblem::Damaged;
}

PictureCheck CheckPicture(const ImageEntry& entry)
{
    if (entry.clip)
        return {};
    const std::string path = entry.FullPath();
    std::array<char, 8> head{};
    size_t headLength = 0;
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return {PictureProblem::CannotOpen, std::strerror(errno)};
        // A folder opens for reading here; only the read tells it from a file.
        errno = 0;
        headLength = std::fread(head.data(), 1, head.size(), file);
        const int readError = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
        std::fclose(file);
        if (readError != 0)
            return {PictureProblem::CannotOpen, std::strerror(readError)};
    }
    CRaster picture;
    bool decoded = false;
    try {
        decoded = LoadByExtension(picture, path, TypeKeyOf(entry.fileName)) && picture.HasPixels();
    } catch (const std::bad_alloc&) {
        return {PictureProblem::TooBig, "out of memory"};
    }
    if (decoded)
        return {};
    const std::string reason = picture.lastError.empty() ? "the file cannot be read" : picture.lastError;
    if (!StartsLikeAPicture(std::string_view(head.data(), headLength)))
        return {PictureProblem::NotAPicture, reason};
    PictureProblem problem = ClassifyDecodeFailure(picture.lastError);
    if (problem == PictureProblem::NotAPicture || problem == PictureProblem::CannotOpen)
        problem = PictureProblem::Damaged;
    return {problem, reason};
}
