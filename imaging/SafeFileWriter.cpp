#include "imaging/SafeFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

}  // namespace

CSafeFileWriter::~CSafeFileWriter()
{
    Abandon();
}

bool CSafeFileWriter::Open(const std::string& target, std::string& error)
{
    Abandon();
    if (target.empty() || target.back() == '/') {
        error = "no file name given for the animation";
        return false;
    }
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        error = target + ": is a folder";
        return false;
    }
    RemoveStalePartialFiles(target);
    targetPath = target;
    replacing = stat(target.c_str(), &existing) == 0;
    std::string pattern = FolderOf(target) + "." + NameOf(target) + kPartialMarker + "XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        error = "cannot write in " + FolderOf(target) + ": " + std::strerror(errno);
        return false;
    }
    partialPath = pattern;
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        close(descriptor);
        Abandon();
        return false;
    }
    stream = std::make_unique<CFileStream>(file);
    return true;
}

bool CSafeFileWriter::Commit(std::string& error)
{
    if (file == nullptr) {
        error = "nothing to save";
        return false;
    }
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
        error = "cannot write " + targetPath + ": " + std::strerror(writeErrno != 0 ? writeErrno : EIO);
        Abandon();
        return false;
    }
    if (rename(partialPath.c_str(), targetPath.c_str()) != 0) {
        error = "cannot replace " + targetPath + ": " + std::strerror(errno);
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
    const std::string folder = FolderOf(targetPath);
    const std::string prefix = "." + NameOf(targetPath) + CSafeFileWriter::kPartialMarker;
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
