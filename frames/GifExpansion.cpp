#include "frames/GifExpansion.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frames/FileSystem.h"
#include "gif/ByteStream.h"
#include "gif/SingleImageGif.h"
#include "imaging/DecodeGif.h"
#include "imaging/Raster.h"

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() &&
           strncasecmp(text.data() + text.size() - ending.size(), ending.data(), ending.size()) == 0;
}

}  // namespace

TempFrameFiles::TempFrameFiles(std::string base) : baseFolder(std::move(base)) {}

TempFrameFiles::~TempFrameFiles()
{
    DeleteTempFrameFiles();
}

const std::string& TempFrameFiles::Folder(std::string* error)
{
    if (!folder.empty())
        return folder;
    std::string base = baseFolder.empty() ? SystemTempFolder() : baseFolder;
    if (base.back() != '/')
        base += '/';
    std::string pattern = base + "brelvon-frames-XXXXXX";
    // mkdtemp makes the folder with mode 0700 under a name nobody could have prepared.
    if (mkdtemp(pattern.data()) == nullptr) {
        if (error != nullptr)
            *error = "cannot create a private folder in " + base + ": " + std::strerror(errno);
        return folder;
    }
    folder = pattern + "/";
    return folder;
}

void TempFrameFiles::DeleteTempFrameFiles()
{
    for (const std::string& path : paths) {
        if (EndsWithNoCase(path, ".gif") && FileExists(path))
            std::remove(path.c_str());
    }
    paths.clear();
    if (folder.empty())
        return;
    // Separated expansions live in numbered subfolders; remove them, then the folder itself.
    // rmdir only succeeds on empty folders, so nothing but our own frame files is ever removed.
    for (const std::string& subfolder : subfolders)
        rmdir(subfolder.c_str());
    subfolders.clear();
    frameSources.clear();
    rmdir(folder.c_str());
    folder.clear();
}

void TempFrameFiles::Append(const std::string& path, const std::string& source)
{
    paths.push_back(path);
    if (!source.empty())
        frameSources[path] = source;
}

std::string TempFrameFiles::FrameFolderFor(const std::string& source, const std::string& base, int frames,
                                           std::string* error)
{
    const std::string& privateFolder = Folder(error);
    if (privateFolder.empty())
        return {};
    for (int k = 0;; ++k) {
        const std::string candidate = k == 0 ? privateFolder : privateFolder + std::to_string(k) + "/";
        bool takenByAnother = false;
        for (int j = 0; j < frames && !takenByAnother; ++j) {
            const auto owner = frameSources.find(candidate + base + "_frame" + std::to_string(j) + ".gif");
            takenByAnother = owner != frameSources.end() && owner->second != source;
        }
        if (takenByAnother)
            continue;
        if (k > 0 && std::find(subfolders.begin(), subfolders.end(), candidate) == subfolders.end()) {
            if (mkdir(candidate.c_str(), 0700) != 0 && errno != EEXIST) {
                if (error != nullptr)
                    *error = "cannot create " + candidate + ": " + std::strerror(errno);
                return {};
            }
            subfolders.push_back(candidate);
        }
        return candidate;
    }
}

ImageEntry SplitChosenPath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ImageEntry{std::string(), std::string(path)};
    return ImageEntry{std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

ChosenFileKind KindOfChosenFile(std::string_view fileName)
{
    if (fileName.size() < 4)
        return ChosenFileKind::Skipped;
    if (EndsWithNoCase(fileName, ".gif"))
        return ChosenFileKind::Gif;
    for (const char* ending : {".bmp", ".jpg", ".tif", ".png"}) {
        if (EndsWithNoCase(fileName, ending))
            return ChosenFileKind::Still;
    }
    return ChosenFileKind::Skipped;
}

std::vector<ImageEntry> ExpandGif(const std::string& folder, const std::string& fileName, TempFrameFiles& temp,
                                  uint64_t composedMaxBytes)
{
    const std::string source = folder + fileName;
    const ImageEntry whole{folder, fileName};
    const std::string base = fileName.substr(0, fileName.size() - 4);
    try {
        CFileStream stream;
        if (!stream.OpenStream(source, "rb"))
            return {};

        // Each frame file is written as soon as its frame is composed, so only a few pictures are
        // in memory whatever the frame count. Whether the GIF stands for itself is only known once
        // a second frame arrives, so the first one is held until then.
        std::vector<ImageEntry> entries;
        CRaster firstFrame(kFormatGif);
        std::string frameFolder;
        bool standsForItself = false;
        // Streaming holds nothing, but the work and the files written still grow with every
        // frame: the ceiling that bounds keeping all frames bounds them as well.
        uint64_t composedBytes = 0;
        auto writeFrame = [&](CRaster& frame, int index) {
            const std::string name = base + "_frame" + std::to_string(index) + ".gif";
            std::string error;
            if (!SaveSingleImageGif(frame, frameFolder + name, error))
                return false;
            temp.Append(frameFolder + name, source);
            entries.push_back(ImageEntry{frameFolder, name});
            return true;
        };
        const GifFrameCallback onFrame = [&](CRaster& frame, int index) {
            composedBytes += frame.PixelBlockSize();
            if (composedBytes > composedMaxBytes)
                return false;
            if (index == 0) {
                firstFrame.TakeOver(frame, false);
                return true;
            }
            if (index == 1) {
                // Every expansion writes frames 0 and 1, so two frames decide whether the names
                // are free in a folder.
                frameFolder = temp.FrameFolderFor(source, base, 2, nullptr);
                if (frameFolder.empty() || !writeFrame(firstFrame, 0)) {
                    standsForItself = true;
                    return false;
                }
                firstFrame.Release();
            }
            if (!writeFrame(frame, index)) {
                standsForItself = true;
                return false;
            }
            return true;
        };
        int frameCount = 0;
        std::string error;
        const bool decoded = DecodeGifFrames(stream, onFrame, frameCount, error);
        if (standsForItself)
            return {whole};
        if (!decoded) {
            if (firstFrame.HasPixels() || !entries.empty() || composedBytes > composedMaxBytes)
                return {};  // a damaged or too large GIF is skipped, frames already written or not
            // Not a GIF after all: another decoder may still read it, as one picture.
            stream.CloseStream();
            CRaster image;
            return image.LoadFile(source, kFormatUnknown) ? std::vector<ImageEntry>{whole} : std::vector<ImageEntry>{};
        }
        if (frameCount < 2 || entries.size() != static_cast<size_t>(frameCount))
            return {whole};
        return entries;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::vector<ImageEntry> EntriesForChosenPaths(const std::vector<std::string>& paths, TempFrameFiles& temp,
                                              std::vector<std::string>* skipped)
{
    std::vector<ImageEntry> entries;
    for (const std::string& path : paths) {
        ImageEntry entry = SplitChosenPath(path);
        switch (KindOfChosenFile(entry.fileName)) {
        case ChosenFileKind::Still:
            entries.push_back(std::move(entry));
            break;
        case ChosenFileKind::Gif: {
            std::vector<ImageEntry> frames = ExpandGif(entry.folder, entry.fileName, temp);
            if (frames.empty() && skipped != nullptr)
                skipped->push_back(path);
            for (ImageEntry& frame : frames)
                entries.push_back(std::move(frame));
            break;
        }
        case ChosenFileKind::Skipped:
            if (skipped != nullptr)
                skipped->push_back(path);
            break;
        }
    }
    return entries;
}
