#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frames/FrameList.h"
#include "imaging/DecodeGif.h"

// The frame files written when a multi-frame GIF is added. They live in a private folder
// (mode 0700) made inside the system temporary folder on the first expansion, so that nobody
// else can plant a link under one of the predictable frame file names.
class TempFrameFiles {
public:
    // baseFolder: where the private folder is made; empty means the system temporary folder.
    explicit TempFrameFiles(std::string baseFolder = {});
    ~TempFrameFiles();
    TempFrameFiles(const TempFrameFiles&) = delete;
    TempFrameFiles& operator=(const TempFrameFiles&) = delete;

    // The private folder, ending with '/', made on the first call; empty with error set when it
    // cannot be made.
    const std::string& Folder(std::string* error = nullptr);
    bool HasFolder() const { return !folder.empty(); }

    // The folder for the frame files of `source` (its frames named base_frame0.gif ...): the
    // private folder, or a numbered subfolder of it when those names are already taken by the
    // frames of another source. Empty with error set when no folder can be made.
    std::string FrameFolderFor(const std::string& source, const std::string& base, int frames, std::string* error);

    const std::vector<std::string>& Paths() const { return paths; }
    // Records a written frame file and the GIF it came from.
    void Append(const std::string& path, const std::string& source = {});

    // Deletes every listed file that ends in ".gif" and still exists, then the private folder.
    void DeleteTempFrameFiles();

    // Removes the private folders in `base` that runs of this user left when they were killed
    // (their process is gone): their frame files, then the folders. The constructor calls it.
    // Returns how many folders were removed.
    static int RemoveStaleFrameFolders(const std::string& base);

private:
    std::string baseFolder;
    std::string folder;
    std::vector<std::string> paths;
    std::map<std::string, std::string> frameSources;  // frame file -> the GIF it was expanded from
    std::vector<std::string> subfolders;
};

enum class ChosenFileKind { Skipped, Still, Gif };
// What the add command does with a chosen file, by the ending of its name.
ChosenFileKind KindOfChosenFile(std::string_view fileName);

// What an expansion gives: the entries, or none with the GIF's path and the reason (the decoder's
// own, or why the frames were not expanded).
struct GifExpansionResult {
    std::vector<ImageEntry> entries;
    std::string failedPath;
    std::string reason;
};

// The entries a GIF contributes: none when it cannot be decoded, the GIF itself when it has fewer
// than two frames (or when its frames cannot all be supplied), else one entry per frame file.
// Frames are written one by one as they are composed; a GIF whose composed frames together pass
// composedMaxBytes of pixel blocks is not expanded and contributes none, as one whose frames
// could not all be held in memory.
// progress, when given, is called after each frame file is written with the number written so far;
// returning false stops the expansion, and the GIF then contributes none (reason kExpansionStopped).
using ExpandProgress = std::function<bool(int framesWritten)>;
inline constexpr const char* kExpansionStopped = "the expansion was stopped";
GifExpansionResult ExpandGif(const std::string& folder, const std::string& fileName, TempFrameFiles& temp,
                             uint64_t composedMaxBytes = kGifDecodedFramesMaxMemory,
                             const ExpandProgress& progress = {});

// A chosen file the add rules leave out, and why.
struct SkippedFile {
    std::string path;
    std::string reason;
};

// The reason given for a name the add rules do not take.
inline constexpr const char* kNotAnImageName = "the name does not end in .bmp, .jpg, .jpeg, .jpe, .gif, .tif, .tiff or .png";

// The add rules without the dialog: the entries to append for the chosen paths, in order; a folder
// adds its usable files in name order (WithFolderContents). skipped receives the paths that were
// left out, with the reason.
std::vector<ImageEntry> EntriesForChosenPaths(const std::vector<std::string>& paths, TempFrameFiles& temp,
                                              std::vector<SkippedFile>* skipped = nullptr);
