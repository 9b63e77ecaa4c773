// The settings read-back over arbitrary field texts. The input is split at its first two zero
// bytes into the display time, width and height texts. Each reading is compared with the C
// library's strtoll over the same first 63 characters.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzChecks.h"
#include "pipeline/AnimationSettings.h"

namespace {

using fuzzcheck::Require;

// An in-range integer must match strtoll exactly. An integer that is outside the range or
// overflows must come back flagged with a value outside the range, whatever that value is.
void CheckReading(std::string_view text, SettingRange range)
{
    const FieldReading reading = ReadSettingText(text, range);
    // strtoll stops at a zero byte, which the scan also cannot read past.
    const std::string readable(text.substr(0, 63));
    char* end = nullptr;
    // strtoll sets errno only on overflow and never clears it, so without this reset a stale
    // ERANGE would mark an in-range integer as out of range.
    errno = 0;
    const long long expected = std::strtoll(readable.c_str(), &end, 10);
    // Nothing was consumed: empty text, a lone sign or a leading non-digit, for example "+" or
    // "x12".
    if (end == readable.c_str()) {
        Require(reading.outcome == ReadOutcome::NotInteger, "a text without an integer was read");
        return;
    }
    Require(reading.outcome != ReadOutcome::NotInteger, "an integer was not read");
    // On overflow strtoll saturates and sets ERANGE, for example for "99999999999999999999", and
    // that counts as out of range.
    const bool inRange = errno != ERANGE && expected >= range.minimum && expected <= range.maximum;
    Require((reading.outcome == ReadOutcome::Ok) == inRange, "the range check disagrees with the integer");
    if (inRange)
        Require(reading.value == expected, "the integer was read wrong");
    else
        Require(reading.value < range.minimum || reading.value > range.maximum, "an out-of-range value came back inside");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    SettingTexts texts;
    size_t at = 0;
    for (size_t field = 0; field < texts.size(); ++field) {
        // Only the earlier fields stop at a zero byte; the last takes the rest, zero bytes
        // included. So with three texts, "5\0ab\0c\0d" gives "5", "ab" and "c\0d", and missing
        // zero bytes leave the later texts empty.
        const size_t cut = field + 1 < texts.size() ? input.find('\0', at) : std::string_view::npos;
        const size_t end = cut == std::string_view::npos ? input.size() : cut;
        texts[field] = std::string(input.substr(at, end - at));
        at = end < input.size() ? end + 1 : input.size();
    }

    // Every text is tried against every field's range, not only its own.
    for (const std::string& text : texts) {
        for (SettingField field : {SettingField::DisplayTime, SettingField::OutputWidth, SettingField::OutputHeight})
            CheckReading(text, RangeOf(field));
    }

    // Distinct starting values show which fields the read-back wrote.
    const AnimationSettings before{11, 22, 33};
    AnimationSettings settings = before;
    const ReadBackResult result = ReadBackSettings(settings, texts);
    // The order must match SettingField's numbering, since field indices are cast to it below.
    int32_t AnimationSettings::*const members[] = {&AnimationSettings::displayTime, &AnimationSettings::outputWidth,
                                                   &AnimationSettings::outputHeight};
    // On success, every field counts as lying before the failure.
    const size_t failed = result.ok ? texts.size() : static_cast<size_t>(result.failedField);
    Require(result.ok == result.warning.empty(), "a warning does not go with the outcome");
    for (size_t field = 0; field < texts.size(); ++field) {
        const SettingField which = static_cast<SettingField>(field);
        const FieldReading reading = ReadSettingText(texts[field], RangeOf(which));
        if (field < failed) {
            Require(reading.outcome == ReadOutcome::Ok, "read-back passed a bad field");
            Require(settings.*members[field] == reading.value, "a good field was not stored");
        } else if (field == failed) {
            Require(reading.outcome != ReadOutcome::Ok, "read-back stopped at a good field");
            // A non-integer leaves the old value, while an out-of-range integer is still stored as
            // read.
            const int32_t expected = reading.outcome == ReadOutcome::NotInteger ? before.*members[field] : reading.value;
            Require(settings.*members[field] == expected, "the failing field holds the wrong value");
            Require(result.warning == (reading.outcome == ReadOutcome::NotInteger ? NotIntegerWarning(which)
                                                                                   : RangeWarning(which)),
                    "the warning does not name the failure");
        } else {
            Require(settings.*members[field] == before.*members[field], "a field after the failure was changed");
        }
    }
    return 0;
}
