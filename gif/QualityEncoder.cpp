/*
 * Turns a sequence of RGB pictures into a GIF animation at a quality level from 1 to 100.
 * ParamsForLevel turns the level into tolerances, a colour count and error-spreading settings. For
 * each frame, a palette is chosen (the frame's exact colours or a built one), the optimiser finds
 * the rectangle that differs from what the screen shows, the changes are remapped to a palette,
 * kept pixels get a transparent index, and the indices go through lossy LZW. Each finished frame
 * waits in `pending` until the next one is known, so unchanged frames can add their delay to it
 * and a later see-through pixel can rewrite it. Calls go Begin, then AddFrame once per frame, then
 * Finish.
 */
#include "gif/QualityEncoder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gif/LossyLzw.h"
#include "imaging/ByteStream.h"
#include "imaging/PaletteKMeans.h"
#include "imaging/LastError.h"
#include "imaging/RegionRemap.h"
#include "imaging/Raster.h"

namespace {

// A difference of d in every channel, as PerceivedDistance measures it.
int ChannelSpread(double d)
{
    // Quadratic in d: d = 1.5 gives 9 * 2.25 = 20.25, rounded to 20; d = 3 gives 81.
    return static_cast<int>(std::lround(9.0 * d * d));
}

// The mean PerceivedDistance over the drawn pixels (every few of them) to their nearest entry.
double DrawnPixelError(const RgbPicture& picture, const ScreenRect& rect, const std::vector<uint8_t>& draw,
                       const std::vector<RgbColour>& palette)
{
    // Each sampled pixel is measured against its nearest palette entry, not against the index a
    // remap would give it, so dithering is left out of the comparison.
    CPaletteLookup lookup(palette.data(), static_cast<int>(palette.size()));
    double total = 0;
    size_t samples = 0;
    // Every other row and every third column, with the column start switching between 0 and 1 on
    // alternate sampled rows: (0,0), (3,0), (1,2), (4,2), (0,4), and so on. Only pixels marked in
    // `draw` count.
    for (int y = 0; y < rect.height; y += 2)
        for (int x = (y / 2) % 2; x < rect.width; x += 3) {
            if (!draw[static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)])
                continue;
            const RgbColour c = picture.At(rect.left + x, rect.top + y);
            total += PerceivedDistance(c, palette[lookup.Nearest(c)]);
            ++samples;
        }
    // With no drawn pixel sampled the error is 0, which makes any palette look as good as any
    // other.
    return samples > 0 ? total / static_cast<double>(samples) : 0;
}

}  // namespace

// Worked example at level 80: loss 20 gives keepTolerance ChannelSpread(3) = 81 and lossyTolerance
// ChannelSpread(8) = 576. exactLoss 10 gives 20 and 144. colours is 255, quietError
// ChannelSpread(6) = 324, reuseSlack 2 + 36 = 38. At level 100 every tolerance is 0.
QualityLevelParams ParamsForLevel(int level)
{
    QualityLevelParams p;
    p.level = std::clamp(level, 1, 100);
    const double loss = 100 - p.level;  // 0 at the top level
    p.keepTolerance = ChannelSpread(0.15 * loss);
    p.lossyTolerance = ChannelSpread(0.4 * loss);
    // Frames of exact colours lose nothing at levels 90 and above, and lose less than other frames
    // below that.
    const double exactLoss = std::max(0, 90 - p.level);
    p.exactKeepTolerance = ChannelSpread(0.15 * exactLoss);
    p.exactLossyTolerance = ChannelSpread(0.4 * exactLoss);
    // Below level 60 the count falls linearly from 255 to 16: level 30 gives 16 + 29 * 239 / 59 =
    // 16 + 117 = 133 in integer division, and level 1 gives 16.
    p.colours = p.level >= 60 ? 255 : 16 + (p.level - 1) * 239 / 59;
    // With 255 colours chosen for the picture, measured on photographs and pans, diffusing the
    // small errors everywhere costs bytes and lowers both PSNR and SSIM; only the errors a palette
    // misses by a lot are spread. As the colours get fewer, more of the errors are.
    p.dither = 0.8f;
    // Below level 60 the quiet error shrinks with the level (level 30: 6 * 29 / 59 ≈ 2.95, so 78).
    // A lower quiet error lets more of the errors be spread as the colours get fewer.
    p.quietError = ChannelSpread(p.level >= 60 ? 6.0 : 6.0 * (p.level - 1) / 59);
    // The allowed excess of the shared palette's mean error over 1.15 times the frame's own; see
    // ChooseGlobalPalette.
    p.reuseSlack = 2.0 + ChannelSpread(0.1 * loss);
    return p;
}

