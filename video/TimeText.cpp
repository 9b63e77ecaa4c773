/*
 * Turns typed text into clip times (microseconds) and frame rates (a reduced num/den), and turns
 * times back into text: exact seconds for ffmpeg, a short form for messages, and a clock form that
 * ParseTimeText reads back. Both parsers check digits with AllDigits and read them with ReadWhole,
 * which caps each whole number at kLargestWholeNumber, so the later multiplications stay well
 * inside int64_t. No state is kept between calls.
 */
#include "video/TimeText.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
// Far beyond any clip, and small enough that no sum below overflows.
constexpr int64_t kLargestWholeNumber = 1000000000;

// Empty text is refused, so a missing part ("5:", ":30", "12.") never reads as 0.
bool AllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Reads digits that AllDigits accepted; false when the number passes kLargestWholeNumber.
bool ReadWhole(const std::string& digits, int64_t& value)
{
    // The bound is checked after each digit, so the value stops by 10^10 at most and cannot
    // overflow; leading zeros are accepted.
    value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > kLargestWholeNumber)
            return false;
    }
    return true;
}

}  // namespace

bool ParseTimeText(const std::string& text, ClipMicroseconds& time, std::string& reason)
{
    const std::string expected = "\"" + text + "\" is no time: write seconds (12.5), MM:SS or HH:MM:SS, with up to six decimals";
    std::vector<std::string> parts;
    // Splits at every colon: "1:02:03" gives {"1", "02", "03"}, "12" gives {"12"}, and "5:" gives
    // {"5", ""}, which AllDigits then refuses.
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() > 3) {
        reason = expected;
        return false;
    }
    std::string secondsText = parts.back();
    std::string fraction;
    // Only the last part may hold a dot; a dot in an earlier part fails AllDigits below.
    if (const size_t dot = secondsText.find('.'); dot != std::string::npos) {
        fraction = secondsText.substr(dot + 1);
        secondsText.resize(dot);
        if (!AllDigits(fraction) || fraction.size() > 6) {
            reason = expected;
            return false;
        }
    }
    std::vector<int64_t> values;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& digits = i + 1 == parts.size() ? secondsText : parts[i];
        int64_t value = 0;
        if (!AllDigits(digits) || !ReadWhole(digits, value)) {
            reason = expected;
            return false;
        }
        // After a colon, minutes and seconds are the clock's: below 60.
        if (i > 0 && value >= 60) {
            reason = "\"" + text + "\" is no time: " + (i + 1 == parts.size() ? "seconds" : "minutes") +
                     " after a colon must be below 60";
            return false;
        }
        values.push_back(value);
    }
    // Each part is multiplied by 60 as the next one comes in: {1, 2, 3} gives (1 * 60 + 2) * 60 +
    // 3 = 3723 seconds.
    int64_t seconds = 0;
    for (int64_t value : values)
        seconds = seconds * 60 + value;
    // The same bound in every form: the seconds ffmpeg is given must read back as this time.
    if (seconds > kLargestWholeNumber) {
        reason = "\"" + text + "\" is no time: more than " + std::to_string(kLargestWholeNumber) + " seconds";
        return false;
    }
    int64_t micro = 0;
    if (!fraction.empty()) {
        // Six digits or fewer cannot pass the bound, so the result is not checked; zeros are then
        // appended to make microseconds: "5" becomes 500000 and "000123" stays 123.
        ReadWhole(fraction, micro);
        for (size_t i = fraction.size(); i < 6; ++i)
            micro *= 10;
    }
    time = seconds * kMicrosecondsPerSecond + micro;
    return true;
}

std::string SecondsArgument(ClipMicroseconds time)
{
    char text[40];
    // 12500000 gives "12.500000".
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(time / kMicrosecondsPerSecond),
                  static_cast<long long>(time % kMicrosecondsPerSecond));
    return text;
}

