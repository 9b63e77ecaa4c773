// The texts of the clip and shaping options and the ffprobe output the clip reader trusts, checked
// against what their rules promise: a TIME that reads is not negative and reads back from the
// argument ffmpeg is given; a rate that reads is a positive fraction of at most 100 frames a
// second; a probe that reads has a picture to show; the plays, speed and step texts stay in their
// ranges; a crop that reads has a size and reads back as itself from its own text; a display time
// that reads lies in its range.
//
// Input: the first byte picks the rule, the rest is the text.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzChecks.h"
#include "pipeline/MakeAnimation.h"
#include "pipeline/ShapeTexts.h"
#include "video/ClipProbe.h"
#include "video/TimeText.h"

namespace {

using fuzzcheck::Require;

void CheckTime(const std::string& text)
{
    ClipMicroseconds time = -1;
    std::string reason;
    if (!ParseTimeText(text, time, reason)) {
        Require(!reason.empty(), "a refused time gives no reason");
        return;
    }
    Require(time >= 0, "a time reads as negative");
    ClipMicroseconds again = -1;
    Require(ParseTimeText(SecondsArgument(time), again, reason) && again == time,
            "a time does not read back from its ffmpeg argument");
    Require(!TimeForMessage(time).empty(), "a time has no text for a message");
}

void CheckRate(const std::string& text)
{
    FrameRate rate;
    std::string reason;
    if (!ParseRateText(text, rate, reason)) {
        Require(!reason.empty(), "a refused rate gives no reason");
        return;
    }
    Require(rate.Valid(), "a rate reads as no fraction");
    Require(rate.Value() <= 100.0, "a rate above 100 frames a second is taken");
}

void CheckProbe(const std::string& text)
{
    ClipProbe probe;
    std::string reason;
    if (!ParseProbeOutput(text, probe, reason)) {
        Require(!reason.empty(), "a refused probe gives no reason");
        return;
    }
    Require(probe.width > 0 && probe.height > 0, "a probe reads without a picture size");
    Require(probe.DisplayWidth() > 0 && probe.DisplayHeight() > 0, "a probe shows an empty picture");
    Require(probe.rotation == 0 || probe.rotation == 90 || probe.rotation == 180 || probe.rotation == 270,
            "a rotation other than a quarter turn");
}

void CheckShape(std::string_view text)
{
    if (const std::optional<int32_t> plays = ReadPlaysText(text))
        Require(*plays == MakeOptions::kPlayForever || (*plays >= 1 && *plays <= MakeOptions::kMostPlays),
                "plays outside their range");
    if (const std::optional<double> speed = ReadSpeedText(text))
        Require(*speed >= kSlowestSpeed && *speed <= kFastestSpeed, "a speed outside its range");
    if (const std::optional<int> step = ReadStepText(text))
        Require(*step >= 1 && *step <= kLargestStep, "a step outside its range");
    const SettingRange range = RangeOf(SettingField::DisplayTime);
    const FieldReading time = ReadTimeText(text, range);
    if (time.outcome == ReadOutcome::Ok)
        Require(time.value >= range.minimum && time.value <= range.maximum, "a display time outside its range");
    const FieldReading whole = ReadWholeNumberText(text, range);
    if (whole.outcome == ReadOutcome::Ok)
        Require(whole.value >= range.minimum && whole.value <= range.maximum, "a whole number outside its range");
}

void CheckCrop(std::string_view text)
{
    const std::optional<CropSpec> crop = ReadCropText(text);
    if (!crop)
        return;
    Require(crop->IsSet() && crop->width > 0 && crop->height > 0, "a crop reads without a size");
    const std::optional<CropSpec> again = ReadCropText(CropText(*crop));
    Require(again.has_value() && again->unit == crop->unit, "a crop does not read back from its own text");
    // Pixels are whole and come back exactly while a double holds them whole; percent is written
    // to six decimals.
    const bool pixels = crop->unit == CropSpec::Unit::Pixels;
    const auto same = [pixels](double a, double b) {
        if (pixels)
            return std::fabs(a) > 9e15 || a == b;
        return std::fabs(a - b) <= 1e-6 + 1e-12 * std::fabs(a);
    };
    Require(same(crop->width, again->width) && same(crop->height, again->height) && same(crop->x, again->x) &&
                same(crop->y, again->y),
            "a crop does not read back from its own text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0:
        CheckTime(text);
        break;
    case 1:
        CheckRate(text);
        break;
    case 2:
        CheckProbe(text);
        break;
    case 3:
        CheckShape(text);
        break;
    default:
        CheckCrop(text);
        break;
    }
    return 0;
}
