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
    // The range and rate taken when the file is a video clip.
    ClipRange clipRange = {};

    friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// A setting a list carries for the make, by the name of the CLI's long option without its dashes
// ("width", "fit", ...) and its text, checked by whoever applies it with that option's rules.
struct ListOption {
    std::string name;
    std::string value;

    friend bool operator==(const ListOption&, const ListOption&) = default;
};

// The names a list may carry in its option lines.
inline constexpr const char* kListOptionNames[] = {
    "display-time", "width", "height",  "fit",  "background",       "quality",        "max-size",
    "loop",         "reverse", "ping-pong", "speed", "step", "merge-duplicates", "keep-gif-times", "crop"};

// The start of an option line: "# brelvon: NAME=VALUE". Older readers take it for a comment.
inline constexpr const char* kListOptionPrefix = "# brelvon: ";

// The start of a clip line, "# brelvon: clip=from 1.500000 to 4.000000 fps 15/1": the range and
// rate of the clip named on the next file line. Keys: from, to, duration (instead of to), fps;
// times in seconds with six decimals, so they read back to the microsecond. Older readers take
// it for a comment and the clip for its whole length.
inline constexpr const char* kClipLinePrefix = "# brelvon: clip=";
std::string ClipRangeText(const ClipRange& range);
// Reads what ClipRangeText writes (times in any TIME form, rates in any rate form). False with
// reason otherwise.
bool ReadClipRangeText(const std::string& text, ClipRange& range, std::string& reason);

// On failure, failedLine (from 1) is the first bad line and reason says what is wrong with it;
// files is then empty.
struct FrameListParse {
    bool ok = false;
    std::vector<ListedFile> files;
    // lines[i] is the line (from 1) that named files[i].
    std::vector<int> lines;
    // The option lines with a known name, in file order; an option line with another name or
    // without '=' stays a comment, so a list written by a later version still reads.
    std::vector<ListOption> options;
    int failedLine = 0;
    std::string reason;
};

// Reads a frame list: UTF-8 text, one frame per line, "PATH" or "PATH<TAB>DISPLAY_TIME" (hundredths
// of a second, 1-65535, plain digits), a clip line before a clip's own line. Lines may end in CR LF; blank lines and lines starting with
// '#' are skipped; a UTF-8 byte order mark at the start is ignored. A relative path is taken
// relative to listFolder (which ends with '/', or is empty for the current folder).
FrameListParse ParseFrameListFile(std::string_view text, const std::string& listFolder);

// A frame list as ParseFrameListFile reads it back: the option lines first, then one line per
// entry, "PATH" or "PATH<TAB>TIME" for an entry with a display time of its own, a clip's line
// after its clip line. A path below
// listFolder (which ends with '/') is written relative to it, unless the relative form would read
// as a comment or a blank line. On failure text is empty and failedPath names the entry whose
// path no line can hold (a tab, a line break, a NUL, or bytes that are not UTF-8).
struct FrameListText {
    bool ok = false;
    std::string text;
    std::string failedPath;
    std::string reason;
};
FrameListText WriteFrameListText(const std::vector<ImageEntry>& entries, const std::string& listFolder,
                                 const std::vector<ListOption>& options = {});
