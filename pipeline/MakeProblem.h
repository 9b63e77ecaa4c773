#pragma once

#include <string>
#include <vector>

#include "frames/FrameList.h"

struct MakeResult;

// Why a make failed, as a code the window words in its own language. MakeResult::reason keeps the
// English words of the layer below, which the CLI prints and a window in English shows.
enum class MakeProblem {
    None,
    Other,  // no code fits; the reason is all that is known
    NoPictures,
    // The target or its folder (failedAction says whether writing, creating in or replacing).
    NoPermission,
    DiskFull,
    ReadOnlyDisk,
    NoSuchFolder,
    IsAFolder,
    DiskError,
    // A source of the list (failedPath names it).
    PictureCannotOpen,
    NotAPicture,
    PictureTooBig,
    PictureDamaged,
    CropLeftNothing,
    ClipUnreadable,
    // ffmpeg or ffprobe, which clips and MP4/WebM need, cannot be started.
    ProgramMissing,
    // The make itself.
    OutOfMemory,
    OverSizeLimit,
};

// The code of a failed make of `entries` into targetPath, from where it failed (an entry's file,
// the target, or nowhere in particular) and the reason's words. The words it knows are the
// system's (strerror) and the ones the roads and writers share; a rewording there turns the code
// into Other, which the make tests would see.
MakeProblem ClassifyMakeFailure(const MakeResult& failure, const std::vector<ImageEntry>& entries,
                                const std::string& targetPath);
