/*
 * Maps each output format to its CLI name and file extension, and back from a name or a target
 * path's extension. ReadFormatText tries each format's FormatText, so reading and writing share
 * one spelling.
 */
#include "pipeline/OutputFormat.h"

#include <cctype>

namespace {

// ReadFormatText accepts only the formats listed here.
constexpr OutputFormat kAllFormats[] = {OutputFormat::Gif, OutputFormat::Webp, OutputFormat::Apng, OutputFormat::Mp4,
                                        OutputFormat::Webm};

}  // namespace

std::optional<OutputFormat> ReadFormatText(std::string_view text)
{
    for (OutputFormat format : kAllFormats) {
        if (text == FormatText(format))
            return format;
    }
    return std::nullopt;
}

const char* FormatText(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Webp:
        return "webp";
    case OutputFormat::Apng:
        return "apng";
    case OutputFormat::Mp4:
        return "mp4";
    case OutputFormat::Webm:
        return "webm";
    case OutputFormat::Gif:
        break;
    }
    // Gif falls through to this return, as does any value outside the enum.
    return "gif";
}

const char* FormatExtension(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Webp:
        return ".webp";
    case OutputFormat::Apng:
        return ".png";
    case OutputFormat::Mp4:
        return ".mp4";
    case OutputFormat::Webm:
        return ".webm";
    case OutputFormat::Gif:
        break;
    }
    return ".gif";
}

std::optional<OutputFormat> FormatOfTargetName(std::string_view path)
{
    // Only '/' is taken as a folder separator, so a dot in a folder name is ignored: "out.d/clip"
    // has no extension and gives Gif.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // ".hidden" is a name, not an extension.
    if (dot == std::string_view::npos || dot == 0)
        return OutputFormat::Gif;
    std::string extension;
    for (char c : name.substr(dot + 1))
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "gif")
        return OutputFormat::Gif;
    if (extension == "webp")
        return OutputFormat::Webp;
    // Both extensions read as Apng, though FormatExtension writes ".png".
    if (extension == "png" || extension == "apng")
        return OutputFormat::Apng;
    if (extension == "mp4")
        return OutputFormat::Mp4;
    if (extension == "webm")
        return OutputFormat::Webm;
    return std::nullopt;
}

bool FormatKeepsAlpha(OutputFormat format)
{
    return format == OutputFormat::Webp || format == OutputFormat::Apng;
}
