/*
 * Reads the strict text forms of times, plays, speed, step and crop, and writes crops back in a
 * form that reads again. ReadDecimal underlies the time suffixes, speed and crop numbers;
 * ReadWholeNumberText underlies plays, step and times without a unit. Each reader takes the whole
 * text or refuses it: a reader gives nullopt or a non-Ok outcome, never a partly read value.
 * ReadCropText and CropText are inverses: the pixel or percent form CropText writes is the one
 * ReadCropText accepts.
 */
#include "pipeline/ShapeTexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "pipeline/MakeAnimation.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits, then an optional '.' and more digits; at least one digit in all. The value saturates far
// beyond any range here, so a long run of digits is simply too large. The nearest double to the
// decimal written, so "0.75" is the 0.75 a spin box gives and a saved text reads back as it was.
std::optional<double> ReadDecimal(std::string_view text)
{
    size_t i = 0;
    int digits = 0;
    // The shape is checked by hand first, because from_chars also takes exponents: "1e3" stops at
    // 'e', so i != size and it is refused. ".5" and "5." pass.
    for (; i < text.size() && IsDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0 || i != text.size())
        return std::nullopt;
    double value = 0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for a double becomes 1e18, like any other huge value, so callers' range
    // checks refuse it.
    if (read.ec == std::errc::result_out_of_range)
        return 1e18;
    if (read.ec != std::errc() || read.ptr != text.data() + text.size())
        return std::nullopt;
    return std::min(value, 1e18);
}

bool EndsWith(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

FieldReading ReadWholeNumberText(std::string_view text, SettingRange range)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return {ReadOutcome::NotInteger, 0};
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return {ReadOutcome::NotInteger, 0};
        // Capping at 2^40 at each digit keeps value*10 inside int64, so a long run of digits stays
        // huge instead of wrapping.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
    }
    if (negative)
        value = -value;
    if (value < range.minimum || value > range.maximum)
        return {ReadOutcome::OutOfRange, 0};
    // The range check comes before the cast to int32.
    return {ReadOutcome::Ok, static_cast<int32_t>(value)};
}

FieldReading ReadTimeText(std::string_view text, SettingRange range)
{
    struct Unit {
        std::string_view suffix;
        double hundredths;
    };
    // "ms" before "s", since "500ms" also ends with "s".
    for (const Unit unit : {Unit{"ms", 0.1}, Unit{"cs", 1.0}, Unit{"s", 100.0}}) {
        if (!EndsWith(text, unit.suffix))
            continue;
        const std::optional<double> number = ReadDecimal(text.substr(0, text.size() - unit.suffix.size()));
        if (!number)
            return {ReadOutcome::NotInteger, 0};
        // Rounds half up: "1.5s" gives floor(150.5) = 150, "500ms" gives 50, "12.5cs" gives
        // floor(13.0) = 13.
        const double hundredths = std::floor(*number * unit.hundredths + 0.5);
        if (hundredths < range.minimum || hundredths > range.maximum)
            return {ReadOutcome::OutOfRange, 0};
        return {ReadOutcome::Ok, static_cast<int32_t>(hundredths)};
    }
    return ReadWholeNumberText(text, range);
}

std::optional<int32_t> ReadPlaysText(std::string_view text)
{
    // Zero is outside 1..kMostPlays, so "forever" is the only way to ask for endless play.
    if (text == "forever")
        return MakeOptions::kPlayForever;
    const FieldReading reading = ReadWholeNumberText(text, {1, MakeOptions::kMostPlays});
    if (reading.outcome != ReadOutcome::Ok)
        return std::nullopt;
    return reading.value;
}

std::optional<double> ReadSpeedText(std::string_view text)
{
    const std::optional<double> speed = ReadDecimal(text);
    // Both bounds are inclusive: "0.1" and "10" are accepted.
    if (!speed || *speed < kSlowestSpeed || *speed > kFastestSpeed)
        return std::nullopt;
    return speed;
}

std::optional<int> ReadStepText(std::string_view text)
{
    const FieldReading reading = ReadWholeNumberText(text, {1, kLargestStep});
    if (reading.outcome != ReadOutcome::Ok)
        return std::nullopt;
    return reading.value;
}

