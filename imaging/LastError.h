#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reasons that several writers give, worded once so that every road reports them alike.
namespace errortext {
inline constexpr std::string_view kStreamShort = "the disk did not take all bytes";
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kCannotSeek = "the file cannot be written in place";
}  // namespace errortext

// Every lastError holds one line of at most this many bytes, so a reason built from file contents
// cannot grow without bound.
inline constexpr size_t kMaxLastErrorLength = 255;

// Sets `lastError` to `reason` (cut to the cap) and returns false, so a failing step is one line:
// `return Fail(lastError, "...")`.
inline bool Fail(std::string& lastError, std::string_view reason)
{
    lastError.assign(reason.substr(0, kMaxLastErrorLength));
    return false;
}
