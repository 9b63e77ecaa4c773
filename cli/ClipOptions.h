#pragma once

#include <optional>
#include <string>
#include <vector>

#include "video/ClipRange.h"

// --from, --to, --duration and --fps apply to the clips after them, as -t does to files: each is
// turned into a marker among the file names before the parser sees the line. A marker starts with
// a control character no shell passes in a file name.
inline constexpr char kClipMarker = '\x1e';

// When argv[i] is one of the clip options, appends its marker (taking the value from argv[i + 1]
// when it is not joined with '=') and returns true.
bool MarkClipOption(int argc, char** argv, int& i, std::vector<std::string>& arguments);

bool IsClipMarker(const std::string& input);

// The option and the message of a clip option whose value cannot be read.
struct ClipOptionError {
    std::string option;
    std::string message;
};

// Reads the clip markers among the inputs in order. rangeBefore(k) is the range that applies to
// the k-th marker's following files; `initial` (the last value of each option given) applies to
// the files before an option's first marker, as the last -t does.
class CClipOptionReader {
public:
    // Reads every marker once, so that `Initial` knows the last value of each option.
    std::optional<ClipOptionError> ReadAll(const std::vector<std::string>& inputs);
    ClipRange Initial() const { return lastOfEach; }
    // Applies one marker to `current`. The end is one option: --to and --duration replace each other.
    void Apply(const std::string& marker, ClipRange& current) const;

private:
    ClipRange lastOfEach;
};
