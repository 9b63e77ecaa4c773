#include "frames/FolderInputs.h"

#include "frames/ClipEntries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


bool IsFolder(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -1, 0 or 1 as `a` comes before, with or after `b` in name order, without the byte tie-break.
int CompareNames(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Leading zeros say nothing about the value; the longer run of significant digits is
            // the larger number, and runs of equal length compare digit by digit.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA]))
                ++endA;
            while (endB < b.size() && IsDigit(b[endB]))
                ++endB;
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            const int digits = a.compare(i, endA - i, b, j, endB - j);
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const char x = LowerAscii(a[i]);
        const char y = LowerAscii(b[j]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

}  // namespace

bool ComesBeforeInNameOrder(const std::string& a, const std::string& b)
{
    const int order = CompareNames(a, b);
    return order != 0 ? order < 0 : a < b;
}

FolderListing UsableFilesInFolder(const std::string& folder)
{
    FolderListing listing;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const int descriptor = open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = descriptor >= 0 ? fdopendir(descriptor) : nullptr;
    if (directory == nullptr) {
        listing.reason = std::strerror(errno);
        if (descriptor >= 0)
            close(descriptor);
        return listing;
    }
    std::vector<std::string> names;
    while (const dirent* item = readdir(directory)) {
        const std::string name = item->d_name;
        // Clips are taken by their names here: probing every file of a folder would cost a start of
        // ffprobe each.
        if (name.empty() || name[0] == '.' ||
            (KindOfChosenFile(name) == ChosenFileKind::Skipped && !HasVideoFileEnding(name)))
            continue;
        // Links count as what they point to; a folder named like a picture is no picture.
        struct stat info;
        if (fstatat(descriptor, name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        names.push_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end(), ComesBeforeInNameOrder);
    listing.paths.reserve(names.size());
    for (const std::string& name : names)
        listing.paths.push_back(prefix + name);
    return listing;
}

std::vector<std::string> WithFolderContents(const std::vector<std::string>& paths, std::vector<SkippedFile>* skipped)
{
    std::vector<std::string> files;
    files.reserve(paths.size());
    for (const std::string& path : paths) {
        if (!IsFolder(path)) {
            files.push_back(path);
            continue;
        }
        FolderListing listing = UsableFilesInFolder(path);
        if (!listing.reason.empty() || listing.paths.empty()) {
            if (skipped != nullptr) {
                skipped->push_back(SkippedFile{
                    path, listing.reason.empty() ? kNoPictureInFolder : "cannot read the folder: " + listing.reason});
            }
            continue;
        }
        for (std::string& file : listing.paths)
            files.push_back(std::move(file));
    }
    return files;
}
