#pragma once

#include <string>

// A make to standard output goes into a file in a private folder first: the writers finish a file
// by replacing it (and MP4 moves its index to the front afterwards), which a pipe cannot do, and a
// failed make must not leave half a file in the reader's stream. Copied out only when complete;
// the file and the folder are removed in any case.
class CStandardOutputFile {
public:
    CStandardOutputFile() = default;
    ~CStandardOutputFile();
    CStandardOutputFile(const CStandardOutputFile&) = delete;
    CStandardOutputFile& operator=(const CStandardOutputFile&) = delete;

    // Makes the private folder (mode 0700 in $TMPDIR or /tmp); the file is named "out" + extension.
    bool Prepare(const std::string& extension);
    const std::string& Path() const { return path; }
    // Copies the made file to the descriptor; false with lastError when a write fails (a reader that
    // went away included).
    bool CopyTo(int descriptor);

    std::string lastError;

private:
    std::string folder;
    std::string path;
};