int ExactColourTolerance(const QualityLevelParams& params)
{
    // ChannelSpread grows with the square of d, so adding the square roots and squaring gives
    // ChannelSpread of the summed channel differences. At level 80: (sqrt(20) + 12)^2 ≈ 271.3,
    // rounded up to 272.
    const double reach =
        std::sqrt(static_cast<double>(params.exactKeepTolerance)) + std::sqrt(static_cast<double>(params.exactLossyTolerance));
    return static_cast<int>(std::ceil(reach * reach));
}

void PreparePalette(PreparedFrame& frame, const QualityLevelParams& params)
{
    // One entry is left free when the frame needs a transparent index, so the exact colours may
    // then be at most 255.
    const int most = frame.leavesTransparentEntry ? 255 : 256;
    frame.exactColours = CollectDistinctColours(frame.picture, most, frame.palette);
    // Too many distinct colours: a palette of params.colours entries is built for the picture
    // instead.
    if (!frame.exactColours)
        frame.palette = BuildPalette(frame.picture, frame.leavesTransparentEntry ? std::min(params.colours, 255) : params.colours);
}

CQualityEncoder::CQualityEncoder(int width, int height, const QualityLevelParams& params)
    : width(width), height(height), params(params), optimiser(width, height)
{
}

bool CQualityEncoder::Begin(CByteStream& stream, int32_t plays)
{
    // What the viewer shows is kept for the whole screen; a screen that no frame could fill
    // (every frame passes through a raster of the same size) is refused before it is allocated.
    if (width < 1 || height < 1 || width > 65535 || height > 65535 ||
        static_cast<double>(width) * static_cast<double>(height) * 3 > kRasterMaxMemory)
        return Fail(lastError, "the animation size " + std::to_string(width) + "x" + std::to_string(height) +
                                   " is past the memory limit of a frame");
    // The optimiser's screen buffers are allocated here, so a failed allocation is reported as an
    // error and does not escape as an exception.
    try {
        optimiser.Start();
    } catch (const std::bad_alloc&) {
        return Fail(lastError, errortext::kOutOfMemory);
    }
    if (!writer.Begin(stream, width, height, plays))
        return Fail(lastError, writer.lastError);
    return true;
}

bool CQualityEncoder::ChooseGlobalPalette(const PreparedFrame& frame, const ScreenRect& rect, const std::vector<uint8_t>& draw)
{
    // Exact-colour frames join the shared palette by appending whichever colours it lacks.
    // Existing entries keep their indices, which earlier frames' data depends on. If the colours
    // would not fit, with one entry kept free when see-through pixels are possible, the frame uses
    // its own palette.
    if (frame.exactColours) {
        std::vector<RgbColour> missing;
        for (const RgbColour& c : frame.palette)
            if (std::find(globalPalette.begin(), globalPalette.end(), c) == globalPalette.end())
                missing.push_back(c);
        if (globalPalette.size() + missing.size() > (seeThrough ? 255u : 256u))
            return false;
        globalPalette.insert(globalPalette.end(), missing.begin(), missing.end());
        return true;
    }
    // The first frame of built colours to reach here gives the shared palette its entries.
    if (globalPalette.empty()) {
        globalPalette = frame.palette;
        return true;
    }
    // Both palettes are measured on the same sampled drawn pixels. The shared one is kept when its
    // mean error is at most 15% more than the frame's own plus reuseSlack (own 10, slack 38: up to
    // 49.5). Any frame that does not reuse it gets a local colour table.
    const double shared = DrawnPixelError(frame.picture, rect, draw, globalPalette);
    const double own = DrawnPixelError(frame.picture, rect, draw, frame.palette);
    return shared <= own * 1.15 + params.reuseSlack;
}

