/*
 * Turns the clip options of a command line into markers among the inputs, and later reads those
 * markers back into ClipRange values. MarkClipOption does the first step while the arguments are
 * scanned. CClipOptionReader::ReadAll then checks every marker once and keeps the last value of
 * each option. Apply replays single markers in order as the files after them are met.
 */
#include "ClipOptions.h"

#include <cstring>

namespace {

const char* const kClipOptions[] = {"--from", "--to", "--duration", "--fps"};

// "--from" from the marker "\x1e--from=12".
std::string MarkerOption(const std::string& marker)
{
    // For "\x1e--from=12" the '=' is at index 7, so the option is the six characters from index 1,
    // "--from", and MarkerValue takes "12" from index 8. Option names hold no '=', so a value may
    // itself contain one.
    return marker.substr(1, marker.find('=') - 1);
}

std::string MarkerValue(const std::string& marker)
{
    return marker.substr(marker.find('=') + 1);
}

std::optional<ClipOptionError> ApplyMarker(const std::string& marker, ClipRange& range)
{
    const std::string option = MarkerOption(marker);
    const std::string value = MarkerValue(marker);
    std::string reason;
    if (option == "--fps") {
        FrameRate rate;
        if (!ParseRateText(value, rate, reason))
            return ClipOptionError{option, reason};
        range.rate = rate;
        return std::nullopt;
    }
    ClipMicroseconds time = 0;
    if (!ParseTimeText(value, time, reason))
        return ClipOptionError{option, reason};
    if (option == "--from") {
        range.from = time;
    } else if (option == "--to") {
        range.to = time;
        // --to and --duration each set -1 in the other's field, so whichever of the two comes
        // later decides where the clip ends.
        range.length = -1;
    } else {
        if (time == 0)
            return ClipOptionError{option, "a duration of 0 holds no frame"};
        range.length = time;
        range.to = -1;
    }
    return std::nullopt;
}

}  // namespace

bool MarkClipOption(int argc, char** argv, int& i, std::vector<std::string>& arguments)
{
    const std::string argument = argv[i];
    for (const char* option : kClipOptions) {
        const size_t length = std::strlen(option);
        if (argument == option && i + 1 < argc) {
            arguments.push_back(kClipMarker + std::string(option) + "=" + argv[++i]);
            return true;
        }
        // Requiring '=' right after the name keeps "--to" from matching a longer argument such as
        // "--total=5".
        if (argument.size() > length && argument.compare(0, length, option) == 0 && argument[length] == '=') {
            arguments.push_back(kClipMarker + argument);
            return true;
        }
    }
    return false;
}

bool IsClipMarker(const std::string& input)
{
    return !input.empty() && input[0] == kClipMarker;
}

std::optional<ClipOptionError> CClipOptionReader::ReadAll(const std::vector<std::string>& inputs)
{
    lastOfEach = {};
    for (const std::string& input : inputs) {
        if (!IsClipMarker(input))
            continue;
        if (auto error = ApplyMarker(input, lastOfEach))
            return error;
    }
    return std::nullopt;
}

void CClipOptionReader::Apply(const std::string& marker, ClipRange& current) const
{
    ApplyMarker(marker, current);
}
