#include "pipeline/MakeProblem.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "imaging/LastError.h"
#include "pipeline/MakeAnimation.h"
#include "pipeline/PictureCheck.h"

namespace {

bool IsSystemText(const std::string& reason, std::initializer_list<int> errorNumbers)
{
    for (int number : errorNumbers) {
        if (reason == std::strerror(number))
            return true;
    }
    return false;
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

// The reasons that mean the same whatever file they concern.
std::optional<MakeProblem> ProblemOfReasonAlone(const MakeResult& failure)
{
    const std::string& reason = failure.reason;
    if (failure.cropLeftNothing)
        return MakeProblem::CropLeftNothing;
    if (reason == "Please add image files to list")
        return MakeProblem::NoPictures;
    // The clip reader and the video writer both word a program that cannot be started this way.
    if (StartsWith(reason, "the program ") && reason.find(" but was not found") != std::string::npos)
        return MakeProblem::ProgramMissing;
    // The size search of the GIF quality road ("even quality 1 gives ...") and of WebP ("even
    // quality 0 gives ...", "the lossless file has ...").
    if (StartsWith(reason, "even quality ") || StartsWith(reason, "the lossless file has "))
        return MakeProblem::OverSizeLimit;
    if (reason.find(errortext::kOutOfMemory) != std::string::npos || IsSystemText(reason, {ENOMEM}))
        return MakeProblem::OutOfMemory;
    return std::nullopt;
}

MakeProblem ProblemOfTarget(const std::string& reason)
{
    if (IsSystemText(reason, {EACCES, EPERM}))
        return MakeProblem::NoPermission;
    if (reason == errortext::kStreamShort || IsSystemText(reason, {ENOSPC, EDQUOT, EFBIG}))
        return MakeProblem::DiskFull;
    if (IsSystemText(reason, {EROFS}))
        return MakeProblem::ReadOnlyDisk;
    if (IsSystemText(reason, {ENOENT, ENOTDIR}))
        return MakeProblem::NoSuchFolder;
    if (reason == "is a folder" || IsSystemText(reason, {EISDIR}))
        return MakeProblem::IsAFolder;
    if (IsSystemText(reason, {EIO}))
        return MakeProblem::DiskError;
    return MakeProblem::Other;
}

MakeProblem CodeOfPictureProblem(PictureProblem problem)
{
    switch (problem) {
    case PictureProblem::None:
    case PictureProblem::CannotOpen:
        break;
    case PictureProblem::NotAPicture:
        return MakeProblem::NotAPicture;
    case PictureProblem::TooBig:
        return MakeProblem::PictureTooBig;
    case PictureProblem::Damaged:
        return MakeProblem::PictureDamaged;
    }
    return MakeProblem::PictureCannotOpen;
}

// The decoders' words cannot tell a file of another kind from a broken picture (the last decoder
// tried has the last word), so the picture is looked at again as the add looked at it, which also
// gives the same word for it as its mark in the list. A picture that reads now failed for a
// passing reason, and the make's words decide.
MakeProblem ProblemOfPicture(const ImageEntry& entry, const std::string& reason)
{
    const PictureCheck check = CheckPicture(entry);
    if (!check.Usable())
        return CodeOfPictureProblem(check.problem);
    if (reason == "the file cannot be read" || IsSystemText(reason, {ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, EIO}))
        return MakeProblem::PictureCannotOpen;
    return CodeOfPictureProblem(ClassifyDecodeFailure(reason));
}

}  // namespace

MakeProblem ClassifyMakeFailure(const MakeResult& failure, const std::vector<ImageEntry>& entries,
                                const std::string& targetPath)
{
    if (failure.ok || failure.cancelled)
        return MakeProblem::None;
    if (const std::optional<MakeProblem> problem = ProblemOfReasonAlone(failure))
        return *problem;
    // Writing, creating in and replacing are the target's; a file that is only used is a source,
    // when an entry names it.
    if (failure.failedAction == FileAction::Use && !failure.failedPath.empty() && failure.failedPath != targetPath) {
        for (const ImageEntry& entry : entries) {
            if (entry.FullPath() != failure.failedPath)
                continue;
            return entry.clip ? MakeProblem::ClipUnreadable : ProblemOfPicture(entry, failure.reason);
        }
    }
    return ProblemOfTarget(failure.reason);
}
