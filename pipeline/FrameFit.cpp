#include "pipeline/FrameFit.h"

#include <algorithm>
#include <cstring>

namespace {

// a * b / c rounded to the nearest integer, at least 1.
int ScaledSide(int64_t a, int64_t b, int64_t c)
{
    return static_cast<int>(std::max<int64_t>(1, (2 * a * b + c) / (2 * c)));
}

// A width x height canvas in the background colour with the frame's centre on its centre; what
// lies outside the canvas is cut off. Keeps the frame as it was when the canvas cannot be made.
void PlaceCentred(CRaster& frame, int width, int height, uint32_t background)
{
    CRaster canvas;
    canvas.CopyImageFields(frame);
    if (canvas.Create(width, height, 24, frame.formatType) == nullptr)
        return;
    const uint8_t bgr[3] = {static_cast<uint8_t>(background), static_cast<uint8_t>(background >> 8),
                            static_cast<uint8_t>(background >> 16)};
    for (int y = 0; y < height; ++y) {
        uint8_t* row = canvas.Row(y);
        for (int x = 0; x < width; ++x)
            std::memcpy(row + 3 * x, bgr, 3);
    }
    const int frameWidth = frame.Width();
    const int frameHeight = frame.Height();
    const int left = (width - frameWidth) / 2;
    const int top = (height - frameHeight) / 2;
    const int firstColumn = std::max(0, -left);
    const int endColumn = std::min(frameWidth, width - left);
    for (int row = std::max(0, -top); row < std::min(frameHeight, height - top) && firstColumn < endColumn; ++row) {
        std::memcpy(canvas.RowFromTop(row + top) + 3 * (firstColumn + left), frame.RowFromTop(row) + 3 * firstColumn,
                    3 * static_cast<size_t>(endColumn - firstColumn));
    }
    frame.TakeOver(canvas, false);
}

}  // namespace

void FitToOutputSize(CRaster& frame, int width, int height, FitMode fit, uint32_t background)
{
    if (fit == FitMode::Stretch || frame.BitsPerPixel() != 24) {
        frame.ResampleTo(width, height, 0);
        return;
    }
    const int64_t frameWidth = frame.Width();
    const int64_t frameHeight = frame.Height();
    // Compared as frameWidth / frameHeight against width / height without division.
    const bool widerThanOutput = frameWidth * height > static_cast<int64_t>(width) * frameHeight;
    if (fit == FitMode::Contain) {
        if (widerThanOutput)
            frame.ResampleTo(width, std::min(height, ScaledSide(frameHeight, width, frameWidth)), 0);
        else
            frame.ResampleTo(std::min(width, ScaledSide(frameWidth, height, frameHeight)), height, 0);
    } else {
        if (widerThanOutput)
            PlaceCentred(frame, std::min<int>(frameWidth, ScaledSide(frameHeight, width, height)), frameHeight, 0);
        else
            PlaceCentred(frame, frameWidth, std::min<int>(frameHeight, ScaledSide(frameWidth, height, width)), 0);
        frame.ResampleTo(width, height, 0);
    }
    if (frame.Width() != width || frame.Height() != height)
        PlaceCentred(frame, width, height, background);
}

void SizeBeforeFit(int displayWidth, int displayHeight, int width, int height, FitMode fit, int& scaledWidth,
                   int& scaledHeight)
{
    scaledWidth = width;
    scaledHeight = height;
    if (fit == FitMode::Stretch)
        return;
    const bool widerThanOutput = int64_t{displayWidth} * height > int64_t{width} * displayHeight;
    if (fit == FitMode::Contain) {
        if (widerThanOutput)
            scaledHeight = std::min(height, ScaledSide(displayHeight, width, displayWidth));
        else
            scaledWidth = std::min(width, ScaledSide(displayWidth, height, displayHeight));
    } else {
        // Cover: the side that overhangs keeps the picture's aspect; FitToOutputSize cuts its centre.
        if (widerThanOutput)
            scaledWidth = std::max(width, ScaledSide(displayWidth, height, displayHeight));
        else
            scaledHeight = std::max(height, ScaledSide(displayHeight, width, displayWidth));
    }
}
