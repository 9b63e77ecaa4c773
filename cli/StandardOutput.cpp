/*
 * Manages the private file that a make to standard output is written to first. Prepare creates the
 * folder and picks the path. The make writes there, CopyTo streams the finished file to a
 * descriptor, and the destructor removes the file and the folder.
 */
#include "cli/StandardOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CStandardOutputFile::~CStandardOutputFile()
{
    if (!path.empty())
        unlink(path.c_str());
    if (!folder.empty())
        rmdir(folder.c_str());
}

bool CStandardOutputFile::Prepare(const std::string& extension)
{
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/brelvon-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        lastError = "cannot make a private folder for the output: " + std::string(std::strerror(errno));
        return false;
    }
    folder = pattern;
    path = folder + "/out" + extension;
    return true;
}

bool CStandardOutputFile::CopyTo(int descriptor)
{
    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        lastError = std::strerror(errno);
        return false;
    }
    // A reader that closes early is a write error here, not a signal that ends the program before
    // it removes its private folder.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // The previous SIGPIPE action is kept and put back before returning, so the rest of the
    // program keeps its own handling.
    sigaction(SIGPIPE, &ignore, &previous);
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 is the end of the file and means success; a negative read other than EINTR
        // is a failure.
        if (got <= 0) {
            ok = got == 0;
            if (!ok)
                lastError = std::strerror(errno);
            break;
        }
        ssize_t done = 0;
        while (ok && done < got) {
            const ssize_t put = write(descriptor, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // A write that reports 0 bytes is treated as EIO, so the inner loop cannot spin
                // without progress.
                lastError = std::strerror(put < 0 ? errno : EIO);
                ok = false;
            } else {
                done += put;
            }
        }
        if (!ok)
            break;
    }
    close(source);
    sigaction(SIGPIPE, &previous, nullptr);
    return ok;
}
