#pragma once

#include <cstdint>
#include <vector>

#include "imaging/RgbPicture.h"

// A rectangle of the logical screen.
struct ScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// What a viewer shows after each frame, and for each pixel the source colour it was drawn for.
// Frames are written with disposal "leave in place", so the screen only ever gains the pixels a
// frame draws, and a pixel that still shows what is meant needs no new drawing.
class CFrameOptimiser {
public:
    // Holds nothing until Start, so that an encoder can be made before memory is asked for.
    CFrameOptimiser(int width, int height);
    // Allocates the screen; throws std::bad_alloc when memory runs out.
    void Start();

    // The pixels of `target` that must be drawn: those whose colour is farther than `tolerance`
    // (PerceivedDistance) both from what is shown and from the source colour the shown one was
    // drawn for. The latter keeps a dithered pixel that was drawn for the same colour, and
    // measuring against the drawn-for colour, not the previous frame, keeps slow drifts from
    // piling up unseen. `draw` gets one flag per pixel of the returned rectangle, which bounds
    // every pixel to draw; empty when the frame adds nothing. Before the first frame everything
    // is drawn. With `parallel`, bands of rows run on the threads of the calling task arena.
    ScreenRect FindChanges(const RgbPicture& target, int tolerance, std::vector<uint8_t>& draw, bool parallel = false) const;

    // FindChanges for an animation with see-through pixels: `clear` (one byte a pixel, empty for
    // none) marks the target's see-through pixels, which are never drawn, and a pixel that shows
    // nothing is drawn whatever colour it showed before. Before the first frame the screen shows
    // nothing. Every clear pixel of the target must already show nothing (see Erase).
    ScreenRect FindChangesOverClear(const RgbPicture& target, const std::vector<uint8_t>& clear, int tolerance,
                                    std::vector<uint8_t>& draw) const;
    // The pixels that `clear` wants see-through but that show something: their bounds, empty for none.
    ScreenRect PixelsToErase(const std::vector<uint8_t>& clear) const;
    // A frame disposed of by restoring the background: its rectangle shows nothing.
    void Erase(const ScreenRect& rect);
    bool ShowsNothing(size_t at) const { return showsNothing[at] != 0; }

    // Records a written frame: the indices of `rect` (transparentIndex: left as shown).
    void Apply(const RgbPicture& target, const ScreenRect& rect, const uint8_t* indices, const RgbColour* palette,
               int transparentIndex);

    // What is shown under `rect`, one colour per pixel, top row first.
    void ShownUnder(const ScreenRect& rect, std::vector<RgbColour>& shownColours) const;

    bool HasPicture() const { return hasPicture; }
    const std::vector<RgbColour>& Shown() const { return shown; }

private:
    bool Keeps(size_t at, RgbColour colour, int tolerance) const;

    int width;
    int height;
    bool hasPicture = false;
    std::vector<RgbColour> shown;
    std::vector<RgbColour> drawnFor;
    std::vector<uint8_t> showsNothing;  // 1 where no frame has drawn yet or a disposal cleared
};
