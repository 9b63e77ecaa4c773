#pragma once

#include <string>
#include <vector>

#include "frames/GifExpansion.h"

// The files a folder contributes when it is chosen as an input: every file in it (not in its
// subfolders, not hidden) whose name the add rules take or that is named as a video clip, in name
// order. This is the one place that
// decides what a folder holds for the add rules; a new kind of input joins here through
// KindOfChosenFile.
struct FolderListing {
    std::vector<std::string> paths;  // folder + name, in name order
    std::string reason;              // why the folder could not be read; empty when it was
};

// True when `path` names a folder (links followed).
bool IsFolder(const std::string& path);

FolderListing UsableFilesInFolder(const std::string& folder);

// Name order as a file manager shows it: runs of digits compare by their value ("frame9" before
// "frame10"), letters without regard to case; names equal that way fall back to their bytes, so the
// order is total and the same on every run.
bool ComesBeforeInNameOrder(const std::string& a, const std::string& b);

// The chosen paths with every folder among them replaced by its usable files, in place. A folder
// that cannot be read, or holds no such file, is left out and named in `skipped` with the reason.
std::vector<std::string> WithFolderContents(const std::vector<std::string>& paths,
                                            std::vector<SkippedFile>* skipped = nullptr);

inline constexpr const char* kNoPictureInFolder =
    "the folder holds no file ending in .bmp, .jpg, .jpeg, .jpe, .gif, .tif, .tiff or .png";
