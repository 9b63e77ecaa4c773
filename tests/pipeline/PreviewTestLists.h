#pragma once

// Lists of generated pictures on disk for the preview and estimate tests.

#include <string>
#include <vector>

#include "frames/FrameList.h"
#include "gif/QualityTestHelpers.h"
#include "support/TestSupport.h"

namespace previewtest {

// `count` pictures of `content` written as BMP files into `folder`; entry i shows for 3 + i % 7
// hundredths of a second, so a frame shown with another's delay is caught.
inline std::vector<ImageEntry> WriteList(const testsupport::TempFolder& folder, qualitytest::Content content, int count,
                                         int width, int height)
{
    std::vector<ImageEntry> entries;
    for (int i = 0; i < count; ++i) {
        const RgbPicture picture = qualitytest::MakePicture(content, width, height, i);
        const std::string name = "f" + std::to_string(1000 + i) + ".bmp";
        testsupport::WriteBmp24(folder / name, width, height, [&](int x, int y) {
            const RgbColour c = picture.At(x, y);
            return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
        });
        ImageEntry entry{folder.Path().string() + "/", name};
        entry.displayTime = 3 + i % 7;
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace previewtest
