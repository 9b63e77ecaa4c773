// The text rules of the fit, background colour and output size options, checked against what
// their help says: a fit is one of three lower-case words and reads back as itself; a colour is
// '#' and six hexadecimal digits of either case, worth what strtoul reads; a side is "auto" or
// the settings' integer rule; a size with auto sides keeps the given sides, stays within 8-65535
// and follows the first frame's aspect ratio to the nearest pixel where nothing is clamped.
//
// Input: the first byte picks the rule; for the size rule four 32-bit numbers and two flags
// follow, otherwise the option's text.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/FuzzChecks.h"
#include "pipeline/OptionTexts.h"

namespace {

using fuzzcheck::Require;

void CheckFit(std::string_view text)
{
    const std::optional<FitMode> fit = ReadFitText(text);
    const bool known = text == "stretch" || text == "contain" || text == "cover";
    Require(fit.has_value() == known, "a fit word is read wrong");
    if (fit)
        Require(text == FitText(*fit), "a fit does not read back as its word");
}

void CheckColour(std::string_view text)
{
    const std::optional<uint32_t> colour = ReadColourText(text);
    bool valid = text.size() == 7 && text[0] == '#';
    for (size_t i = 1; valid && i < text.size(); ++i)
        valid = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    Require(colour.has_value() == valid, "a colour text is read wrong");
    if (colour) {
        const std::string digits(text.substr(1));
        Require(*colour == std::strtoul(digits.c_str(), nullptr, 16), "a colour's value is wrong");
        Require(*colour <= 0xFFFFFF, "a colour beyond 24 bits");
    }
}

void CheckSide(std::string_view text)
{
    for (SettingField field : {SettingField::OutputWidth, SettingField::OutputHeight}) {
        const SideReading side = ReadSideText(text, field);
        Require(side.isAuto == (text == "auto"), "auto is read wrong");
        if (side.isAuto)
            continue;
        const FieldReading expected = ReadSettingText(text, RangeOf(field));
        Require(side.reading.outcome == expected.outcome && side.reading.value == expected.value,
                "a side is not read by the settings' rule");
    }
}

int32_t Word(const uint8_t* at)
{
    uint32_t v = 0;
    std::memcpy(&v, at, 4);
    return static_cast<int32_t>(v);
}

void CheckSize(const uint8_t* data, size_t size)
{
    if (size < 17)
        return;
    const SettingRange range = RangeOf(SettingField::OutputWidth);
    const auto inRange = [&](int32_t v) { return range.minimum + static_cast<int32_t>(static_cast<uint32_t>(v) % static_cast<uint32_t>(range.maximum - range.minimum + 1)); };
    const int32_t givenWidth = inRange(Word(data));
    const int32_t givenHeight = inRange(Word(data + 4));
    const int32_t firstWidth = Word(data + 8);
    const int32_t firstHeight = Word(data + 12);
    const bool hasWidth = (data[16] & 1) != 0;
    const bool hasHeight = (data[16] & 2) != 0;
    const OutputSize out = ResolveAutoSize(hasWidth ? std::optional<int32_t>(givenWidth) : std::nullopt,
                                           hasHeight ? std::optional<int32_t>(givenHeight) : std::nullopt,
                                           firstWidth, firstHeight);
    Require(out.width >= range.minimum && out.width <= range.maximum && out.height >= range.minimum &&
                out.height <= range.maximum,
            "an output side outside 8-65535");
    if (hasWidth)
        Require(out.width == givenWidth, "a given width was changed");
    if (hasHeight)
        Require(out.height == givenHeight, "a given height was changed");
    if (!hasWidth && !hasHeight) {
        const auto clamped = [&](int32_t v) { return std::clamp(std::max(v, 1), range.minimum, range.maximum); };
        Require(out.width == clamped(firstWidth) && out.height == clamped(firstHeight),
                "both sides auto do not give the first frame's size");
    }
    if (hasWidth == hasHeight)
        return;
    // One side follows: to the nearest pixel of the first frame's ratio, unless clamped.
    const double fw = std::max(firstWidth, 1);
    const double fh = std::max(firstHeight, 1);
    const double exact = hasWidth ? givenWidth * fh / fw : givenHeight * fw / fh;
    const int32_t followed = hasWidth ? out.height : out.width;
    if (exact >= range.minimum && exact <= range.maximum)
        Require(std::fabs(followed - exact) <= 0.5 + 1e-9, "the following side is not the nearest pixel");
    else
        Require(followed == (exact < range.minimum ? range.minimum : range.maximum), "a clamped side is not at the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        CheckFit(text);
        break;
    case 1:
        CheckColour(text);
        break;
    case 2:
        CheckSide(text);
        break;
    default:
        CheckSize(data + 1, size - 1);
        break;
    }
    return 0;
}
