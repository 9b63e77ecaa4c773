#pragma once

#include <optional>
#include <string>
#include <string_view>

// The kind of file a make writes. GIF is the default and the only one with two roads; the others
// have a writer each in formats/ (MP4 and WebM through the ffmpeg program).
enum class OutputFormat { Gif, Webp, Apng, Mp4, Webm };

// "gif", "webp", "apng", "mp4" or "webm", as the CLI and the settings write them.
std::optional<OutputFormat> ReadFormatText(std::string_view text);
const char* FormatText(OutputFormat format);

// What the target's name asks for: its extension, in any case (.gif, .webp, .png or .apng, .mp4,
// .webm). A name without an extension is a GIF, as it always was; an extension that names none of
// them gives nothing, so that a typing slip does not write a GIF under a misleading name.
std::optional<OutputFormat> FormatOfTargetName(std::string_view path);

// The extension a file of this format is saved with, with its dot.
const char* FormatExtension(OutputFormat format);

// Whether the format keeps transparency and has a lossless form.
bool FormatKeepsAlpha(OutputFormat format);
