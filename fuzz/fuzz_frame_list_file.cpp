// The frame list file over any text, checked by what the rules promise rather than by a second
// parser: a refusal names a line that exists, with a reason, and keeps no files; the lines before
// a refused line read on their own, and the text up to it fails at it; an accepted list names
// each file once per line at most, with a path free of line breaks and a display time that is
// the common one or 1-65535, relative paths placed in the list's folder; written back as a list
// and read again it gives the same files; a comment line more changes nothing.
//
// Input: the first byte picks the list's folder, the rest is the list's text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frames/FrameListFile.h"
#include "fuzz/FuzzChecks.h"

namespace {

using fuzzcheck::Require;

// The text of the first `count` lines (each with its line break).
std::string_view FirstLines(std::string_view text, int count)
{
    size_t end = 0;
    for (int i = 0; i < count && end < text.size(); ++i) {
        const size_t brk = text.find('\n', end);
        end = brk == std::string_view::npos ? text.size() : brk + 1;
    }
    return text.substr(0, end);
}

int LineCount(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto breaks = std::count(text.begin(), text.end(), '\n');
    return static_cast<int>(breaks) + (text.back() == '\n' ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const std::string kFolders[] = {"", "/lists/", "frames/", "/a b/\xC3\xA9/"};
    const std::string& folder = kFolders[data[0] % 4];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const FrameListParse parse = ParseFrameListFile(text, folder);
    if (!parse.ok) {
        Require(parse.files.empty() && !parse.reason.empty(), "a refusal keeps files or gives no reason");
        Require(parse.failedLine >= 1 && parse.failedLine <= LineCount(text), "a refusal names a line that is not there");
        const FrameListParse before = ParseFrameListFile(FirstLines(text, parse.failedLine - 1), folder);
        Require(before.ok, "the lines before the refused one do not read on their own");
        const FrameListParse upTo = ParseFrameListFile(FirstLines(text, parse.failedLine), folder);
        Require(!upTo.ok && upTo.failedLine == parse.failedLine && upTo.reason == parse.reason,
                "the text up to the refused line fails elsewhere");
        return 0;
    }

    Require(static_cast<int>(parse.files.size()) <= LineCount(text), "more files than lines");
    // A byte order mark first, which the reading drops, so that a path that itself starts with
    // one keeps it.
    std::string written = "\xEF\xBB\xBF";
    for (const ListedFile& file : parse.files) {
        Require(!file.path.empty(), "a file without a path");
        Require(file.path.find_first_of(std::string_view("\n\0", 2)) == std::string::npos,
                "a path holds a line break or a NUL");
        Require(file.displayTime == ImageEntry::kCommonDisplayTime ||
                    (file.displayTime >= 1 && file.displayTime <= 65535),
                "a display time outside 1-65535");
        Require(file.path.front() == '/' || file.path.compare(0, folder.size(), folder) == 0,
                "a relative path is not placed in the list's folder");
        if (file.clipRange != ClipRange{})
            written += kClipLinePrefix + ClipRangeText(file.clipRange) + "\n";
        written += file.path;
        if (file.displayTime != ImageEntry::kCommonDisplayTime)
            written += "\t" + std::to_string(file.displayTime);
        written += "\n";
    }
    // Every path is now absolute or already in the folder; read from the current folder, the
    // written list must give the same files (a path of blanks or starting with '#' cannot be
    // written as a line, so such a path has no second reading).
    const bool writable = std::none_of(parse.files.begin(), parse.files.end(), [](const ListedFile& f) {
        return f.path.front() == '#' || f.path.find_first_not_of(" \t") == std::string::npos ||
               f.path.find('\t') != std::string::npos || f.path.back() == '\r';
    });
    if (writable) {
        const FrameListParse again = ParseFrameListFile(written, "");
        Require(again.ok && again.files == parse.files, "the list written back reads differently");
    }
    std::string commented(text);
    if (!commented.empty() && commented.back() != '\n')
        commented += '\n';
    commented += "# a comment\n";
    const FrameListParse withComment = ParseFrameListFile(commented, folder);
    Require(withComment.ok && withComment.files == parse.files, "a comment line changed the list");
    return 0;
}
