#pragma once

#include <string>
#include <string_view>

#include "frames/FrameList.h"

// The file name the save box proposes for an animation whose list starts with `first`: that
// picture's name with `extension` ("gif"). A frame expanded from an animated GIF gives its source's
// name, not the frame file's; a name that would be the picture itself gets "_anim" added, so
// accepting the proposal never offers to overwrite a source.
std::string ProposedAnimationName(const ImageEntry& first, std::string_view extension);