bool CQualityEncoder::CheckFrame(const PreparedFrame& frame)
{
    if (frame.picture.width != width || frame.picture.height != height ||
        frame.picture.pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return Fail(lastError, "a frame does not have the size of the animation");
    if (frame.palette.empty() || frame.palette.size() > 256)
        return Fail(lastError, "a frame has no palette of 1..256 colours");
    if (!frame.clear.empty() && frame.clear.size() != frame.picture.pixels.size())
        return Fail(lastError, "a frame's see-through pixels do not match its size");
    // A see-through pixel needs a transparent index, which a palette of 256 entries cannot leave
    // free.
    if (!frame.clear.empty() && (!seeThrough || frame.palette.size() > 255))
        return Fail(lastError, "a frame has see-through pixels but the animation keeps none");
    // Zero is accepted here; EncodeQualityAnimation asks for at least 1.
    if (frame.delay < 0 || frame.delay > CQualityGifWriter::kMaxDelay)
        return Fail(lastError, "a frame's delay " + std::to_string(frame.delay) + " is outside 0..65535");
    return true;
}

bool CQualityEncoder::AddFrame(const PreparedFrame& frame, CByteStream& stream)
{
    if (!CheckFrame(frame))
        return false;
    try {
        FrameDraft draft;
        // A frame of exact colours uses its own tolerances, which stay 0 down to level 90.
        const int keepTolerance = frame.exactColours ? params.exactKeepTolerance : params.keepTolerance;
        if (seeThrough) {
            // The pixels that must turn see-through but still show something are cleared first, by
            // rewriting the pending frame, before changes are measured against the screen.
            const ScreenRect erase = optimiser.PixelsToErase(frame.clear);
            if (!erase.Empty() && !ErasePending(erase))
                return false;
            draft.rect = optimiser.FindChangesOverClear(frame.picture, frame.clear, keepTolerance, draft.draw);
        } else {
            draft.rect = optimiser.FindChanges(frame.picture, keepTolerance, draft.draw, parallel);
        }
        // Nothing changed beyond the tolerance: no image is written, and the frame's delay goes to
        // the pending frame.
        if (draft.rect.Empty())
            return AddUnchangedFrame(frame.delay, stream);
        return AddChangedFrame(frame, draft, stream);
    } catch (const std::bad_alloc&) {
        return Fail(lastError, errortext::kOutOfMemory);
    }
}

// No new frame is written while the delays fit: the pending frame's delay grows instead. For
// example, pending 65000 plus 1000 would pass 65535, so a 1x1 frame carries the 1000.
bool CQualityEncoder::AddUnchangedFrame(int delay, CByteStream& stream)
{
    if (pendingDelay + delay <= CQualityGifWriter::kMaxDelay) {
        pendingDelay += delay;
        CQualityGifWriter::SetDelay(pending, pendingDelay);
        return true;
    }
    // The delay field is full: a frame of one transparent pixel carries the rest.
    if (!FlushPending(stream))
        return false;
    // One index 0, at the smallest code size of 2, with a local table of two entries and 0 as the
    // transparent index, so nothing on screen changes.
    uint8_t index = 0;
    std::vector<uint8_t> data;
    if (!lzw.Encode(&index, 1, 2, nullptr, data))
        return Fail(lastError, lzw.lastError);
    const std::vector<RgbColour> table(2);
    CQualityGifWriter::FrameBlocks(ScreenRect{0, 0, 1, 1}, delay, 0, &table, data, pending);
    pendingDelay = delay;
    // With see-through pixels the carrier becomes the frame ErasePending may rewrite, so its
    // rectangle and transparent index are kept.
    if (seeThrough) {
        FrameDraft carrier;
        carrier.rect = ScreenRect{0, 0, 1, 1};
        carrier.indices.assign(1, 0);
        carrier.transparentIndex = 0;
        KeepPendingDraft(carrier, table);
    }
    return true;
}

// Order matters: the palette choice decides the indices, the transparent index must be known
// before see-through pixels are set to it, and compression rewrites the indices that the optimiser
// then records as shown.
bool CQualityEncoder::AddChangedFrame(const PreparedFrame& frame, FrameDraft& draft, CByteStream& stream)
{
    draft.useGlobal = ChooseGlobalPalette(frame, draft.rect, draft.draw);
    draft.palette = draft.useGlobal ? &globalPalette : &frame.palette;
    RemapChanges(frame, draft);
    ChooseTransparentIndex(frame, draft);
    // Pixels that must become see-through take the transparent index, whatever the remap gave
    // them.
    if (seeThrough && !frame.clear.empty()) {
        const ScreenRect& rect = draft.rect;
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                const size_t at = static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left + x);
                if (frame.clear[at] == 0)
                    continue;
                // A palette that leaves an entry free always gives the frame a transparent index.
                if (draft.transparentIndex < 0)
                    return Fail(lastError, "a frame with see-through pixels has no free palette entry");
                draft.indices[static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)] =
                    static_cast<uint8_t>(draft.transparentIndex);
            }
    }
    if (!CompressChanges(frame, draft))
        return false;
    // Uses draft.indices as Encode left them, so the optimiser's screen matches what a viewer will
    // decode.
    optimiser.Apply(frame.picture, draft.rect, draft.indices.data(), draft.palette->data(), draft.transparentIndex);
    // Only now is the previous frame final: nothing after it can change its delay or disposal.
    if (!FlushPending(stream))
        return false;
    CQualityGifWriter::FrameBlocks(draft.rect, frame.delay, draft.transparentIndex, draft.useGlobal ? nullptr : draft.palette,
                                   draft.imageData, pending);
    pendingDelay = frame.delay;
    if (seeThrough)
        KeepPendingDraft(draft, *draft.palette);
    return true;
}

