#include "frames/ClipEntries.h"

#include <algorithm>
#include <cctype>

#include "frames/GifExpansion.h"
#include "imaging/PathParts.h"
#include "video/ClipProbe.h"
#include "video/ClipReader.h"

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& ending)
{
    if (text.size() < ending.size())
        return false;
    // The ending is lower case already; only the name's letters are folded.
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char lower, char named) { return std::tolower(static_cast<unsigned char>(named)) == lower; });
}

// ffprobe takes almost any file for something: text for ANSI art, single pictures for a one-frame
// stream. Only containers of moving pictures make a clip.
bool IsMovingPicture(const ClipProbe& probe)
{
    const std::string& container = probe.containerName;
    if (container == "tty" || container == "image2" || container.find("_pipe") != std::string::npos)
        return false;
    return probe.codecName != "ansi";
}

}  // namespace

const std::vector<std::string>& VideoFileEndings()
{
    static const std::vector<std::string> endings = {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".mpg",
                                                     ".mpeg", ".ogv", ".ts", ".wmv", ".flv", ".3gp"};
    return endings;
}

bool HasVideoFileEnding(const std::string& fileName)
{
    const auto& endings = VideoFileEndings();
    return std::any_of(endings.begin(), endings.end(),
                       [&](const std::string& ending) { return EndsWithNoCase(fileName, ending); });
}

ClipFileCheck CheckClipFile(const std::string& path, const std::function<bool()>& stopTest)
{
    const std::string fileName = SplitPath(path).fileName;
    if (KindOfChosenFile(fileName) != ChosenFileKind::Skipped)
        return {};
    const bool videoName = HasVideoFileEnding(fileName);
    ClipProbe probe;
    ClipFailure failure;
    if (!ProbeClip(path, probe, failure, stopTest)) {
        if (stopTest && stopTest())
            return {};
        if (failure.programMissing)
            return {ClipFileKind::ProgramMissing, MissingClipProgramsReason("ffprobe"), {}};
        if (videoName)
            return {ClipFileKind::Unusable, failure.reason.empty() ? "the clip cannot be read" : failure.reason, {}};
        return {};
    }
    if (!IsMovingPicture(probe))
        return {};
    // ffprobe alone can take the clip in, but nothing could be made of it.
    if (FindProgramOnPath(kClipDecoderProgram).empty())
        return {ClipFileKind::ProgramMissing, MissingClipProgramsReason(kClipDecoderProgram), {}};
    return {ClipFileKind::Clip, {}, probe};
}

ImageEntry ClipEntryFor(const std::string& path, const ClipRange& range)
{
    PathParts parts = SplitPath(path);
    ImageEntry entry{std::move(parts.folder), std::move(parts.fileName)};
    entry.clip = range;
    return entry;
}
