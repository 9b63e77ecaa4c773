#include "imaging/SafeFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/PathParts.h"

namespace {

// The hidden name prefix of the target's partial files. The target's name is cut so that the
// whole stays within the file system's name limit.
std::string PartialPrefix(const std::string& targetPath)
{
    return "." + SplitPath(targetPath).fileName.substr(0, 200) + CSafeFileWriter::kPartialMarker;
}

mode_t NewFileMode(const std::string& targetPath)
{
    struct stat existing;
    if (stat(targetPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file a chain of symbolic links at `path` ends in (the path itself when it is no link), so
// that the link stays and the file it names is replaced, by a rename within that file's own folder.
// A link that points nowhere yet names the file to make. False after too many links (a loop).
bool FollowLinks(const std::string& path, std::string& file)
{
    file = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(file.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        std::string target(4096, '\0');
        const ssize_t length = readlink(file.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size())
            return true;
        target.resize(static_cast<size_t>(length));
        file = target[0] == '/' ? target : SplitPath(file).folder + target;
    }
    return false;
}

}  // namespace

CSafeFileWriter::~CSafeFileWriter()
{
    Abandon();
}

bool CSafeFileWriter::Fail(FileAction action, const std::string& path, const std::string& reason)
{
    failedAction = action;
    failedPath = path;
    lastError = reason;
    return false;
}

bool CSafeFileWriter::Open(const std::string& givenTarget, LinkAtTarget links)
{
    Abandon();
    if (givenTarget.empty() || givenTarget.back() == '/')
        return Fail(FileAction::Use, {}, "no file name given for the animation");
    std::string target = givenTarget;
    if (links == LinkAtTarget::Follow && !FollowLinks(givenTarget, target))
        return Fail(FileAction::Use, givenTarget, std::strerror(ELOOP));
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return Fail(FileAction::Use, target, "is a folder");
    RemoveStalePartialFiles(target);
    targetPath = target;
    replacing = stat(target.c_str(), &existing) == 0;
    std::string pattern = FolderForCalls(target) + PartialPrefix(target) + "XXXXXX";
    // mkstemp opens with O_EXCL: never a file or link that someone else put at this name.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        return Fail(FileAction::CreateIn, FolderForCalls(target), std::strerror(errno));
    partialPath = pattern;
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        Fail(FileAction::Write, target, std::strerror(errno));
        close(descriptor);
        Abandon();
        return false;
    }
    stream = std::make_unique<CFileStream>(file);
    return true;
}

bool CSafeFileWriter::Commit()
{
    if (file == nullptr)
        return Fail(FileAction::Use, {}, "nothing to save");
    errno = 0;
    // An existing file is replaced only once the new bytes are on the disk, so that not even a
    // power cut can leave the user with neither; a new file has nothing to lose and skips the wait.
    const bool written = std::fflush(file) == 0 && std::ferror(file) == 0 && (!replacing || fsync(fileno(file)) == 0);
    const int writeErrno = errno;
    fchmod(fileno(file), NewFileMode(targetPath));
    stream = std::make_unique<CFileStream>();
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!written || !closed) {
        Fail(FileAction::Write, targetPath, std::strerror(writeErrno != 0 ? writeErrno : EIO));
        Abandon();
        return false;
    }
    if (rename(partialPath.c_str(), targetPath.c_str()) != 0) {
        Fail(FileAction::Replace, targetPath, std::strerror(errno));
        Abandon();
        return false;
    }
    partialPath.clear();
    return true;
}

void CSafeFileWriter::Abandon()
{
    stream = std::make_unique<CFileStream>();
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!partialPath.empty()) {
        unlink(partialPath.c_str());
        partialPath.clear();
    }
}

int RemoveStalePartialFiles(const std::string& targetPath)
{
    const std::string folder = FolderForCalls(targetPath);
    const std::string prefix = PartialPrefix(targetPath);
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return 0;
    int removed = 0;
    while (dirent* item = readdir(directory)) {
        const std::string name = item->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            unlink((folder + name).c_str()) == 0)
            ++removed;
    }
    closedir(directory);
    return removed;
}
