/*
 * Converts between the plays and shape settings of MakeOptions and the name/value option lines of
 * a saved list. ShapeListOptions writes only the values that differ from the defaults, and
 * ApplyShapeListOption reads one line back through the readers of ShapeTexts. Both use the same
 * names and text forms, so a saved list reads back to the same options.
 */
#include "pipeline/ShapeListOptions.h"

#include <cstdio>
#include <string>

#include "pipeline/ShapeTexts.h"

namespace {

// Plain decimals, as ReadSpeedText reads them: no exponent, no trailing zeros.
std::string DecimalText(double value)
{
    // For example, 1.25 prints as "1.250000" and trims to "1.25", and 2 prints as "2.000000" and
    // trims to "2." and then "2". The '.' that "%.6f" always writes stops the trim, so the text
    // never empties.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    std::string text(buffer);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

}  // namespace

std::optional<bool> ReadSwitchText(std::string_view text)
{
    if (text == "yes")
        return true;
    if (text == "no")
        return false;
    return std::nullopt;
}

std::vector<ListOption> ShapeListOptions(const MakeOptions& options)
{
    const ShapeOptions& shape = options.shape;
    std::vector<ListOption> lines;
    // Forever is the default, so only a play count is written.
    if (options.plays != MakeOptions::kPlayForever)
        lines.push_back({"loop", std::to_string(options.plays)});
    // Order is a single value, so at most one of "reverse" and "ping-pong" is written.
    if (shape.order == ShapeOptions::Order::Reverse)
        lines.push_back({"reverse", "yes"});
    if (shape.order == ShapeOptions::Order::PingPong)
        lines.push_back({"ping-pong", "yes"});
    if (shape.speed != 1.0)
        lines.push_back({"speed", DecimalText(shape.speed)});
    if (shape.step != 1)
        lines.push_back({"step", std::to_string(shape.step)});
    if (shape.mergeDuplicates)
        lines.push_back({"merge-duplicates", "yes"});
    if (shape.keepGifTimes)
        lines.push_back({"keep-gif-times", "yes"});
    if (shape.crop.IsSet())
        lines.push_back({"crop", CropText(shape.crop)});
    return lines;
}

ListOptionUse ApplyShapeListOption(const ListOption& option, MakeOptions& options)
{
    ShapeOptions& shape = options.shape;
    const std::string& name = option.name;
    const auto applied = [](bool ok) { return ok ? ListOptionUse::Applied : ListOptionUse::BadValue; };
    if (name == "loop") {
        const std::optional<int32_t> plays = ReadPlaysText(option.value);
        if (plays)
            options.plays = *plays;
        return applied(plays.has_value());
    }
    if (name == "reverse" || name == "ping-pong") {
        const std::optional<bool> on = ReadSwitchText(option.value);
        const ShapeOptions::Order order = name == "reverse" ? ShapeOptions::Order::Reverse : ShapeOptions::Order::PingPong;
        // "yes" sets this order. "no" resets to Forward only while this same order is set, so
        // "ping-pong=no" after "reverse=yes" keeps Reverse. A bad value changes nothing.
        if (on && *on)
            shape.order = order;
        else if (on && shape.order == order)
            shape.order = ShapeOptions::Order::Forward;
        return applied(on.has_value());
    }
    if (name == "speed") {
        const std::optional<double> speed = ReadSpeedText(option.value);
        if (speed)
            shape.speed = *speed;
        return applied(speed.has_value());
    }
    if (name == "step") {
        const std::optional<int> step = ReadStepText(option.value);
        if (step)
            shape.step = *step;
        return applied(step.has_value());
    }
    if (name == "merge-duplicates" || name == "keep-gif-times") {
        const std::optional<bool> on = ReadSwitchText(option.value);
        if (on)
            (name == "merge-duplicates" ? shape.mergeDuplicates : shape.keepGifTimes) = *on;
        return applied(on.has_value());
    }
    if (name == "crop") {
        const std::optional<CropSpec> crop = ReadCropText(option.value);
        if (crop)
            shape.crop = *crop;
        return applied(crop.has_value());
    }
    // Unknown names are left to other handlers, and the options stay untouched.
    return ListOptionUse::NotShape;
}
