#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The numbers that apply to the whole animation. The edit fields hold text; these values change
// only by a read-back of that text or by an arrow step, and the texts only by a write-back.
struct AnimationSettings {
    int32_t displayTime = 100;  // hundredths of a second, every frame's delay
    int32_t outputWidth = 256;
    int32_t outputHeight = 192;

    friend bool operator==(const AnimationSettings&, const AnimationSettings&) = default;
};

// The order is the read-back order and the index into SettingTexts.
enum class SettingField { DisplayTime = 0, OutputWidth = 1, OutputHeight = 2 };

struct SettingRange {
    int32_t minimum;
    int32_t maximum;
};

// Inclusive. 65535 is the most that the GIF file's 16-bit delay and size fields hold.
SettingRange RangeOf(SettingField field);

enum class ReadOutcome { Ok, NotInteger, OutOfRange };

struct FieldReading {
    ReadOutcome outcome;
    int32_t value;  // meaningless when NotInteger
};

// Reads the integer that starts the text the way a formatted integer scan does: blanks, an optional
// sign, the digits up to the first non-digit; the rest is ignored, so "300px" is 300. Only the
// first 63 characters are looked at. Digits beyond 32 bits saturate, so they fail the range check.
FieldReading ReadSettingText(std::string_view text, SettingRange range);

struct ReadBackResult {
    bool ok = true;
    SettingField failedField = SettingField::DisplayTime;
    std::string warning;  // for the warning box; empty when ok
};

// Display time, width, height: the texts of the three edit fields.
using SettingTexts = std::array<std::string, 3>;

// Reads the fields in order and stops at the first one that fails; the fields after it keep their
// values. A field without an integer keeps its value; a field whose integer is out of range stores
// it all the same, but the failure means no caller goes on to use it. On failure the window focuses
// `failedField` and selects its text once the warning is dismissed.
ReadBackResult ReadBackSettings(AnimationSettings& settings, const SettingTexts& texts);

// Plain decimal digits, nothing else.
SettingTexts WriteBackSettings(const AnimationSettings& settings);

struct ArrowStepResult {
    ReadBackResult readBack;
    bool rewrite = false;  // whether the window sets the fields to `texts`
    SettingTexts texts;
};

// One notification of the display-time arrows. Only the sign of `delta` counts, so an accelerated
// arrow still moves the display time by exactly 1. A failed read-back steps nothing and rewrites
// nothing; otherwise all three fields are rewritten, which also tidies a width typed as "300px".
ArrowStepResult ArrowStep(AnimationSettings& settings, const SettingTexts& texts, int delta);

std::string NotIntegerWarning(SettingField field);
std::string RangeWarning(SettingField field);
