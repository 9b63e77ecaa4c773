#pragma once

#include <cstdint>
#include <string>

// A point or length of time in a clip, in microseconds (ffmpeg's own time unit).
using ClipMicroseconds = int64_t;

// Reads a TIME: seconds ("12.5"), "MM:SS[.fff]" or "HH:MM:SS[.fff]". Minutes and seconds after a
// colon stay below 60; at most six decimals. False with reason when the text is no such time.
bool ParseTimeText(const std::string& text, ClipMicroseconds& time, std::string& reason);

// The time as ffmpeg reads it back exactly: seconds with six decimals ("12.500000").
std::string SecondsArgument(ClipMicroseconds time);

// The time for a message: "1:02.5", "12.04 s" style, trailing zeros dropped.
std::string TimeForMessage(ClipMicroseconds time);

// A frame rate as a fraction num/den.
struct FrameRate {
    int64_t num = 0;
    int64_t den = 1;
    bool Valid() const { return num > 0 && den > 0; }
    double Value() const { return static_cast<double>(num) / static_cast<double>(den); }
    friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

// Reads a rate: "15", "12.5", "30000/1001". Rates above 100 are refused (a GIF delay is whole
// hundredths of a second). False with reason otherwise.
bool ParseRateText(const std::string& text, FrameRate& rate, std::string& reason);

// The time as a clock reads it, "M:SS" or "H:MM:SS", with at most `decimals` decimals (rounded,
// trailing zeros dropped): "0:04.5", "1:02:03.25". With six decimals ParseTimeText reads it back
// to the same microsecond, so a field can show it and take it back.
std::string ClockText(ClipMicroseconds time, int decimals = 6);
