#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/AnimationSettings.h"
#include "pipeline/FrameSequence.h"

// The command line's number rules, stricter than the window's scan rule: the whole text is the
// number, so "300abc" or "1.5" where a whole number belongs is refused rather than read as 300 or 1.

// An optional sign and decimal digits, nothing before or after. Digits past any range are
// OutOfRange, never a wrapped value.
FieldReading ReadWholeNumberText(std::string_view text, SettingRange range);

// A display time: whole hundredths ("20"), or a decimal number with the unit s, ms or cs
// ("1.5s", "500ms", "20cs", "12.5cs"), rounded to the nearest hundredth.
FieldReading ReadTimeText(std::string_view text, SettingRange range);

// How many times the animation plays: "forever" (MakeOptions::kPlayForever), or 1..kMostPlays.
std::optional<int32_t> ReadPlaysText(std::string_view text);

// A speed factor from kSlowestSpeed to kFastestSpeed, written as a decimal number ("0.5", "2", "1.25").
inline constexpr double kSlowestSpeed = 0.1;
inline constexpr double kFastestSpeed = 10.0;
std::optional<double> ReadSpeedText(std::string_view text);

// Keep every Nth frame: a whole number from 1 to kLargestStep.
inline constexpr int kLargestStep = 65535;
std::optional<int> ReadStepText(std::string_view text);

// "WxH+X+Y" in whole pixels (the offsets may be written with '-' and may be left out, as "WxH"),
// or "W%xH%+X%+Y%" in percent of each picture's sides (decimals allowed). The rectangle must have
// a size, and in percent it must start inside the picture; one that reaches past a picture is
// clipped when it is applied.
std::optional<CropSpec> ReadCropText(std::string_view text);
// The pixel or percent form of a crop, as ReadCropText reads it back.
std::string CropText(const CropSpec& crop);
