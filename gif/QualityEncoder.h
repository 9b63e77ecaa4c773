#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/FrameOptimiser.h"
#include "gif/LossyLzw.h"
#include "gif/QualityGifWriter.h"
#include "imaging/RgbPicture.h"

class CByteStream;

// What one quality level (1..100) allows. Every tolerance is a PerceivedDistance.
struct QualityLevelParams {
    int level = 100;
    int keepTolerance = 0;   // a pixel this close to what is shown is not drawn again
    int lossyTolerance = 0;  // an LZW string may take a colour this close to the wanted one
    // The same for frames of at most 256 colours (screens, flat graphics), which the top levels
    // reproduce exactly.
    int exactKeepTolerance = 0;
    int exactLossyTolerance = 0;
    int colours = 255;       // palette size of pictures with more distinct colours than 256
    float dither = 1.0f;     // error diffusion strength
    int quietError = 0;      // errors below this are not diffused
    double reuseSlack = 0;   // added error allowed when a frame takes the global palette
};
QualityLevelParams ParamsForLevel(int level);

// The farthest (PerceivedDistance) a shown pixel may lie from its source on frames of at most 256
// colours, which are mapped without error: a drawn pixel moves at most exactLossyTolerance (the
// LZW), and a pixel left alone lies within exactKeepTolerance of what is shown or of the source it
// was drawn for, which lies within exactLossyTolerance of what is shown. 0 from level 90 up.
int ExactColourTolerance(const QualityLevelParams& params);

// A frame whose parallel work is done: the picture at the output size and its own palette.
struct PreparedFrame {
    RgbPicture picture;
    std::vector<RgbColour> palette;
    bool exactColours = false;  // the palette holds every colour of the picture
    int delay = 1;               // hundredths of a second
    // One byte a pixel, top row first, non-zero where the pixel is see-through; empty for none.
    std::vector<uint8_t> clear;
    // The animation has see-through pixels somewhere, so every palette leaves an entry free for
    // the transparent index.
    bool leavesTransparentEntry = false;
};

// Gives the frame its palette: its distinct colours when there are at most 256, otherwise a
// palette of params.colours built by PaletteKMeans. Safe to run on several frames at once.
void PreparePalette(PreparedFrame& frame, const QualityLevelParams& params);

// The serial step of the quality road: frames in display order become GIF blocks, each drawn
// over what the viewer shows (disposal "leave in place"), cropped to what changed, with the
// unchanged pixels inside transparent, and an unchanged frame merged into the previous one's
// delay. A frame takes the global palette (which grows while it has room) when that serves it
// within the level's slack, otherwise its own as a local table. The last written frame is held
// back until the next one shows whether its delay grows. No call throws: a failure, out of
// memory included, returns false with lastError set.
class CQualityEncoder {
public:
    CQualityEncoder(int width, int height, const QualityLevelParams& params);

    // Before Begin: frames may have see-through pixels (PreparedFrame::clear, palettes leaving an
    // entry free). A pixel that turns see-through after showing something is cleared by disposing
    // of the frame before it with "restore to background" over a rectangle that covers it.
    void KeepSeeThroughPixels() { seeThrough = true; }

    // `plays` as CQualityGifWriter::Begin takes it.
    bool Begin(CByteStream& stream, int32_t plays = 0);
    // The frame's picture must have the encoder's size, a palette and a delay of 0..65535.
    bool AddFrame(const PreparedFrame& frame, CByteStream& stream);
    bool Finish(CByteStream& stream);

    // Lets finding changes and remapping run their bands of rows on the threads of the task
    // arena AddFrame is called in; the bytes are the same either way.
    void SetParallel(bool inBands) { parallel = inBands; }

    int FramesWritten() const { return framesWritten; }
    // The last added frame's blocks, held back until the next frame shows whether its delay grows;
    // with the stream's size, what the frames added so far have cost.
    size_t HeldBackBytes() const { return pending.size(); }
    // What a viewer shows after the frames added so far, top row first (empty before the first).
    const std::vector<RgbColour>& Shown() const { return optimiser.Shown(); }

    std::string lastError;

private:
    // One changed frame on its way to blocks.
    struct FrameDraft {
        ScreenRect rect;
        std::vector<uint8_t> draw;  // per pixel of rect: 1 where it must change
        bool useGlobal = false;
        const std::vector<RgbColour>* palette = nullptr;
        std::vector<uint8_t> indices;
        int transparentIndex = -1;
        std::vector<uint8_t> imageData;
    };

    bool CheckFrame(const PreparedFrame& frame);
    bool AddUnchangedFrame(int delay, CByteStream& stream);
    bool AddChangedFrame(const PreparedFrame& frame, FrameDraft& draft, CByteStream& stream);
    bool ChooseGlobalPalette(const PreparedFrame& frame, const ScreenRect& rect, const std::vector<uint8_t>& draw);
    void RemapChanges(const PreparedFrame& frame, FrameDraft& draft) const;
    void ChooseTransparentIndex(const PreparedFrame& frame, FrameDraft& draft) const;
    bool CompressChanges(const PreparedFrame& frame, FrameDraft& draft);
    bool FlushPending(CByteStream& stream);
    bool ErasePending(const ScreenRect& erase);
    void KeepPendingDraft(const FrameDraft& draft, const std::vector<RgbColour>& palette);

    int width;
    int height;
    QualityLevelParams params;
    CFrameOptimiser optimiser;
    CQualityGifWriter writer;
    CLzwImageEncoder lzw;
    std::vector<RgbColour> globalPalette;
    std::vector<uint8_t> pending;  // the blocks of the last frame, not yet written
    int pendingDelay = 0;
    bool seeThrough = false;
    // With see-through pixels: what the pending frame's blocks hold, so that they can be written
    // again over a larger rectangle with another disposal.
    struct PendingDraft {
        ScreenRect rect;
        std::vector<uint8_t> indices;
        int transparentIndex = -1;
        bool useGlobal = false;
        std::vector<RgbColour> localPalette;
    } pendingDraft;
    int framesWritten = 0;
    bool parallel = false;
};

// The whole quality road over pictures in memory, for tests and fuzzing: every picture must have
// the size of the first; delays in hundredths of a second (1..65535). False with `lastError` set
// on refusal.
bool EncodeQualityAnimation(const std::vector<RgbPicture>& pictures, const std::vector<int>& delays, int level,
                            std::vector<uint8_t>& gif, std::string& lastError);
