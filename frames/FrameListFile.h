#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frames/FrameList.h"

// One file named by a frame list, with its own display time or ImageEntry::kCommonDisplayTime.
struct ListedFile {
    std::string path;
    int32_t displayTime = ImageEntry::kCommonDisplayTime;

    friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// On failure, failedLine (from 1) is the first bad line and reason says what is wrong with it;
// files is then empty.
struct FrameListParse {
    bool ok = false;
    std::vector<ListedFile> files;
    int failedLine = 0;
    std::string reason;
};

// Reads a frame list: UTF-8 text, one frame per line, "PATH" or "PATH<TAB>DISPLAY_TIME" (hundredths
// of a second, 1-65535, plain digits). Lines may end in CR LF; blank lines and lines starting with
// '#' are skipped; a UTF-8 byte order mark at the start is ignored. A relative path is taken
// relative to listFolder (which ends with '/', or is empty for the current folder).
FrameListParse ParseFrameListFile(std::string_view text, const std::string& listFolder);
