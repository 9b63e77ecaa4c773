#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frames/FrameList.h"
#include "video/ClipProbe.h"
#include "video/ClipRange.h"

// The file name endings offered for video clips (lower case, with the dot). Other names are
// recognised too, by content, as long as they are not picture names.
const std::vector<std::string>& VideoFileEndings();
bool HasVideoFileEnding(const std::string& fileName);

enum class ClipFileKind {
    NotAClip,        // a picture name, or ffprobe finds no moving picture in it
    Clip,
    ProgramMissing,  // ffprobe or ffmpeg is not installed; reason says which package to install
    Unusable         // a video name that ffprobe cannot read; reason says why
};

struct ClipFileCheck {
    ClipFileKind kind = ClipFileKind::NotAClip;
    std::string reason;
    ClipProbe probe;  // what ffprobe said, for a Clip
};

// Whether the file at path is a video clip to take as one entry. Picture names are never probed;
// any other name is asked of ffprobe. stopTest, when given, ends a probe early: the file then
// counts as NotAClip.
ClipFileCheck CheckClipFile(const std::string& path, const std::function<bool()>& stopTest = {});

// The entry of a clip file.
ImageEntry ClipEntryFor(const std::string& path, const ClipRange& range);