// A copy of what ErasePending needs to rewrite the pending frame. Frames on the shared palette
// store no palette; ErasePending reads globalPalette itself.
void CQualityEncoder::KeepPendingDraft(const FrameDraft& draft, const std::vector<RgbColour>& palette)
{
    pendingDraft.rect = draft.rect;
    pendingDraft.indices = draft.indices;
    pendingDraft.transparentIndex = draft.transparentIndex;
    pendingDraft.useGlobal = draft.useGlobal;
    if (draft.useGlobal)
        pendingDraft.localPalette.clear();
    else
        pendingDraft.localPalette = palette;
}

// The pending frame is written again over a rectangle that also covers `erase`, drawing nothing
// new there (its transparent index), and disposed of by restoring the background, which leaves
// the whole rectangle showing nothing for the next frame.
bool CQualityEncoder::ErasePending(const ScreenRect& erase)
{
    if (pending.empty())
        return Fail(lastError, "a see-through pixel shows something before any frame was written");
    // The new rectangle is the union of the old one and the pixels to erase. Old (10,10,20,5) with
    // erase (0,12,5,5) gives (0,10,30,7).
    const ScreenRect& old = pendingDraft.rect;
    const int left = std::min(old.left, erase.left);
    const int top = std::min(old.top, erase.top);
    const int right = std::max(old.left + old.width, erase.left + erase.width);
    const int bottom = std::max(old.top + old.height, erase.top + erase.height);
    const ScreenRect rect{left, top, right - left, bottom - top};
    int transparentIndex = pendingDraft.transparentIndex;
    // The pending frame had no transparent index: the entry just past its palette is taken, which
    // GIF allows if the code size covers it.
    if (transparentIndex < 0) {
        // Every index below the palette's size may be in use; the palettes leave the next one free.
        const size_t size = pendingDraft.useGlobal ? globalPalette.size() : pendingDraft.localPalette.size();
        if (size > 255)
            return Fail(lastError, "a frame before a see-through pixel has no free palette entry");
        transparentIndex = static_cast<int>(size);
    }
    // Every pixel outside the old rectangle shows nothing new; the old indices are copied into
    // place below, at column offset old.left - left and row offset old.top - top.
    std::vector<uint8_t> indices(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height),
                                 static_cast<uint8_t>(transparentIndex));
    for (int y = 0; y < old.height; ++y)
        std::copy_n(&pendingDraft.indices[static_cast<size_t>(y) * static_cast<size_t>(old.width)], old.width,
                    &indices[static_cast<size_t>(old.top - top + y) * static_cast<size_t>(rect.width) +
                             static_cast<size_t>(old.left - left)]);
    // The code size must cover the transparent index too, even if the old indices stay smaller.
    int largest = transparentIndex;
    for (uint8_t i : indices)
        largest = std::max<int>(largest, i);
    std::vector<uint8_t> data;
    if (!lzw.Encode(indices.data(), indices.size(), MinimumCodeSizeFor(largest), nullptr, data))
        return Fail(lastError, lzw.lastError);
    // With restore-background disposal, the whole rectangle shows nothing once the next frame
    // draws, including the old frame's own pixels.
    CQualityGifWriter::FrameBlocks(rect, pendingDelay, transparentIndex,
                                   pendingDraft.useGlobal ? nullptr : &pendingDraft.localPalette, data, pending,
                                   CQualityGifWriter::kDisposalRestoreBackground);
    pendingDraft.rect = rect;
    pendingDraft.indices = std::move(indices);
    pendingDraft.transparentIndex = transparentIndex;
    // The optimiser's screen must agree that the rectangle shows nothing, so the next frame's
    // changes are measured against that.
    optimiser.Erase(rect);
    return true;
}

