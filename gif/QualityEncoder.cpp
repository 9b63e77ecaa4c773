#include "gif/QualityEncoder.h"

#include <algorithm>
#include <cmath>

#include "gif/LossyLzw.h"
#include "imaging/ByteStream.h"
#include "imaging/PaletteKMeans.h"
#include "imaging/QualityDither.h"

namespace {

// A difference of d in every channel, as PerceivedDistance measures it.
int ChannelSpread(double d)
{
    return static_cast<int>(std::lround(9.0 * d * d));
}

// The mean PerceivedDistance over the drawn pixels (every few of them) to their nearest entry.
double DrawnPixelError(const RgbPicture& picture, const ScreenRect& rect, const std::vector<uint8_t>& draw,
                       const std::vector<RgbColour>& palette)
{
    CPaletteLookup lookup(palette.data(), static_cast<int>(palette.size()));
    double total = 0;
    size_t samples = 0;
    for (int y = 0; y < rect.height; y += 2)
        for (int x = (y / 2) % 2; x < rect.width; x += 3) {
            if (!draw[static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x)])
                continue;
            const RgbColour c = picture.At(rect.left + x, rect.top + y);
            total += PerceivedDistance(c, palette[lookup.Nearest(c)]);
            ++samples;
        }
    return samples > 0 ? total / static_cast<double>(samples) : 0;
}

}  // namespace

QualityLevelParams ParamsForLevel(int level)
{
    QualityLevelParams p;
    p.level = std::clamp(level, 1, 100);
    const double loss = 100 - p.level;  // 0 at the top level
    p.keepTolerance = ChannelSpread(0.15 * loss);
    p.lossyTolerance = ChannelSpread(0.4 * loss);
    const double exactLoss = std::max(0, 90 - p.level);
    p.exactKeepTolerance = ChannelSpread(0.15 * exactLoss);
    p.exactLossyTolerance = ChannelSpread(0.4 * exactLoss);
    p.colours = p.level >= 60 ? 255 : 16 + (p.level - 1) * 239 / 59;
    // With 255 colours chosen for the picture, measured on photographs and pans, diffusing the
    // small errors everywhere costs bytes and lowers both PSNR and SSIM; only the errors a palette
    // misses by a lot are spread. As the colours get fewer, more of the errors are.
    p.dither = 0.8f;
    p.quietError = ChannelSpread(p.level >= 60 ? 6.0 : 6.0 * (p.level - 1) / 59);
    p.reuseSlack = 2.0 + ChannelSpread(0.1 * loss);
    return p;
}

int ExactColourTolerance(const QualityLevelParams& params)
{
    const double reach =
        std::sqrt(static_cast<double>(params.exactKeepTolerance)) + std::sqrt(static_cast<double>(params.exactLossyTolerance));
    return static_cast<int>(std::ceil(reach * reach));
}

void PreparePalette(PreparedFrame& frame, const QualityLevelParams& params)
{
    frame.exactColours = CollectDistinctColours(frame.picture, 256, frame.palette);
    if (!frame.exactColours)
        frame.palette = BuildPalette(frame.picture, params.colours);
}

CQualityEncoder::CQualityEncoder(int width, int height, const QualityLevelParams& params)
    : width(width), height(height), params(params), optimiser(width, height)
{
}

bool CQualityEncoder::Begin(CByteStream& stream, std::string& error)
{
    return writer.Begin(stream, width, height, error);
}

bool CQualityEncoder::ChooseGlobalPalette(const PreparedFrame& frame, const ScreenRect& rect, const std::vector<uint8_t>& draw)
{
    if (frame.exactColours) {
        std::vector<RgbColour> missing;
        for (const RgbColour& c : frame.palette)
            if (std::find(globalPalette.begin(), globalPalette.end(), c) == globalPalette.end())
                missing.push_back(c);
        if (globalPalette.size() + missing.size() > 256)
            return false;
        globalPalette.insert(globalPalette.end(), missing.begin(), missing.end());
        return true;
    }
    if (globalPalette.empty()) {
        globalPalette = frame.palette;
        return true;
    }
    const double shared = DrawnPixelError(frame.picture, rect, draw, globalPalette);
    const double own = DrawnPixelError(frame.picture, rect, draw, frame.palette);
    return shared <= own * 1.15 + params.reuseSlack;
}

