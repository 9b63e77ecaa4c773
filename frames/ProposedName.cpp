/*
 * Proposes the save name for an animation from the file name of its first entry. The extension is
 * split off at the last dot, and a name whose only dot leads it keeps that dot in its stem. An
 * entry expanded from a GIF loses its _frameN ending. When the entry was expanded, or the
 * extensions match ignoring case, "_anim" is added; an empty stem becomes "animation".
 */
#include "frames/ProposedName.h"

#include <cctype>

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "Anim_frame12" -> "Anim": the frame files of an expanded GIF are named base_frameN.
std::string_view WithoutFrameNumber(std::string_view stem)
{
    // Walks back over trailing digits. For "Anim_frame12", digits stops at 10, "_frame" fills
    // positions 4 to 9 and "Anim" is returned. "Anim12" and "x_frame", which has no digits, come
    // back unchanged.
    size_t digits = stem.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1])))
        --digits;
    constexpr std::string_view kFrame = "_frame";
    if (digits == stem.size() || digits < kFrame.size() || stem.substr(digits - kFrame.size(), kFrame.size()) != kFrame)
        return stem;
    return stem.substr(0, digits - kFrame.size());
}

}  // namespace

std::string ProposedAnimationName(const ImageEntry& first, std::string_view extension)
{
    std::string_view name = first.fileName;
    const size_t dot = name.rfind('.');
    std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string_view sourceExtension =
        dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
    const bool expandedFrame = first.sourceDelay != ImageEntry::kNoSourceDelay;
    if (expandedFrame)
        stem = WithoutFrameNumber(stem);
    std::string proposed = stem.empty() ? std::string("animation") : std::string(stem);
    // For example, "clip.GIF" proposed as "gif" gives "clip_anim.gif", and "Anim_frame3.gif" from
    // an expanded GIF gives "Anim_anim.gif".
    if (expandedFrame || SameIgnoringCase(sourceExtension, extension))
        proposed += "_anim";
    return proposed + "." + std::string(extension);
}