std::string TimeForMessage(ClipMicroseconds time)
{
    const int64_t totalSeconds = time / kMicrosecondsPerSecond;
    // Adding a second and dropping the leading '1' keeps the fraction's leading zeros: 40000
    // becomes "1040000" and then "040000", which is cut to "04".
    std::string fraction = std::to_string(time % kMicrosecondsPerSecond + kMicrosecondsPerSecond).substr(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    char text[48];
    // There is no hours form here: 3723 s reads "62:03".
    if (totalSeconds >= 60)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(totalSeconds / 60),
                      static_cast<long long>(totalSeconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(totalSeconds));
    std::string result = text;
    if (!fraction.empty())
        result += "." + fraction;
    return totalSeconds >= 60 ? result : result + " s";
}

bool ParseRateText(const std::string& text, FrameRate& rate, std::string& reason)
{
    const std::string expected = "\"" + text + "\" is no frame rate: write frames per second (15, 12.5 or 30000/1001)";
    FrameRate read;
    // No dot is handled in this form: "12.5/2" fails AllDigits.
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        const std::string num = text.substr(0, slash);
        const std::string den = text.substr(slash + 1);
        if (!AllDigits(num) || !AllDigits(den) || !ReadWhole(num, read.num) || !ReadWhole(den, read.den)) {
            reason = expected;
            return false;
        }
    } else {
        std::string whole = text;
        std::string fraction;
        if (const size_t dot = text.find('.'); dot != std::string::npos) {
            whole = text.substr(0, dot);
            fraction = text.substr(dot + 1);
            if (!AllDigits(fraction) || fraction.size() > 6) {
                reason = expected;
                return false;
            }
        }
        int64_t fractionValue = 0;
        if (!AllDigits(whole) || !ReadWhole(whole, read.num) || (!fraction.empty() && !ReadWhole(fraction, fractionValue))) {
            reason = expected;
            return false;
        }
        // "12.5" reads whole 12 and fraction 5; with one decimal this gives 120/10, plus 5 makes
        // 125/10, which the gcd below reduces to 25/2.
        for (size_t i = 0; i < fraction.size(); ++i) {
            read.num *= 10;
            read.den *= 10;
        }
        read.num += fractionValue;
    }
    // Checked before the gcd, which would otherwise divide by zero when both parts are 0.
    if (read.den == 0 || read.num == 0) {
        reason = "\"" + text + "\" is no frame rate: it must be above 0";
        return false;
    }
    // Exactly 100 frames per second passes; 1001/10 does not.
    if (read.num > 100 * read.den) {
        reason = "\"" + text + "\" is too high a frame rate: a GIF shows at most 100 frames per second";
        return false;
    }
    // Reduced so that equal rates compare equal with FrameRate's operator==.
    const int64_t common = std::gcd(read.num, read.den);
    rate = {read.num / common, read.den / common};
    return true;
}

std::string ClockText(ClipMicroseconds time, int decimals)
{
    decimals = std::clamp(decimals, 0, 6);
    int64_t unit = 1;
    // unit is 10^(6 - decimals) microseconds: 100000 for one decimal.
    for (int i = decimals; i < 6; ++i)
        unit *= 10;
    // Rounded before it is split, so 59.96 s at one decimal becomes 1:00.0 rather than 0:60.0.
    const int64_t units = (std::max<ClipMicroseconds>(time, 0) + unit / 2) / unit;
    const int64_t perSecond = kMicrosecondsPerSecond / unit;
    const int64_t totalSeconds = units / perSecond;
    char text[64];
    if (totalSeconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(totalSeconds / 3600),
                      static_cast<long long>(totalSeconds / 60 % 60), static_cast<long long>(totalSeconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(totalSeconds / 60),
                      static_cast<long long>(totalSeconds % 60));
    std::string result = text;
    if (decimals > 0) {
        // 3723250000 at two decimals: unit 10000 gives units = 372325 and perSecond = 100, so
        // totalSeconds is 3723 ("1:02:03"), and 25 + 100 = "125" cut to "25" makes "1:02:03.25".
        std::string fraction = std::to_string(units % perSecond + perSecond).substr(1);
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        if (!fraction.empty())
            result += "." + fraction;
    }
    return result;
}
