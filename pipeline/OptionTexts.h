#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/AnimationSettings.h"
#include "pipeline/MakeAnimation.h"

// The text rules of the make options, shared by the CLI and the window.

// "stretch", "contain" or "cover", lower case as written in the help.
std::optional<FitMode> ReadFitText(std::string_view text);
const char* FitText(FitMode fit);

// "#RRGGBB" with six hexadecimal digits of either case; the value is 0xRRGGBB.
std::optional<uint32_t> ReadColourText(std::string_view text);

// A size in bytes, or in KiB or MiB with the suffix K or M (either case; K = 1024); at least 1.
std::optional<uint64_t> ReadByteSizeText(std::string_view text);
// The shortest text ReadByteSizeText reads back as `bytes`: "2M", "800K" or plain digits.
std::string ByteSizeText(uint64_t bytes);
// A size as a person reads it, in the units ReadByteSizeText takes (K = 1024): the number with one
// decimal below 100 ("71.8" for 73,486 bytes) and none above, and its unit; plain bytes below 1 K.
enum class ByteUnit { Bytes, KB, MB, GB };
struct RoundedByteSize {
    std::string number;
    ByteUnit unit;
};
RoundedByteSize RoundByteSize(uint64_t bytes);

// An output side: "auto" (the side follows the first frame), or the settings' integer rule
// (ReadSettingText with the field's range).
struct SideReading {
    bool isAuto = false;
    FieldReading reading{ReadOutcome::NotInteger, 0};
};
SideReading ReadSideText(std::string_view text, SettingField field);

// The output size when a side is auto: the other side follows the first frame's aspect ratio,
// and both auto give the first frame's size. Every side is kept within the side range (8-65535).
struct OutputSize {
    int32_t width;
    int32_t height;
};
OutputSize ResolveAutoSize(std::optional<int32_t> width, std::optional<int32_t> height, int32_t firstWidth,
                           int32_t firstHeight);
