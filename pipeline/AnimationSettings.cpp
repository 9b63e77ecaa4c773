/*
 * Parses, checks and rewrites the three animation settings that the window holds as edit-field
 * text. ReadSettingText scans one field's integer. ReadBackSettings applies that scan to the
 * fields in SettingField order and stores the results in AnimationSettings. WriteBackSettings
 * turns the values back into digits. ArrowStep chains a read-back, a one-unit display-time step
 * and a write-back.
 */
#include "pipeline/AnimationSettings.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t kLargestSetting = 65535;

// The edit field's text goes through a 64-character buffer, terminator included.
constexpr size_t kReadableCharacters = 63;

// These are the six characters isspace accepts in the C locale, so the scan does not depend on the
// current locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// OutputHeight breaks out of the switch to the final return, so every enumerator yields a
// reference and the function never runs off its end.
int32_t& ValueOf(AnimationSettings& settings, SettingField field)
{
    switch (field) {
    case SettingField::DisplayTime:
        return settings.displayTime;
    case SettingField::OutputWidth:
        return settings.outputWidth;
    case SettingField::OutputHeight:
        break;
    }
    return settings.outputHeight;
}

}  // namespace

SettingRange RangeOf(SettingField field)
{
    // Display time may go as low as 1, while width and height start at 8.
    return {field == SettingField::DisplayTime ? 1 : 8, kLargestSetting};
}

FieldReading ReadSettingText(std::string_view text, SettingRange range)
{
    // Counting bytes instead of characters gives the same number: every character that the scan
    // can take is ASCII, and any other character ends the scan before the cut matters.
    text = text.substr(0, std::min(text.size(), kReadableCharacters));

    size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Only blanks, or a sign with no digit after it such as "-x", gives NotInteger.
    if (at >= text.size() || !IsDigit(text[at]))
        return {ReadOutcome::NotInteger, 0};

    // Held in 64 bits and capped just past the 32-bit range, so no run of digits can overflow it.
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    // For "99999999999" the magnitude reaches kCap (2147483648) and stays there. With a '-' it
    // becomes -2147483648, which is a valid int32; without one it clamps to 2147483647. Either way
    // it fails the 65535 range.
    for (; at < text.size() && IsDigit(text[at]); ++at)
        magnitude = std::min(kCap, magnitude * 10 + (text[at] - '0'));

    const int64_t signedValue = negative ? -magnitude : magnitude;
    const auto value = static_cast<int32_t>(std::clamp<int64_t>(
        signedValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    const bool inRange = value >= range.minimum && value <= range.maximum;
    return {inRange ? ReadOutcome::Ok : ReadOutcome::OutOfRange, value};
}

ReadBackResult ReadBackSettings(AnimationSettings& settings, const SettingTexts& texts)
{
    for (SettingField field :
         {SettingField::DisplayTime, SettingField::OutputWidth, SettingField::OutputHeight}) {
        const FieldReading reading =
            ReadSettingText(texts[static_cast<size_t>(field)], RangeOf(field));
        if (reading.outcome == ReadOutcome::NotInteger)
            return {false, field, NotIntegerWarning(field)};
        ValueOf(settings, field) = reading.value;
        if (reading.outcome == ReadOutcome::OutOfRange)
            return {false, field, RangeWarning(field)};
    }
    return {};
}

SettingTexts WriteBackSettings(const AnimationSettings& settings)
{
    return {std::to_string(settings.displayTime), std::to_string(settings.outputWidth),
            std::to_string(settings.outputHeight)};
}

ArrowStepResult ArrowStep(AnimationSettings& settings, const SettingTexts& texts, int delta)
{
    ArrowStepResult result;
    result.readBack = ReadBackSettings(settings, texts);
    if (!result.readBack.ok) {
        result.texts = texts;
        return result;
    }
    const SettingRange range = RangeOf(SettingField::DisplayTime);
    // At a limit the step is skipped but the rewrite still happens: display time 65535 with delta
    // 5 stays 65535, and all three fields are rewritten.
    if (delta > 0 && settings.displayTime < range.maximum)
        ++settings.displayTime;
    else if (delta < 0 && settings.displayTime > range.minimum)
        --settings.displayTime;
    result.rewrite = true;
    result.texts = WriteBackSettings(settings);
    return result;
}

std::string NotIntegerWarning(SettingField)
{
    return "Please enter an integer.";
}

std::string RangeWarning(SettingField field)
{
    const SettingRange range = RangeOf(field);
    return "Please enter an integer between " + std::to_string(range.minimum) + " and " +
           std::to_string(range.maximum) + ".";
}
