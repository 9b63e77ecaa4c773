#pragma once

#include "video/TimeText.h"

// The part of a clip a make uses, as the user gave it.
struct ClipRange {
    ClipMicroseconds from = 0;
    ClipMicroseconds to = -1;      // -1: the clip's end
    ClipMicroseconds length = -1;  // used instead of `to` when not -1
    FrameRate rate;                // !Valid(): the clip's own rate, at most kLargestDefaultClipRate
    friend bool operator==(const ClipRange&, const ClipRange&) = default;
};

// Browsers slow delays under 2 hundredths down, so a clip's own rate is taken up to 25 frames a
// second only (4 hundredths a frame) unless a rate is asked for.
inline constexpr FrameRate kLargestDefaultClipRate{25, 1};
