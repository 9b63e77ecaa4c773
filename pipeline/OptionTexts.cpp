/*
 * Turns the make options into text and back, for the fit mode, byte sizes, colours and output
 * sides, and works out an output size when a side is auto. ReadFitText tries each mode's FitText,
 * so reading and writing always share one spelling.
 */
#include "pipeline/OptionTexts.h"

#include <algorithm>

std::optional<FitMode> ReadFitText(std::string_view text)
{
    for (FitMode fit : {FitMode::Stretch, FitMode::Contain, FitMode::Cover}) {
        if (text == FitText(fit))
            return fit;
    }
    return std::nullopt;
}

const char* FitText(FitMode fit)
{
    switch (fit) {
    case FitMode::Contain:
        return "contain";
    case FitMode::Cover:
        return "cover";
    case FitMode::Stretch:
        break;
    }
    return "stretch";
}

std::optional<uint64_t> ReadByteSizeText(std::string_view text)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // A size needs at least one digit and at most 15, and any suffix must follow the digits
    // directly: "2M" reads as 2097152, while " 2M", "2MB" and "0K" give nothing.
    if (digits == 0 || digits > 15)
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < digits; ++i)
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    const std::string_view suffix = text.substr(digits);
    if (suffix == "K" || suffix == "k")
        value *= 1024;
    else if (suffix == "M" || suffix == "m")
        value *= 1024 * 1024;
    else if (!suffix.empty())
        return std::nullopt;
    if (value == 0)
        return std::nullopt;
    return value;
}

std::string ByteSizeText(uint64_t bytes)
{
    constexpr uint64_t kMebi = 1024 * 1024;
    // MiB is tried before KiB, so 1048576 gives "1M" rather than "1024K". Zero fails both tests
    // and gives "0", which ReadByteSizeText refuses.
    if (bytes > 0 && bytes % kMebi == 0)
        return std::to_string(bytes / kMebi) + "M";
    if (bytes > 0 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + "K";
    return std::to_string(bytes);
}

RoundedByteSize RoundByteSize(uint64_t bytes)
{
    if (bytes < 1024)
        return {std::to_string(bytes), ByteUnit::Bytes};
    // Rounded half up; a value that rounds to 1024 of a unit is shown as one of the next.
    int unit = 1;
    uint64_t scale = 1024;
    // Worked case: 73,486 bytes rounds to 72 KiB, which is under 1024, so the unit stays KB. GB is
    // the last unit, so larger sizes stay in GB.
    while (unit < 3 && (bytes + scale / 2) / scale >= 1024) {
        ++unit;
        scale *= 1024;
    }
    // Tenths for 73,486 bytes are (734860 + 512) / 1024 = 718, giving "71.8". A value of 1000
    // tenths or more (99.95 of a unit and up) is shown whole instead, so 102400 bytes gives "100".
    const uint64_t tenths = (bytes * 10 + scale / 2) / scale;
    std::string number;
    if (tenths < 1000) {
        number = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    } else {
        number = std::to_string((bytes + scale / 2) / scale);
    }
    return {number, static_cast<ByteUnit>(unit)};
}

std::optional<uint32_t> ReadColourText(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text.substr(1)) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Each digit adds four bits at the bottom, so "#FF8000" gives 0xFF8000.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

SideReading ReadSideText(std::string_view text, SettingField field)
{
    // The 0 that comes with auto is no size; the caller checks isAuto first.
    if (text == "auto")
        return SideReading{true, FieldReading{ReadOutcome::Ok, 0}};
    return SideReading{false, ReadSettingText(text, RangeOf(field))};
}

OutputSize ResolveAutoSize(std::optional<int32_t> width, std::optional<int32_t> height, int32_t firstWidth,
                           int32_t firstHeight)
{
    const SettingRange range = RangeOf(SettingField::OutputWidth);
    const auto side = [&](int64_t value) {
        return static_cast<int32_t>(std::clamp<int64_t>(value, range.minimum, range.maximum));
    };
    // A first frame with a zero side counts it as 1, so `follow` never divides by zero.
    firstWidth = std::max(firstWidth, 1);
    firstHeight = std::max(firstHeight, 1);
    // Rounded to the nearest pixel.
    const auto follow = [](int64_t given, int64_t along, int64_t across) { return (2 * given * along + across) / (2 * across); };
    // When both sides are given, they are returned without clamping.
    if (width && height)
        return {*width, *height};
    if (width)
        return {*width, side(follow(*width, firstHeight, firstWidth))};
    if (height)
        return {side(follow(*height, firstWidth, firstHeight)), *height};
    return {side(firstWidth), side(firstHeight)};
}