namespace {

// One number of a crop text, with its unit mark when the form is percent.
std::optional<double> ReadCropNumber(std::string_view& rest, bool percent, bool signedOffset)
{
    bool negative = false;
    if (signedOffset) {
        if (rest.empty() || (rest[0] != '+' && rest[0] != '-'))
            return std::nullopt;
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    size_t length = 0;
    // In pixel form only digits are taken, so a '.' ends the number and later fails the parse.
    while (length < rest.size() && (IsDigit(rest[length]) || (percent && rest[length] == '.')))
        ++length;
    const std::optional<double> number = ReadDecimal(rest.substr(0, length));
    // `rest` advances even on failure; every caller gives up on nullopt, so that is harmless.
    rest.remove_prefix(length);
    if (!number)
        return std::nullopt;
    if (percent) {
        if (rest.empty() || rest[0] != '%')
            return std::nullopt;
        rest.remove_prefix(1);
    }
    return negative ? -*number : *number;
}

}  // namespace

std::optional<CropSpec> ReadCropText(std::string_view text)
{
    CropSpec crop;
    // Any '%' makes the whole text percent, so a mixed text like "50%x20" fails because the height
    // lacks its mark.
    const bool percent = text.find('%') != std::string_view::npos;
    crop.unit = percent ? CropSpec::Unit::Percent : CropSpec::Unit::Pixels;
    std::string_view rest = text;
    const std::optional<double> width = ReadCropNumber(rest, percent, false);
    if (!width || rest.empty() || rest[0] != 'x')
        return std::nullopt;
    rest.remove_prefix(1);
    const std::optional<double> height = ReadCropNumber(rest, percent, false);
    if (!height)
        return std::nullopt;
    std::optional<double> x = 0.0;
    std::optional<double> y = 0.0;
    // Offsets are all or nothing: "100x50" gives 0,0, but "100x50+10" fails because y has no sign
    // to read.
    if (!rest.empty()) {
        x = ReadCropNumber(rest, percent, true);
        y = x ? ReadCropNumber(rest, percent, true) : std::nullopt;
        if (!x || !y || !rest.empty())
            return std::nullopt;
    }
    crop.width = *width;
    crop.height = *height;
    crop.x = *x;
    crop.y = *y;
    if (crop.width <= 0 || crop.height <= 0)
        return std::nullopt;
    // A percent rectangle that starts past a side or ends before the picture leaves nothing of any
    // picture.
    if (percent && (crop.x >= 100 || crop.y >= 100 || crop.x + crop.width <= 0 || crop.y + crop.height <= 0))
        return std::nullopt;
    // A pixel rectangle that ends left of or above the picture leaves nothing: "10x10-20+0"
    // reaches only to x = -10.
    if (!percent && (crop.x + crop.width <= 0 || crop.y + crop.height <= 0))
        return std::nullopt;
    return crop;
}

std::string CropText(const CropSpec& crop)
{
    // An unset crop writes as an empty string.
    if (!crop.IsSet())
        return {};
    const bool percent = crop.unit == CropSpec::Unit::Percent;
    const char* mark = percent ? "%" : "";
    // Plain decimals, never an exponent, which neither form reads ("%g" turns 1234567 into
    // 1.23457e+06): pixels whole, percent to six decimals without trailing zeros.
    const auto number = [percent](double value) {
        char buffer[48];
        // "%.0f" rounds pixel values to whole numbers; percent values are written to six decimals
        // and then trimmed, so 12.5 becomes "12.5%".
        std::snprintf(buffer, sizeof buffer, percent ? "%.6f" : "%.0f", value);
        std::string text(buffer);
        if (percent) {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.')
                text.pop_back();
        }
        return text;
    };
    // The sign comes from the value and the digits from its magnitude: pixels 100x50 at -20,5 give
    // "100x50-20+5". A -0.0 is not below zero, so it writes as "+0".
    const auto offset = [&](double value) { return (value < 0 ? "-" : "+") + number(std::fabs(value)) + mark; };
    return number(crop.width) + mark + "x" + number(crop.height) + mark + offset(crop.x) + offset(crop.y);
}
