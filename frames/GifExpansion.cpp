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
#include "gif/SingleImageGif.h"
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

std::vector<ImageEntry> ExpandGif(const std::string& folder, const std::string& fileName, TempFrameFiles& temp)
{
    const std::string source = folder + fileName;
    std::vector<ImageEntry> entries;
    try {
        CRaster image;
        image.decodeAllFrames = true;
        if (!image.LoadFile(source, kFormatGif))
            return entries;
        const int frameCount = image.frameCount;
        const ImageEntry whole{folder, fileName};
        // A GIF whose frames cannot all be supplied stands for itself, like a single-frame GIF.
        if (frameCount < 2 || image.decodedFrames.size() < static_cast<size_t>(frameCount))
            return {whole};

        const std::string base = fileName.substr(0, fileName.size() - 4);
        const std::string frameFolder = temp.FrameFolderFor(source, base, frameCount, nullptr);
        if (frameFolder.empty())
            return {whole};
        for (int j = 0; j < frameCount; ++j) {
            const std::string name = base + "_frame" + std::to_string(j) + ".gif";
            std::string error;
            if (!SaveSingleImageGif(*image.decodedFrames[static_cast<size_t>(j)], frameFolder + name, error))
                return {whole};
            // Release each frame once written; only the composed frames still to come stay in memory.
            image.decodedFrames[static_cast<size_t>(j)].reset();
            temp.Append(frameFolder + name, source);
            entries.push_back(ImageEntry{frameFolder, name});
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    return entries;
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
