/*
 * POSIX helpers: whether a path names any file-system entry without following links, and the
 * temporary folder from TMPDIR, else /tmp.
 */
#include "frames/FileSystem.h"

#include <cstdlib>
#include <sys/stat.h>

bool FileExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

std::string SystemTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}
