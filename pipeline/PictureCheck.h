#pragma once

#include <string>

#include "frames/FrameList.h"

// Why a picture cannot be used, as a code the window translates; `reason` keeps the decoder's own
// English words for the CLI and for a window in English.
enum class PictureProblem {
    None,
    CannotOpen,   // missing, unreadable, a folder: the file cannot be opened at all
    NotAPicture,  // no decoder takes its bytes
    TooBig,       // its pixels would pass the picture limit or the memory at hand
    Damaged,      // a decoder took it and then found its data broken
};

struct PictureCheck {
    PictureProblem problem = PictureProblem::None;
    std::string reason;

    bool Usable() const { return problem == PictureProblem::None; }
};

// Decodes the entry's file with the decoders the make uses, so a picture that passes here is one
// the make can read. A clip entry is not looked at (its reader answers at make time).
PictureCheck CheckPicture(const ImageEntry& entry);

// The code of a decode that failed with `lastError` (empty when the file could not be opened).
PictureProblem ClassifyDecodeFailure(const std::string& lastError);
