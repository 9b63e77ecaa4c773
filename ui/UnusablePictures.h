#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "pipeline/PictureCheck.h"
#include "ui/DialogTexts.h"

class QProgressDialog;

// The word a thumbnail shows for a file that cannot be used.
QString UnusableWord(PictureProblem problem);

// Why a file cannot be used, in the window's language: the problem's own sentence, and in English
// the decoder's words after it (they exist only in English, so a Chinese window keeps to the code).
QString UnusableReason(const PictureCheck& check, DialogLanguage language);

// Checks every entry on worker threads while `progress` counts them; Cancel on the box stops the
// checks, and the entries not checked by then come back empty.
std::vector<std::optional<PictureCheck>> CheckPicturesUnder(QProgressDialog& progress,
                                                            const std::vector<ImageEntry>& entries);
