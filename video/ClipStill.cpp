#include "video/ClipStill.h"

#include <algorithm>

void FitStillSize(int displayWidth, int displayHeight, int boxWidth, int boxHeight, int& width, int& height)
{
    width = std::max(1, boxWidth);
    height = std::max(1, boxHeight);
    if (displayWidth <= 0 || displayHeight <= 0)
        return;
    // Whichever side meets the box first decides; the other is rounded to the nearest pixel.
    if (static_cast<int64_t>(displayWidth) * height > static_cast<int64_t>(displayHeight) * width)
        height = static_cast<int>((static_cast<int64_t>(width) * displayHeight + displayWidth / 2) / displayWidth);
    else
        width = static_cast<int>((static_cast<int64_t>(height) * displayWidth + displayHeight / 2) / displayHeight);
    width = std::max(1, width);
    height = std::max(1, height);
}

bool ReadClipStill(const std::string& path, const ClipProbe& probe, ClipMicroseconds at, int boxWidth,
                   int boxHeight, ClipStill& still, ClipFailure& failure, const std::function<bool()>& stopTest)
{
    failure = {};
    still = {};
    // The reader starts a range with the frame on screen at its start, as the make does, so the
    // still and the make's first frame agree; the range's one frame lasts a frame of the clip.
    const FrameRate rate = probe.rate.Valid() ? probe.rate : kLargestDefaultClipRate;
    const ClipMicroseconds time = std::max<ClipMicroseconds>(0, at);
    ClipPlan plan;
    plan.rate = rate;
    plan.from = time;
    plan.frameCount = 1;
    plan.length = std::max<ClipMicroseconds>(1, (1000000 * rate.den + rate.num - 1) / rate.num);
    int width = 0;
    int height = 0;
    FitStillSize(probe.DisplayWidth(), probe.DisplayHeight(), boxWidth, boxHeight, width, height);

    CClipReader reader;
    reader.SetIdleTimeout(kClipStillIdleTimeout);
    if (stopTest)
        reader.SetStopTest(stopTest);
    if (!reader.Open(path, probe, plan, width, height, failure))
        return false;
    CRaster frame;
    switch (reader.ReadFrame(frame, failure)) {
    case ClipFrameOutcome::Frame:
        break;
    case ClipFrameOutcome::End:
        failure.reason = "the clip has no frame at " + TimeForMessage(time);
        return false;
    case ClipFrameOutcome::Failed:
        return false;
    case ClipFrameOutcome::Cancelled:
        failure = {};
        return false;
    }
    still.width = width;
    still.height = height;
    still.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = frame.RowFromTop(y);
        uint8_t* target = still.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        // The raster keeps blue first, as a BMP does.
        for (int x = 0; x < width; ++x) {
            target[3 * x] = source[3 * x + 2];
            target[3 * x + 1] = source[3 * x + 1];
            target[3 * x + 2] = source[3 * x];
        }
    }
    return true;
}