namespace {

// Pixels of a frame mapped without error may as well be drawn in their own colour where they are
// kept: long runs of one colour (a screen's background between letters) compress better than
// runs broken by transparency. The LZW may still make them transparent where that continues a
// string. Dithered pixels stay transparent, so their noise does not move.
bool DrawsKeptPixels(const PreparedFrame& frame)
{
    return frame.exactColours;
}

RemapRequest RemapRequestFor(const PreparedFrame& frame, const ScreenRect& rect, const uint8_t* draw, const QualityLevelParams& params,
                             bool parallel)
{
    RemapRequest remap;
    remap.target = &frame.picture;
    remap.left = rect.left;
    remap.top = rect.top;
    remap.width = rect.width;
    remap.height = rect.height;
    remap.draw = draw;
    // A palette with every colour of the picture maps each pixel exactly; there is no error to spread.
    remap.ditherStrength = frame.exactColours ? 0.0f : params.dither;
    remap.quietError = params.quietError;
    remap.parallel = parallel;
    return remap;
}

}  // namespace

void CQualityEncoder::RemapChanges(const PreparedFrame& frame, FrameDraft& draft) const
{
    const size_t area = draft.draw.size();
    const std::vector<RgbColour>& palette = *draft.palette;
    // The all-ones mask is built only when kept pixels are drawn; otherwise it stays empty, and
    // only the changed pixels get remapped indices.
    const std::vector<uint8_t> everyPixel(DrawsKeptPixels(frame) ? area : 0, 1);
    const RemapRequest remap =
        RemapRequestFor(frame, draft.rect, DrawsKeptPixels(frame) ? everyPixel.data() : draft.draw.data(), params, parallel);
    draft.indices.resize(area);
    RemapRegion(remap, palette.data(), static_cast<int>(palette.size()), draft.indices.data());
}

