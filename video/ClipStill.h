#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video/ClipReader.h"

// One frame of a clip, shrunk to fit a box: what a thumbnail or the range previews show.
struct ClipStill {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows from the top, 3 bytes a pixel, red first, no padding
};

// A wait this long with nothing from ffmpeg ends a still's read: a thumbnail is not worth
// hanging a worker for.
inline constexpr std::chrono::milliseconds kClipStillIdleTimeout{10000};

// The size a still of a clip shown as displayWidth x displayHeight takes inside the box, its
// shape kept; at least 1 x 1.
void FitStillSize(int displayWidth, int displayHeight, int boxWidth, int boxHeight, int& width, int& height);

// The frame shown at `at` (from the clip's start), fitted into boxWidth x boxHeight. False with
// failure set when ffmpeg cannot give it (a time past the last frame gives a reason saying so);
// false with an empty reason when stopTest asked to stop.
bool ReadClipStill(const std::string& path, const ClipProbe& probe, ClipMicroseconds at, int boxWidth,
                   int boxHeight, ClipStill& still, ClipFailure& failure, const std::function<bool()>& stopTest = {});
