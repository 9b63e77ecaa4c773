#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "frames/FrameListFile.h"
#include "pipeline/MakeAnimation.h"

// The plays and shape options of a make as the option lines of a saved list, under the CLI's long
// option names. Only options that differ from the defaults are written, so a list saved without
// them reads as it always did. The CLI's switches (--reverse, ...) are written as NAME=yes.
std::vector<ListOption> ShapeListOptions(const MakeOptions& options);

enum class ListOptionUse {
    NotShape,  // the line names another option; it was left alone
    Applied,
    BadValue,  // a shape option with a value it does not take; the options are unchanged
};

// Applies one option line of a list to the plays and shape options, with the CLI's rules for its
// value. "reverse" and "ping-pong" set the order; "no" turns that order off again.
ListOptionUse ApplyShapeListOption(const ListOption& option, MakeOptions& options);

// "yes" or "no", the value of a switch in a list's option line.
std::optional<bool> ReadSwitchText(std::string_view text);