void CQualityEncoder::ChooseTransparentIndex(const PreparedFrame& frame, FrameDraft& draft) const
{
    // A frame that draws every pixel of its rectangle needs no transparent index, and
    // transparentIndex keeps its value.
    const bool keepsPixels = std::find(draft.draw.begin(), draft.draw.end(), 0) != draft.draw.end();
    if (!keepsPixels)
        return;
    const std::vector<RgbColour>& palette = *draft.palette;
    const int paletteSize = static_cast<int>(palette.size());
    const bool drawKeptPixels = DrawsKeptPixels(frame);
    // A free entry past the palette, or an entry no pixel uses.
    if (paletteSize < 256) {
        // GIF may use the entry just past a palette shorter than 256, so no pixel has to give up
        // its colour.
        draft.transparentIndex = paletteSize;
    } else {
        // Kept pixels count as users only when they will be drawn in their own colour; otherwise
        // they are about to become transparent.
        bool used[256] = {};
        for (size_t i = 0; i < draft.indices.size(); ++i)
            if (draft.draw[i] || drawKeptPixels)
                used[draft.indices[i]] = true;
        // The highest unused entry is taken.
        for (int i = 255; i >= 0 && draft.transparentIndex < 0; --i)
            if (!used[i])
                draft.transparentIndex = i;
    }
    // When kept pixels are drawn in their own colour, their remapped indices stay, and the LZW may
    // turn them transparent only where that continues a string.
    if (draft.transparentIndex >= 0) {
        if (!drawKeptPixels)
            for (size_t i = 0; i < draft.indices.size(); ++i)
                if (!draft.draw[i])
                    draft.indices[i] = static_cast<uint8_t>(draft.transparentIndex);
        return;
    }
    // Every entry is in use: the kept pixels are drawn again with their own colours.
    std::fill(draft.draw.begin(), draft.draw.end(), 1);
    // draw is all ones now, so the kept pixels get real indices, remapped from the frame's
    // picture.
    RemapRegion(RemapRequestFor(frame, draft.rect, draft.draw.data(), params, parallel), palette.data(), paletteSize,
                draft.indices.data());
}

bool CQualityEncoder::CompressChanges(const PreparedFrame& frame, FrameDraft& draft)
{
    const ScreenRect& rect = draft.rect;
    // The transparent index may lie past every used index (paletteSize), so it sets the code size
    // too. Palette 3 with transparent index 3 gives largest 3 and code size 2.
    int largest = draft.transparentIndex;
    for (uint8_t i : draft.indices)
        largest = std::max<int>(largest, i);
    const int minCodeSize = MinimumCodeSizeFor(largest);

    // The frame's colours over the rectangle, row by row, as the lossy match compares against
    // them.
    std::vector<RgbColour> wanted(draft.indices.size());
    for (int y = 0; y < rect.height; ++y)
        std::copy_n(&frame.picture.pixels[static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left)],
                    rect.width, &wanted[static_cast<size_t>(y) * static_cast<size_t>(rect.width)]);
    // What the screen shows under the rectangle, so the transparent index can stand for a pixel
    // already close enough there.
    std::vector<RgbColour> shown;
    if (optimiser.HasPicture())
        optimiser.ShownUnder(rect, shown);
    const int lossyTolerance = frame.exactColours ? params.exactLossyTolerance : params.lossyTolerance;
    LossyLzwMatch lossy;
    lossy.palette = draft.palette->data();
    lossy.paletteSize = static_cast<int>(draft.palette->size());
    lossy.wanted = wanted.data();
    lossy.shown = shown.empty() ? nullptr : shown.data();
    lossy.transparentIndex = draft.transparentIndex;
    lossy.tolerance = lossyTolerance;
    // With see-through pixels, a pixel that must stay see-through, or lies where the screen shows
    // nothing, may take only its own index.
    std::vector<uint8_t> exact;
    if (seeThrough) {
        exact.resize(draft.indices.size());
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                const size_t at = static_cast<size_t>(rect.top + y) * static_cast<size_t>(width) + static_cast<size_t>(rect.left + x);
                exact[static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)] =
                    (!frame.clear.empty() && frame.clear[at] != 0) || optimiser.ShowsNothing(at) ? 1 : 0;
            }
        lossy.exact = exact.data();
    }
    // Built-colour frames get per-pixel tolerances scaled by activity, and luma-weighted distance.
    std::vector<int> tolerances;
    if (!frame.exactColours && lossyTolerance > 0) {
        ActivityScaledTolerances(wanted, rect.width, rect.height, lossyTolerance, tolerances);
        lossy.tolerances = tolerances.data();
        lossy.weighsLuma = true;
    }
    // Even without loss, a kept pixel may be drawn in its own colour where that continues a string.
    const bool matching = lossyTolerance > 0 || draft.transparentIndex >= 0;
    // With `matching`, Encode rewrites draft.indices to the indices it actually wrote.
    if (!lzw.Encode(draft.indices.data(), draft.indices.size(), minCodeSize, matching ? &lossy : nullptr, draft.imageData))
        return Fail(lastError, lzw.lastError);
    return true;
}

