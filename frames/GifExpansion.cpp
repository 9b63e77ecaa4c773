#include "frames/GifExpansion.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frames/FileSystem.h"
#include "frames/FolderInputs.h"
#include "imaging/ByteStream.h"
#include "imaging/PathParts.h"
#include "gif/SingleImageGif.h"
#include "imaging/DecodeGif.h"
#include "imaging/Raster.h"

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() &&
           strncasecmp(text.data() + text.size() - ending.size(), ending.data(), ending.size()) == 0;
}

constexpr const char* kFolderPrefix = "brelvon-frames-";

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The process that made a private folder "brelvon-frames-PID-XXXXXX", or 0 for other names.
pid_t OwnerOf(const std::string& name)
{
    const size_t prefix = std::strlen(kFolderPrefix);
    if (name.compare(0, prefix, kFolderPrefix) != 0)
        return 0;
    const size_t dash = name.find('-', prefix);
    if (dash == std::string::npos || dash == prefix || name.size() != dash + 7)
        return 0;
    pid_t pid = 0;
    for (size_t i = prefix; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 10000000)
            return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// Removes the frame files (and the numbered subfolders) inside one private folder, then the
// folder; anything that is not a frame file keeps the folder in place.
void RemoveFrameFolder(int parent, const std::string& name, int depth)
{
    const int descriptor = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (descriptor < 0)
        return;
    DIR* directory = fdopendir(descriptor);
    if (directory == nullptr) {
        close(descriptor);
        return;
    }
    std::vector<std::string> subfolders;
    while (dirent* item = readdir(directory)) {
        const std::string entry = item->d_name;
        struct stat info;
        if (entry == "." || entry == ".." || fstatat(descriptor, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(info.st_mode) && EndsWithNoCase(entry, ".gif"))
            unlinkat(descriptor, entry.c_str(), 0);
        else if (S_ISDIR(info.st_mode) && depth == 0)
            subfolders.push_back(entry);
    }
    for (const std::string& subfolder : subfolders)
        RemoveFrameFolder(descriptor, subfolder, depth + 1);
    closedir(directory);
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

TempFrameFiles::TempFrameFiles(std::string base) : baseFolder(std::move(base))
{
    RemoveStaleFrameFolders(baseFolder.empty() ? SystemTempFolder() : baseFolder);
}

int TempFrameFiles::RemoveStaleFrameFolders(const std::string& base)
{
    const int parent = open(WithSlash(base).c_str(), O_RDONLY | O_DIRECTORY);
    if (parent < 0)
        return 0;
    DIR* directory = fdopendir(dup(parent));
    int removed = 0;
    std::vector<std::string> stale;
    while (directory != nullptr) {
        dirent* item = readdir(directory);
        if (item == nullptr)
            break;
        const std::string name = item->d_name;
        const pid_t owner = OwnerOf(name);
        struct stat info;
        if (owner <= 0 || owner == getpid() || fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Only our own private folders, and only those whose process is gone.
        if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 0777) != 0700)
            continue;
        if (kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        stale.push_back(name);
    }
    if (directory != nullptr)
        closedir(directory);
    for (const std::string& name : stale) {
        RemoveFrameFolder(parent, name, 0);
        struct stat info;
        removed += fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ? 1 : 0;
    }
    close(parent);
    return removed;
}

TempFrameFiles::~TempFrameFiles()
{
    DeleteTempFrameFiles();
}

const std::string& TempFrameFiles::Folder(std::string* error)
{
    if (!folder.empty())
        return folder;
    const std::string base = WithSlash(baseFolder.empty() ? SystemTempFolder() : baseFolder);
    // The process id in the name lets a later run remove the folder of a run that was killed.
    std::string pattern = base + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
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

ChosenFileKind KindOfChosenFile(std::string_view fileName)
{
    if (fileName.size() < 4)
        return ChosenFileKind::Skipped;
    if (EndsWithNoCase(fileName, ".gif"))
        return ChosenFileKind::Gif;
    // The four-letter and short spellings name the same formats and reach the same decoders.
    for (const char* ending : {".bmp", ".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".png"}) {
        if (EndsWithNoCase(fileName, ending))
            return ChosenFileKind::Still;
    }
    return ChosenFileKind::Skipped;
}

namespace {

// Writes the composed frames of one GIF into frame files as they arrive. Whether the GIF stands
// for itself is only known once a second frame arrives, so the first one is held until then.
class CFrameFileWriter {
public:
    CFrameFileWriter(const std::string& source, const std::string& base, TempFrameFiles& temp, uint64_t composedMaxBytes)
        : source(source), base(base), temp(temp), composedMaxBytes(composedMaxBytes)
    {
    }

    // The decoder's callback: false stops the decode.
    bool Take(CRaster& frame, int index)
    {
        // Streaming holds nothing, but the work and the files written still grow with every
        // frame: the ceiling that bounds keeping all frames bounds them as well.
        composedBytes += frame.PixelBlockSize();
        if (composedBytes > composedMaxBytes)
            return false;
        if (index == 0) {
            firstFrame.TakeOver(frame, false);
            return true;
        }
        if (index == 1) {
            // Every expansion writes frames 0 and 1, so two frames decide whether the names are
            // free in a folder.
            frameFolder = temp.FrameFolderFor(source, base, 2, nullptr);
            if (frameFolder.empty() || !Write(firstFrame, 0))
                return GiveUpExpanding();
            firstFrame.Release();
        }
        return Write(frame, index) || GiveUpExpanding();
    }

    bool TooLarge() const { return composedBytes > composedMaxBytes; }
    // A frame file could not be made: the GIF is added as it is.
    bool StandsForItself() const { return standsForItself; }
    // Frames were composed before the decode failed.
    bool SawFrames() const { return firstFrame.HasPixels() || !entries.empty(); }
    std::vector<ImageEntry>& Entries() { return entries; }

private:
    bool Write(CRaster& frame, int index)
    {
        const std::string name = base + "_frame" + std::to_string(index) + ".gif";
        std::string error;
        if (!SaveSingleImageGif(frame, frameFolder + name, error))
            return false;
        temp.Append(frameFolder + name, source);
        entries.push_back(ImageEntry{frameFolder, name, ImageEntry::kCommonDisplayTime, frame.frameDelay});
        return true;
    }

    bool GiveUpExpanding()
    {
        standsForItself = true;
        return false;
    }

    const std::string& source;
    const std::string& base;
    TempFrameFiles& temp;
    const uint64_t composedMaxBytes;
    uint64_t composedBytes = 0;
    CRaster firstFrame{kFormatGif};
    std::string frameFolder;
    std::vector<ImageEntry> entries;
    bool standsForItself = false;
};

GifExpansionResult Refused(const std::string& source, std::string reason)
{
    GifExpansionResult result;
    result.failedPath = source;
    result.reason = std::move(reason);
    return result;
}

// A file named .gif that holds no GIF may still be a picture another decoder reads: it is then
// added as one picture. Otherwise the GIF decoder's reason is the one that fits the name.
GifExpansionResult ReadAsOtherPicture(const std::string& source, const ImageEntry& whole, const std::string& gifReason)
{
    CRaster image;
    if (image.LoadFile(source, kFormatUnknown))
        return GifExpansionResult{{whole}, {}, {}};
    return Refused(source, gifReason);
}

}  // namespace

GifExpansionResult ExpandGif(const std::string& folder, const std::string& fileName, TempFrameFiles& temp,
                             uint64_t composedMaxBytes, const ExpandProgress& progress)
{
    const std::string source = folder + fileName;
    const ImageEntry whole{folder, fileName};
    const std::string base = fileName.substr(0, fileName.size() - 4);
    try {
        CFileStream stream;
        if (!stream.OpenStream(source, "rb"))
            return Refused(source, std::strerror(errno));

        // Each frame file is written as soon as its frame is composed, so only a few pictures are
        // in memory whatever the frame count.
        CFrameFileWriter writer(source, base, temp, composedMaxBytes);
        int frameCount = 0;
        std::string decodeError;
        bool stopped = false;
        const auto onFrame = [&](CRaster& frame, int index) {
            if (!writer.Take(frame, index))
                return false;
            // From the second frame on, each one has been written as a file.
            if (index >= 1 && progress && !progress(index + 1)) {
                stopped = true;
                return false;
            }
            return true;
        };
        // A GIF of one frame stands for itself, so its frame is never needed here: on a large
        // screen, composing it would cost the whole screen twice for nothing.
        const bool decoded = DecodeGifFrames(stream, onFrame, frameCount, decodeError, GifLoneFrame::Leave);
        if (stopped)
            return Refused(source, kExpansionStopped);
        if (writer.StandsForItself())
            return GifExpansionResult{{whole}, {}, {}};
        if (!decoded) {
            if (writer.TooLarge())
                return Refused(source, "its frames together are too large to expand");
            // A GIF with frames (written or not) is a GIF: no other decoder reads it.
            if (writer.SawFrames() || frameCount > 0)
                return Refused(source, decodeError);
            stream.CloseStream();
            return ReadAsOtherPicture(source, whole, decodeError);
        }
        if (frameCount < 2 || writer.Entries().size() != static_cast<size_t>(frameCount))
            return GifExpansionResult{{whole}, {}, {}};
        return GifExpansionResult{std::move(writer.Entries()), {}, {}};
    } catch (const std::bad_alloc&) {
        return Refused(source, "out of memory");
    }
}

std::vector<ImageEntry> EntriesForChosenPaths(const std::vector<std::string>& paths, TempFrameFiles& temp,
                                              std::vector<SkippedFile>* skipped)
{
    std::vector<ImageEntry> entries;
    const auto skip = [skipped](const std::string& path, std::string reason) {
        if (skipped != nullptr)
            skipped->push_back(SkippedFile{path, std::move(reason)});
    };
    for (const std::string& path : WithFolderContents(paths, skipped)) {
        PathParts parts = SplitPath(path);
        switch (KindOfChosenFile(parts.fileName)) {
        case ChosenFileKind::Still:
            entries.push_back(ImageEntry{std::move(parts.folder), std::move(parts.fileName)});
            break;
        case ChosenFileKind::Gif: {
            GifExpansionResult expansion = ExpandGif(parts.folder, parts.fileName, temp);
            if (expansion.entries.empty())
                skip(path, std::move(expansion.reason));
            for (ImageEntry& frame : expansion.entries)
                entries.push_back(std::move(frame));
            break;
        }
        case ChosenFileKind::Skipped:
            skip(path, kNotAnImageName);
            break;
        }
    }
    return entries;
}