bool CQualityEncoder::AddFrame(const PreparedFrame& frame, CByteStream& stream, std::string& error)
{
    if (frame.picture.width != width || frame.picture.height != height || frame.palette.empty()) {
        error = "a frame does not have the size of the animation";
        return false;
    }
    const int delay = std::clamp(frame.delay, 0, CQualityGifWriter::kMaxDelay);
    const int keepTolerance = frame.exactColours ? params.exactKeepTolerance : params.keepTolerance;
    const int lossyTolerance = frame.exactColours ? params.exactLossyTolerance : params.lossyTolerance;
    std::vector<uint8_t> draw;
    ScreenRect rect = optimiser.FindChanges(frame.picture, keepTolerance, draw);
    if (rect.Empty()) {
        if (pendingDelay + delay <= CQualityGifWriter::kMaxDelay) {
            pendingDelay += delay;
            CQualityGifWriter::SetDelay(pending, pendingDelay);
            return true;
        }
        // The delay field is full: a frame of one transparent pixel carries the rest.
        if (!FlushPending(stream, error))
            return false;
        uint8_t index = 0;
        std::vector<uint8_t> data;
        EncodeLzwImageData(&index, 1, 2, nullptr, data, error);
        const std::vector<RgbColour> table(2);
        CQualityGifWriter::FrameBlocks(ScreenRect{0, 0, 1, 1}, delay, 0, &table, data, pending);
        pendingDelay = delay;
        return true;
    }

    const bool useGlobal = ChooseGlobalPalette(frame, rect, draw);
    const std::vector<RgbColour>& palette = useGlobal ? globalPalette : frame.palette;
    const int paletteSize = static_cast<int>(palette.size());
    const size_t area = static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height);

    CPaletteLookup lookup(palette.data(), paletteSize);
    RemapRequest remap;
    remap.target = &frame.picture;
    remap.left = rect.left;
    remap.top = rect.top;
    remap.width = rect.width;
    remap.height = rect.height;
    remap.draw = draw.data();
    // A palette with every colour of the picture maps each pixel exactly; there is no error to spread.
    remap.ditherStrength = frame.exactColours ? 0.0f : params.dither;
    remap.quietError = params.quietError;
    std::vector<uint8_t> indices(area);
    // Pixels of a frame mapped without error may as well be drawn in their own colour where they
    // are kept: long runs of one colour (a screen's background between letters) compress better
    // than runs broken by transparency. The LZW may still make them transparent where that
    // continues a string. Dithered pixels stay transparent, so their noise does not move.
    const bool drawKeptPixels = frame.exactColours;
    const std::vector<uint8_t> everyPixel(drawKeptPixels ? area : 0, 1);
    if (drawKeptPixels)
        remap.draw = everyPixel.data();
    RemapRegion(remap, lookup, palette.data(), indices.data());

    // The transparent index: a free entry past the palette, or an entry no pixel uses.
    int transparentIndex = -1;
    const bool keepsPixels = std::find(draw.begin(), draw.end(), 0) != draw.end();
    if (keepsPixels) {
        if (paletteSize < 256) {
            transparentIndex = paletteSize;
        } else {
            bool used[256] = {};
            for (size_t i = 0; i < area; ++i)
                if (draw[i] || drawKeptPixels)
                    used[indices[i]] = true;
            for (int i = 255; i >= 0 && transparentIndex < 0; --i)
                if (!used[i])
                    transparentIndex = i;
        }
        if (transparentIndex >= 0 && !drawKeptPixels) {
            for (size_t i = 0; i < area; ++i)
                if (!draw[i])
                    indices[i] = static_cast<uint8_t>(transparentIndex);
        } else if (transparentIndex < 0) {
            // Every entry is in use: the kept pixels are drawn again with their own colours.
            std::fill(draw.begin(), draw.end(), 1);
            RemapRegion(remap, lookup, palette.data(), indices.data());
        }
    }

    int largest = transparentIndex;
    for (uint8_t i : indices)
        largest = std::max<int>(largest, i);
    const int minCodeSize = MinimumCodeSizeFor(largest);

    std::vector<RgbColour> wanted(area);
    std::vector<RgbColour> shown;
    if (optimiser.HasPicture())
        optimiser.ShownUnder(rect, shown);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(rect.width) + static_cast<size_t>(x);
            wanted[at] = frame.picture.At(rect.left + x, rect.top + y);
        }
    LossyLzwMatch lossy;
    lossy.palette = palette.data();
    lossy.paletteSize = paletteSize;
    lossy.wanted = wanted.data();
    lossy.shown = shown.empty() ? nullptr : shown.data();
    lossy.transparentIndex = transparentIndex;
    lossy.tolerance = lossyTolerance;
    // Even without loss, a kept pixel may be drawn in its own colour where that continues a string.
    const bool matching = lossyTolerance > 0 || transparentIndex >= 0;
    std::vector<uint8_t> data;
    if (!EncodeLzwImageData(indices.data(), area, minCodeSize, matching ? &lossy : nullptr, data, error))
        return false;
    optimiser.Apply(frame.picture, rect, indices.data(), palette.data(), transparentIndex);

    if (!FlushPending(stream, error))
        return false;
    CQualityGifWriter::FrameBlocks(rect, delay, transparentIndex, useGlobal ? nullptr : &palette, data, pending);
    pendingDelay = delay;
    return true;
}

bool CQualityEncoder::FlushPending(CByteStream& stream, std::string& error)
{
    if (pending.empty())
        return true;
    if (!writer.WriteBlocks(stream, pending, error))
        return false;
    pending.clear();
    ++framesWritten;
    return true;
}

bool CQualityEncoder::Finish(CByteStream& stream, std::string& error)
{
    return FlushPending(stream, error) && writer.Finish(stream, globalPalette, error);
}

bool EncodeQualityAnimation(const std::vector<RgbPicture>& pictures, const std::vector<int>& delays, int level,
                            std::vector<uint8_t>& gif, std::string& error)
{
    if (pictures.empty() || pictures.size() != delays.size()) {
        error = "the animation needs one delay per picture and at least one picture";
        return false;
    }
    const int w = pictures[0].width;
    const int h = pictures[0].height;
    if (w < 1 || h < 1 || w > 65535 || h > 65535) {
        error = "the picture size is outside 1..65535";
        return false;
    }
    const QualityLevelParams params = ParamsForLevel(level);
    CMemoryStream stream;
    CQualityEncoder encoder(w, h, params);
    if (!encoder.Begin(stream, error))
        return false;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i].width != w || pictures[i].height != h ||
            pictures[i].pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
            error = "picture " + std::to_string(i + 1) + " does not have the size of the first";
            return false;
        }
        PreparedFrame frame;
        frame.picture = pictures[i];
        frame.delay = delays[i];
        PreparePalette(frame, params);
        if (!encoder.AddFrame(frame, stream, error))
            return false;
    }
    if (!encoder.Finish(stream, error))
        return false;
    gif = stream.Contents();
    return true;
}
