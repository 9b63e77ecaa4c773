/*
 * Reads and writes the frame-list text format. ParseFrameListFile walks the text line by line:
 * option lines become ListOptions, a clip line becomes a pending ClipRange for the next file line,
 * and each file line becomes a ListedFile along with the number of the line that named it.
 * WriteFrameListText writes the same form back: options first, then a clip line ahead of each clip
 * entry and one path line per entry. ClipRangeText and ReadClipRangeText turn a clip's range and
 * rate into the key-value text after the clip prefix and back. The first error stops reading and
 * reports that line with its reason.
 */
#include "frames/FrameListFile.h"

#include <utility>

namespace {

constexpr int32_t kLongestDisplayTime = 65535;

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int length;
        uint32_t lowest;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            lowest = 0x80;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            lowest = 0x800;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            lowest = 0x10000;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails before any continuation byte past the
        // end is read.
        if (i + static_cast<size_t>(length) > text.size())
            return false;
        // Keeps the payload bits of the lead byte; the mask loses one bit per extra byte: 0x1F for
        // two bytes, 0x0F for three, 0x07 for four.
        uint32_t code = byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<size_t>(length);
    }
    return true;
}

bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Plain decimal digits within 1-65535.
bool ReadDisplayTime(std::string_view text, int32_t& value)
{
    // Text longer than five characters is refused before the loop, so the running number stays
    // within int32. Leading zeros count toward the five, so "00005" reads as 5, while "65536"
    // fails the range test.
    if (text.empty() || text.size() > 5)
        return false;
    int32_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > kLongestDisplayTime)
        return false;
    value = number;
    return true;
}

// A fresh result keeps ok false and files empty, so a caller never sees the files read before the
// bad line.
FrameListParse BadLine(int line, std::string reason)
{
    FrameListParse result;
    result.failedLine = line;
    result.reason = std::move(reason);
    return result;
}

// The line is split at the first '=', so a value may itself hold '='. A name outside
// kListOptionNames, or a line with no '=', is ignored like any comment.
void ReadOptionLine(std::string_view line, std::vector<ListOption>& options)
{
    const std::string_view prefix = kListOptionPrefix;
    if (line.substr(0, prefix.size()) != prefix)
        return;
    line.remove_prefix(prefix.size());
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string_view name = line.substr(0, equals);
    for (const char* known : kListOptionNames) {
        if (name == known) {
            options.push_back({std::string(name), std::string(line.substr(equals + 1))});
            return;
        }
    }
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

}  // namespace

std::string ClipRangeText(const ClipRange& range)
{
    // When both a duration and an end are set, only the duration is written.
    std::string text = "from " + SecondsArgument(range.from);
    if (range.length >= 0)
        text += " duration " + SecondsArgument(range.length);
    else if (range.to >= 0)
        text += " to " + SecondsArgument(range.to);
    if (range.rate.Valid())
        text += " fps " + std::to_string(range.rate.num) + "/" + std::to_string(range.rate.den);
    return text;
}

bool ReadClipRangeText(const std::string& text, ClipRange& range, std::string& reason)
{
    ClipRange read;
    std::vector<std::string> words;
    // Splitting at single spaces skips the empty words between repeated spaces, so "from  1" still
    // gives two words.
    for (size_t start = 0; start < text.size();) {
        const size_t space = text.find(' ', start);
        const size_t end = space == std::string::npos ? text.size() : space;
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (words.size() % 2 != 0) {
        reason = "the clip range \"" + text + "\" is not pairs of a key and its value";
        return false;
    }
    // seen marks from, to, duration and fps in that order, and to and duration exclude each other.
    // The which < 0 test comes first, so seen is never indexed with -1.
    bool seen[4] = {};
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string& key = words[i];
        const std::string& value = words[i + 1];
        const int which = key == "from" ? 0 : key == "to" ? 1 : key == "duration" ? 2 : key == "fps" ? 3 : -1;
        if (which < 0 || seen[which] || (which == 1 && seen[2]) || (which == 2 && seen[1])) {
            reason = "the clip range \"" + text + "\" has " + (which < 0 ? "the unknown key" : "a second") + " \"" +
                     key + "\" (keys: from, to or duration, fps)";
            return false;
        }
        seen[which] = true;
        std::string why;
        const bool ok = which == 3 ? ParseRateText(value, read.rate, why)
                                   : ParseTimeText(value, which == 0 ? read.from : which == 1 ? read.to : read.length, why);
        if (!ok) {
            reason = "the clip range's " + key + ": " + why;
            return false;
        }
    }
    // range is written only after every pair has been read, so a failed read leaves the caller's
    // range as it was. Keys that are not given keep ClipRange's defaults.
    range = read;
    return true;
}

