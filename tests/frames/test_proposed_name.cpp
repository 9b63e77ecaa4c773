#include <gtest/gtest.h>

#include "frames/ProposedName.h"

TEST(ProposedName, TheFirstPictureNamesTheAnimation)
{
    const struct {
        const char* fileName;
        bool expandedFrame;
        const char* proposed;
    } cases[] = {
        {"holiday.jpg", false, "holiday.gif"},
        {"scan.final.TIFF", false, "scan.final.gif"},
        {"noextension", false, "noextension.gif"},
        {".hidden", false, ".hidden.gif"},
        // The source itself is never proposed, whatever the case of its extension.
        {"logo.GIF", false, "logo_anim.gif"},
        // Frames of an expanded GIF live in a private folder under their frame names; the GIF's
        // own name is proposed, marked so it does not replace that GIF.
        {"Cat_frame12.gif", true, "Cat_anim.gif"},
        {"Cat_frame.gif", true, "Cat_frame_anim.gif"},
        {"_frame3.gif", true, "animation_anim.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        ImageEntry entry{"/pictures/", c.fileName};
        if (c.expandedFrame) entry.sourceDelay = 10;
        EXPECT_EQ(ProposedAnimationName(entry, "gif"), c.proposed);
    }
    EXPECT_EQ(ProposedAnimationName(ImageEntry{"/p/", "clip.webp"}, "webp"), "clip_anim.webp");
}