// framesWritten counts only frames whose blocks reached the stream, not those still pending.
bool CQualityEncoder::FlushPending(CByteStream& stream)
{
    if (pending.empty())
        return true;
    if (!writer.WriteBlocks(stream, pending))
        return Fail(lastError, writer.lastError);
    pending.clear();
    ++framesWritten;
    return true;
}

bool CQualityEncoder::Finish(CByteStream& stream)
{
    if (!FlushPending(stream))
        return false;
    // The global palette is handed over only at the end, once every frame has had its chance to
    // add to it.
    if (!writer.Finish(stream, globalPalette))
        return Fail(lastError, writer.lastError);
    return true;
}

bool EncodeQualityAnimation(const std::vector<RgbPicture>& pictures, const std::vector<int>& delays, int level,
                            std::vector<uint8_t>& gif, std::string& lastError)
{
    if (pictures.empty() || pictures.size() != delays.size())
        return Fail(lastError, "the animation needs one delay per picture and at least one picture");
    // Delays must be at least 1 here, stricter than CheckFrame's 0..65535.
    for (size_t i = 0; i < delays.size(); ++i)
        if (delays[i] < 1 || delays[i] > CQualityGifWriter::kMaxDelay)
            return Fail(lastError, "the delay " + std::to_string(delays[i]) + " of picture " + std::to_string(i + 1) +
                                       " is outside 1..65535");
    const int w = pictures[0].width;
    const int h = pictures[0].height;
    for (size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].width != w || pictures[i].height != h ||
            pictures[i].pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
            return Fail(lastError, "picture " + std::to_string(i + 1) + " does not have the size of the first");
    if (w < 1 || h < 1 || w > 65535 || h > 65535)
        return Fail(lastError, "the picture size is outside 1..65535");
    // Every frame takes its palette from the same params, and a failed allocation anywhere below
    // is reported as an error.
    try {
        const QualityLevelParams params = ParamsForLevel(level);
        CMemoryStream stream;
        CQualityEncoder encoder(w, h, params);
        if (!encoder.Begin(stream))
            return Fail(lastError, encoder.lastError);
        for (size_t i = 0; i < pictures.size(); ++i) {
            PreparedFrame frame;
            frame.picture = pictures[i];
            frame.delay = delays[i];
            PreparePalette(frame, params);
            if (!encoder.AddFrame(frame, stream))
                return Fail(lastError, encoder.lastError);
        }
        if (!encoder.Finish(stream))
            return Fail(lastError, encoder.lastError);
        gif = stream.Contents();
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(lastError, errortext::kOutOfMemory);
    }
}