FrameListParse ParseFrameListFile(std::string_view text, const std::string& listFolder)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    FrameListParse result;
    int lineNumber = 0;
    ClipRange clipOfNextFile;  // from a clip line, for the next file line only
    while (!text.empty()) {
        ++lineNumber;
        // A last line without a newline has end npos: substr takes the rest, remove_prefix empties
        // the text, and the loop ends.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (IsBlankLine(line))
            continue;
        // Clip lines are tested before the '#' test because they start with '#' themselves. A
        // second clip line before a file line replaces the first.
        if (StartsWith(line, kClipLinePrefix)) {
            ClipRange range;
            std::string reason;
            if (!ReadClipRangeText(std::string(line.substr(std::string_view(kClipLinePrefix).size())), range, reason))
                return BadLine(lineNumber, reason);
            clipOfNextFile = range;
            continue;
        }
        // front() is safe here because blank and empty lines were skipped above. Comment and
        // option lines are never checked for UTF-8.
        if (line.front() == '#') {
            ReadOptionLine(line, result.options);
            continue;
        }
        if (!IsUtf8(line))
            return BadLine(lineNumber, "the line is not UTF-8 text");
        if (line.find('\0') != std::string_view::npos)
            return BadLine(lineNumber, "the line holds a NUL character");
        ListedFile file;
        // Only the first tab splits the line. Everything after it must be the display time, so
        // "a.png\t5\t6" fails.
        const size_t tab = line.find('\t');
        std::string_view path = line.substr(0, tab);
        if (tab != std::string_view::npos) {
            const std::string_view time = line.substr(tab + 1);
            if (!ReadDisplayTime(time, file.displayTime))
                return BadLine(lineNumber, "the display time \"" + std::string(time) +
                                               "\" is not a whole number from 1 to 65535");
        }
        // An empty path can only come with a tab, because a line without one would have been
        // blank. The time is checked first, so "\tx" reports the time.
        if (path.empty())
            return BadLine(lineNumber, "the line names no file before its tab");
        file.path = path.front() == '/' ? std::string(path) : listFolder + std::string(path);
        // The pending clip goes to this file and is reset, so the following file line is no clip.
        // A clip line with no file line after it is dropped at the end.
        file.clipRange = std::exchange(clipOfNextFile, ClipRange{});
        result.files.push_back(std::move(file));
        result.lines.push_back(lineNumber);
    }
    result.ok = true;
    return result;
}

FrameListText WriteFrameListText(const std::vector<ImageEntry>& entries, const std::string& listFolder,
                                 const std::vector<ListOption>& options)
{
    FrameListText result;
    std::string text;
    for (const ListOption& option : options) {
        // An option value holding CR or LF would end its line early and turn the rest into a file
        // line, so that option is left out.
        if (option.value.find_first_of("\r\n") != std::string::npos)
            continue;
        text += kListOptionPrefix + option.name + "=" + option.value + "\n";
    }
    for (const ImageEntry& entry : entries) {
        const std::string path = entry.FullPath();
        // The explicit length of four keeps the NUL in the set; a plain literal would stop before
        // it.
        const bool lineBreaks = path.find_first_of(std::string("\t\r\n\0", 4)) != std::string::npos;
        if (lineBreaks || !IsUtf8(path)) {
            result.failedPath = path;
            result.reason = lineBreaks ? "the name holds a tab or a line break, which a frame list cannot hold"
                                       : "the name is not UTF-8 text, which a frame list must be";
            return result;
        }
        std::string written = path;
        // Requiring the path to be longer than listFolder keeps the relative part non-empty, so
        // relative.front() has a character to read.
        if (!listFolder.empty() && path.size() > listFolder.size() && path.compare(0, listFolder.size(), listFolder) == 0) {
            const std::string relative = path.substr(listFolder.size());
            // Read back, a relative path starting with '#' would be a comment and a blank one
            // would be skipped; the full path starts with '/' and reads as itself.
            if (relative.front() != '#' && !IsBlankLine(relative))
                written = relative;
        }
        // The clip line must come directly before its file line, because the reader attaches it to
        // the next file line.
        if (entry.clip)
            text += kClipLinePrefix + ClipRangeText(*entry.clip) + "\n";
        text += written;
        // Entries that use the common time get no tab, so they read back as kCommonDisplayTime.
        if (entry.displayTime != ImageEntry::kCommonDisplayTime)
            text += "\t" + std::to_string(entry.displayTime);
        text += "\n";
    }
    result.ok = true;
    result.text = std::move(text);
    return result;
}
