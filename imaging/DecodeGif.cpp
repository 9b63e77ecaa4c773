#include "imaging/DecodeGif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"

// How the frames are composed and delivered.
//
// Every frame image is the whole logical screen after that frame has been drawn over what the
// frames before it left, once the previous frame's disposal has been applied (0, 1 and the
// undefined 4 to 7 leave it in place, 2 fills its rectangle with the background colour, 3 puts
// back what was under it). The canvas starts as the background colour: the global table's entry
// at the background index, black without a global table. Pixels with the frame's transparent
// index leave the canvas as it is; rows and columns off the screen are dropped. An image whose
// rectangle does not touch the screen is not a frame: it is neither counted nor drawn.
//
// The first frame is the exception: it has nothing beneath it, so its image is delivered as the
// file stores it, as a still GIF is, with its transparent pixels keeping their own index (and
// colour) and transparentIndex marking them. The canvas that later frames are drawn over shows
// the background colour at those pixels.
//
// Depth: the canvas is held in palette indices for as long as one colour table describes it, and
// every frame taken while that holds is an 8-bit image with that table as its palette. The table
// is the global one (an empty, all-black one without it). A frame whose own table differs (a
// local table with other entries or another size) switches the canvas to 24-bit RGB for that
// frame and every later one. One exception keeps indices: when the first frame covers the
// whole screen, nothing of the start canvas shows in it, so its table is taken as the canvas
// table, provided the background colour (needed under its transparent pixels and by disposal 2)
// is in that table.
//
// Colour tables: palette entries past a table's size are zero, so an index beyond its table, and
// every index of a frame that has no table at all, shows black, in either depth.
//
// A file may end without its trailer where the next block would begin; a cut inside any block
// refuses the whole file.

namespace {

constexpr size_t kSignatureLength = 6;
constexpr int kMaxLzwMinimumCodeSize = 8;

// Every frame is the whole screen, and every frame is made true colour on its way to the output,
// as the other decoders' pictures are: a screen past that limit could only be held at 8 bits and
// would cost its whole area for every frame, however little is drawn on it.
bool ScreenFitsATrueColourPicture(int width, int height)
{
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    return pixels * 3 <= kRasterMaxMemory &&
           static_cast<double>(CRaster::RowStrideFor(width, 24)) * static_cast<double>(height) <= kRasterMaxMemory;
}

struct GifColourTable {
    std::array<RGBQuad, 256> colours{};  // entries past count stay zero
    int count = 0;

    friend bool operator==(const GifColourTable&, const GifColourTable&) = default;
};

GifColourTable TableFrom(const ColorMapObject* map)
{
    GifColourTable table;
    if (map == nullptr || map->Colors == nullptr)
        return table;
    table.count = std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < table.count; ++i) {
        const GifColorType& c = map->Colors[i];
        table.colours[i] = RGBQuad{c.Blue, c.Green, c.Red, 0};
    }
    return table;
}

// The index at which `colour` shows in `table`, or -1.
int IndexOfColour(const GifColourTable& table, RGBQuad colour)
{
    for (int i = 0; i < table.count; ++i) {
        if (table.colours[i] == colour)
            return i;
    }
    if (colour == RGBQuad{} && table.count < 256)
        return table.count;  // the zero entry just past the table
    return -1;
}

// The stream as giflib reads it. The signature has already been taken from the stream to be
// checked, so it is handed out first.
struct GifSource {
    CByteStream* stream = nullptr;
    std::array<uint8_t, kSignatureLength> signature{};
    size_t signatureServed = kSignatureLength;
    bool endReached = false;  // some read came back short
    int lastByte = -1;        // the last byte handed to giflib
};

int ReadGifBytes(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (length <= 0)
        return 0;
    const size_t wanted = static_cast<size_t>(length);
    size_t done = 0;
    while (done < wanted && source->signatureServed < kSignatureLength)
        buffer[done++] = source->signature[source->signatureServed++];
    if (done < wanted)
        done += source->stream->Read(buffer + done, 1, wanted - done);
    if (done < wanted)
        source->endReached = true;
    if (done > 0)
        source->lastByte = buffer[done - 1];
    return static_cast<int>(done);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// What a graphic control extension says about the image that follows it.
struct FrameControl {
    int transparentIndex = -1;
    int delay = 0;
    int disposal = 0;
};

// A rectangle of the screen; right and bottom are exclusive.
struct ScreenArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CGifDecoder {
public:
    CGifDecoder(CByteStream& stream, const CRaster& settings, uint64_t framesMaxMemory)
        : frameIndex(settings.frameIndex),
          allFrames(settings.decodeAllFrames),
          framesMaxMemory(framesMaxMemory),
          priorError(settings.lastError)
    {
        source.stream = &stream;
    }

    // Hands every frame to `sink` as soon as it is composed instead of keeping it; Run then
    // delivers nothing into its result. With GifLoneFrame::Leave the first frame waits for a
    // second one.
    void StreamTo(const GifFrameCallback& sink, GifLoneFrame loneFrame)
    {
        frameSink = &sink;
        holdFirstFrame = loneFrame == GifLoneFrame::Leave;
    }

    // Decodes into `result`, an image without pixels.
    bool Run(CRaster& result);

    int FrameCount() const { return frameCount; }
    const std::string& Error() const { return error; }

private:
    bool Fail(std::string message);
    bool FailGiflib(const std::string& where, int code);
    std::string ImageName() const { return "GIF image " + std::to_string(descriptorCount); }

    bool ReadSignature();
    bool StartCanvas(const GifFileType& gif);
    void FillAroundFirstFrame(const ScreenArea& area);
    void CompleteCanvas();
    bool ReleaseFirstFrame();
    void SaveStartBackground(const ScreenArea& area, uint8_t startIndex);
    bool ReadExtension(GifFileType* gif);
    bool ReadImage(GifFileType* gif);
    bool SkipImageData(GifFileType* gif);
    bool ComposeFrame(GifFileType* gif, const GifColourTable& table, const FrameControl& control, int index);
    void ApplyPreviousDisposal();
    bool ChooseCanvasTable(const GifColourTable& table, bool coversScreen);
    bool SwitchToTrueColour();
    void SaveArea(const ScreenArea& area);
    bool DrawImage(GifFileType* gif, const ScreenArea& area, const GifColourTable& table, int transparentIndex,
                   std::vector<uint8_t>* seeThrough);
    void FillBackground(const ScreenArea& area, const std::vector<uint8_t>* only);
    bool KeepFrame(const GifColourTable& table, const FrameControl& control, int index);
    bool HandOverFrame(const GifColourTable& table, const FrameControl& control, int index);
    bool Deliver(CRaster& result);
    void SetFrameFields(CRaster& target, const GifColourTable& table, const FrameControl& control) const;

    GifSource source;
    const int frameIndex;
    const bool allFrames;
    const uint64_t framesMaxMemory;
    const std::string priorError;
    std::string error;

    int screenWidth = 0;
    int screenHeight = 0;
    int descriptorCount = 0;  // every image descriptor, on the screen or not
    int frameCount = 0;       // those on the screen
    int composedCount = 0;
    FrameControl pendingControl;

    CRaster canvas{kFormatGif};
    bool inIndices = true;
    GifColourTable canvasTable;
    uint8_t backgroundIndex = 0;
    RGBQuad backgroundColour{};

    bool hasPrevious = false;
    ScreenArea previousArea;
    int previousDisposal = 0;
    std::vector<uint8_t> previousContent;  // the canvas under a disposal-3 frame, row by row

    std::vector<std::unique_ptr<CRaster>> frames;
    uint64_t framesMemory = 0;
    const GifFrameCallback* frameSink = nullptr;
    // The screen outside the first frame is filled only when a frame must be read whole: a small
    // first frame on a large screen costs nothing more until then.
    bool canvasIncomplete = false;
    ScreenArea firstArea;
    // A held first frame: its table and control, and its transparent pixels, which the canvas
    // shows as the background once the frame has been handed over.
    bool holdFirstFrame = false;
    bool firstFrameHeld = false;
    GifColourTable heldTable;
    FrameControl heldControl;
    std::vector<uint8_t> heldSeeThrough;
    CRaster handedFrame{kFormatGif};  // reused from frame to frame unless the sink takes its pixels
    GifColourTable selectedTable;
    FrameControl selectedControl;
};

bool CGifDecoder::Fail(std::string message)
{
    error = std::move(message);
    return false;
}

bool CGifDecoder::FailGiflib(const std::string& where, int code)
{
    const char* reason = GifErrorString(code);
    std::string message = where + ": giflib: " + (reason != nullptr ? reason : "error " + std::to_string(code));
    if (source.endReached)
        message += " (the data ends too soon)";
    return Fail(std::move(message));
}

bool CGifDecoder::ReadSignature()
{
    const size_t read = source.stream->Read(source.signature.data(), 1, kSignatureLength);
    if (read != kSignatureLength ||
        (std::memcmp(source.signature.data(), "GIF87a", kSignatureLength) != 0 &&
         std::memcmp(source.signature.data(), "GIF89a", kSignatureLength) != 0))
        return Fail("Not a GIF file: the data does not start with GIF87a or GIF89a");
    source.signatureServed = 0;
    return true;
}

bool CGifDecoder::Run(CRaster& result)
{
    if (!ReadSignature())
        return false;
    int openError = 0;
    GifHandle gif(DGifOpen(&source, ReadGifBytes, &openError));
    if (gif == nullptr)
        return FailGiflib("GIF header", openError);
    if (gif->SWidth <= 0 || gif->SHeight <= 0) {
        return Fail("GIF logical screen is " + std::to_string(gif->SWidth) + "x" + std::to_string(gif->SHeight) +
                    " pixels; it needs at least one");
    }
    if (!ScreenFitsATrueColourPicture(gif->SWidth, gif->SHeight)) {
        return Fail("GIF logical screen is " + std::to_string(gif->SWidth) + "x" + std::to_string(gif->SHeight) +
                    " pixels; as a true-colour frame it would pass the picture limit (RASTER_MAX_MEMORY exceeded)");
    }
    if (!StartCanvas(*gif))
        return false;

    for (bool trailer = false; !trailer;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            // No byte where the next block would begin: the trailer is missing, nothing is cut.
            if (source.endReached && gif->Error == D_GIF_ERR_READ_FAILED)
                break;
            return FailGiflib("GIF block after image " + std::to_string(descriptorCount), gif->Error);
        }
        switch (record) {
        case IMAGE_DESC_RECORD_TYPE:
            if (!ReadImage(gif.get()))
                return false;
            break;
        case EXTENSION_RECORD_TYPE:
            if (!ReadExtension(gif.get()))
                return false;
            break;
        case TERMINATE_RECORD_TYPE:
            trailer = true;
            break;
        default:
            return Fail("GIF block after image " + std::to_string(descriptorCount) + " has an unknown type");
        }
    }

    if (frameCount == 0)
        return Fail("GIF file has no image on its logical screen");
    if (frameIndex < 0 || frameIndex >= frameCount) {
        return Fail("GIF frame " + std::to_string(frameIndex) + " does not exist; the file has " +
                    std::to_string(frameCount) + " frames");
    }
    if (frameSink != nullptr)
        return true;
    return Deliver(result);
}

bool CGifDecoder::StartCanvas(const GifFileType& gif)
{
    screenWidth = gif.SWidth;
    screenHeight = gif.SHeight;
    canvasTable = TableFrom(gif.SColorMap);
    backgroundIndex = static_cast<uint8_t>(gif.SColorMap != nullptr ? gif.SBackGroundColor & 0xFF : 0);
    backgroundColour = canvasTable.colours[backgroundIndex];

    if (canvas.Create(screenWidth, screenHeight, 8, kFormatGif) == nullptr)
        return Fail(canvas.lastError);
    std::copy(canvasTable.colours.begin(), canvasTable.colours.end(), canvas.Palette());
    // Create hands out zeroed rows whose pages arrive only when written. The background is put in
    // once the first frame is drawn, and only where that frame did not draw (FillAroundFirstFrame),
    // so a large screen with little or broken data behind it costs nothing.
    return true;
}

bool CGifDecoder::ReadExtension(GifFileType* gif)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return FailGiflib("GIF extension after image " + std::to_string(descriptorCount), gif->Error);
    // A graphic control extension of another length is not one this decoder can read; it is
    // passed over like any unknown extension.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4) {
        GraphicsControlBlock control{};
        DGifExtensionToGCB(4, block + 1, &control);
        pendingControl.transparentIndex = control.TransparentColor;
        pendingControl.delay = control.DelayTime;
        pendingControl.disposal = control.DisposalMode;
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return FailGiflib("GIF extension after image " + std::to_string(descriptorCount), gif->Error);
    }
    return true;
}

bool CGifDecoder::ReadImage(GifFileType* gif)
{
    ++descriptorCount;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        // giflib ends the descriptor by reading the LZW minimum code size and reports a size
        // above 8 as a failed read although the byte was there.
        if (gif->Error == D_GIF_ERR_READ_FAILED && !source.endReached) {
            return Fail(ImageName() + " has LZW minimum code size " + std::to_string(source.lastByte) +
                        "; it must be 1 to " + std::to_string(kMaxLzwMinimumCodeSize));
        }
        return FailGiflib(ImageName() + " descriptor", gif->Error);
    }
    // That code size byte is the last one giflib has read.
    if (source.lastByte < 1) {
        return Fail(ImageName() + " has LZW minimum code size 0; it must be 1 to " +
                    std::to_string(kMaxLzwMinimumCodeSize));
    }

    const GifImageDesc& desc = gif->Image;
    const GifColourTable table = TableFrom(desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap);
    const FrameControl control = pendingControl;
    pendingControl = FrameControl{};
    // giflib also keeps a copy of every descriptor for its whole-file reader; dropping them
    // keeps its memory flat however many images the file holds.
    GifFreeSavedImages(gif);
    gif->SavedImages = nullptr;
    gif->ImageCount = 0;

    if (desc.Width <= 0 || desc.Height <= 0) {
        return Fail(ImageName() + " is " + std::to_string(desc.Width) + "x" + std::to_string(desc.Height) +
                    " pixels; it needs at least one");
    }
    if (desc.Left >= screenWidth || desc.Top >= screenHeight)
        return SkipImageData(gif);
    const int index = frameCount++;
    if (!allFrames && index > frameIndex)
        return SkipImageData(gif);
    return ComposeFrame(gif, table, control, index);
}

bool CGifDecoder::SkipImageData(GifFileType* gif)
{
    GifByteType* block = nullptr;
    do {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return FailGiflib(ImageName() + " data", gif->Error);
    } while (block != nullptr);
    return true;
}

bool CGifDecoder::ComposeFrame(GifFileType* gif, const GifColourTable& table, const FrameControl& control, int index)
{
    const GifImageDesc& desc = gif->Image;
    const ScreenArea area{desc.Left, desc.Top, std::min(desc.Left + desc.Width, screenWidth),
                          std::min(desc.Top + desc.Height, screenHeight)};
    const bool coversScreen =
        desc.Left == 0 && desc.Top == 0 && desc.Width >= screenWidth && desc.Height >= screenHeight;

    // The first frame is drawn whole; where it is transparent, later frames see the background.
    const bool first = composedCount == 0;
    if (!first && !ReleaseFirstFrame())
        return false;
    const uint8_t startIndex = backgroundIndex;
    ApplyPreviousDisposal();
    if (!ChooseCanvasTable(table, coversScreen))
        return false;
    if (control.disposal == DISPOSE_PREVIOUS) {
        if (first)
            SaveStartBackground(area, startIndex);
        else
            SaveArea(area);
    }
    std::vector<uint8_t> seeThrough;
    if (!DrawImage(gif, area, table, control.transparentIndex, first ? &seeThrough : nullptr))
        return false;
    if (first) {
        canvasIncomplete = true;
        firstArea = area;
    }

    hasPrevious = true;
    previousArea = area;
    previousDisposal = control.disposal;
    ++composedCount;
    if (!KeepFrame(table, control, index))
        return false;
    // Without decodeAllFrames the canvas itself is delivered once the asked-for frame is drawn.
    if (!seeThrough.empty() && firstFrameHeld)
        heldSeeThrough = std::move(seeThrough);
    else if (!seeThrough.empty() && (allFrames || index < frameIndex))
        FillBackground(area, &seeThrough);
    return true;
}

void CGifDecoder::CompleteCanvas()
{
    if (!canvasIncomplete)
        return;
    canvasIncomplete = false;
    FillAroundFirstFrame(firstArea);
}

// Hands over the first frame that waited for a second one, then lets the canvas show the
// background where it was transparent, as it would have right after that frame.
bool CGifDecoder::ReleaseFirstFrame()
{
    CompleteCanvas();
    if (!firstFrameHeld)
        return true;
    firstFrameHeld = false;
    holdFirstFrame = false;
    if (!HandOverFrame(heldTable, heldControl, 0))
        return false;
    if (!heldSeeThrough.empty())
        FillBackground(firstArea, &heldSeeThrough);
    std::vector<uint8_t>().swap(heldSeeThrough);
    return true;
}

// The start canvas is the background colour; until the first frame is drawn it is left as
// Create made it. Afterwards only the screen outside that frame's area still holds no pixel.
void CGifDecoder::FillAroundFirstFrame(const ScreenArea& area)
{
    if (inIndices ? backgroundIndex == 0 : backgroundColour == RGBQuad{})
        return;  // the zeroed rows already show it
    const ScreenArea around[] = {
        {0, 0, screenWidth, area.top},
        {0, area.top, area.left, area.bottom},
        {area.right, area.top, screenWidth, area.bottom},
        {0, area.bottom, screenWidth, screenHeight},
    };
    for (const ScreenArea& part : around) {
        if (part.Width() > 0 && part.Height() > 0)
            FillBackground(part, nullptr);
    }
}

// What lies under the first frame is the start canvas: the start background index in a palette
// canvas, the background colour in a true-colour one.
void CGifDecoder::SaveStartBackground(const ScreenArea& area, uint8_t startIndex)
{
    const size_t pixels = static_cast<size_t>(area.Width()) * static_cast<size_t>(area.Height());
    if (inIndices) {
        previousContent.assign(pixels, startIndex);
        return;
    }
    previousContent.resize(3 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        previousContent[3 * i] = backgroundColour.blue;
        previousContent[3 * i + 1] = backgroundColour.green;
        previousContent[3 * i + 2] = backgroundColour.red;
    }
}

void CGifDecoder::ApplyPreviousDisposal()
{
    if (!hasPrevious)
        return;
    const ScreenArea& area = previousArea;
    const size_t pixelBytes = inIndices ? 1 : 3;
    const size_t rowBytes = static_cast<size_t>(area.Width()) * pixelBytes;
    if (previousDisposal == DISPOSE_BACKGROUND) {
        FillBackground(area, nullptr);
    } else if (previousDisposal == DISPOSE_PREVIOUS && !previousContent.empty()) {
        const uint8_t* saved = previousContent.data();
        for (int y = area.top; y < area.bottom; ++y, saved += rowBytes)
            std::memcpy(canvas.RowFromTop(y) + static_cast<size_t>(area.left) * pixelBytes, saved, rowBytes);
    }
    previousContent.clear();
}

// Fills `area` with the background colour; with `only`, just the pixels whose byte in it (one per
// pixel of the area, row by row) is set.
void CGifDecoder::FillBackground(const ScreenArea& area, const std::vector<uint8_t>* only)
{
    const uint8_t* marks = only != nullptr ? only->data() : nullptr;
    for (int y = area.top; y < area.bottom; ++y) {
        if (inIndices) {
            uint8_t* out = canvas.RowFromTop(y) + area.left;
            if (marks == nullptr) {
                std::memset(out, backgroundIndex, static_cast<size_t>(area.Width()));
                continue;
            }
            for (int x = 0; x < area.Width(); ++x, ++marks) {
                if (*marks != 0)
                    out[x] = backgroundIndex;
            }
            continue;
        }
        uint8_t* out = canvas.RowFromTop(y) + 3 * static_cast<size_t>(area.left);
        for (int x = 0; x < area.Width(); ++x, out += 3) {
            if (marks != nullptr && *marks++ == 0)
                continue;
            out[0] = backgroundColour.blue;
            out[1] = backgroundColour.green;
            out[2] = backgroundColour.red;
        }
    }
}

bool CGifDecoder::ChooseCanvasTable(const GifColourTable& table, bool coversScreen)
{
    if (!inIndices || table == canvasTable)
        return true;
    if (composedCount == 0 && coversScreen) {
        const int background = IndexOfColour(table, backgroundColour);
        if (background >= 0) {
            canvasTable = table;
            backgroundIndex = static_cast<uint8_t>(background);
            std::copy(canvasTable.colours.begin(), canvasTable.colours.end(), canvas.Palette());
            return true;
        }
    }
    return SwitchToTrueColour();
}

bool CGifDecoder::SwitchToTrueColour()
{
    CRaster trueColour(kFormatGif);
    if (trueColour.Create(screenWidth, screenHeight, 24, kFormatGif) == nullptr)
        return Fail(trueColour.lastError);
    const RGBQuad* palette = canvas.Palette();
    // Before the first frame the canvas holds nothing yet (see FillAroundFirstFrame).
    for (int y = 0; y < screenHeight && composedCount > 0; ++y) {
        const uint8_t* in = canvas.Row(y);
        uint8_t* out = trueColour.Row(y);
        for (int x = 0; x < screenWidth; ++x, out += 3) {
            const RGBQuad colour = palette[in[x]];
            out[0] = colour.blue;
            out[1] = colour.green;
            out[2] = colour.red;
        }
    }
    canvas.TakeOver(trueColour, false);
    inIndices = false;
    return true;
}

void CGifDecoder::SaveArea(const ScreenArea& area)
{
    const size_t pixelBytes = inIndices ? 1 : 3;
    const size_t rowBytes = static_cast<size_t>(area.Width()) * pixelBytes;
    previousContent.resize(rowBytes * static_cast<size_t>(area.Height()));
    uint8_t* saved = previousContent.data();
    for (int y = area.top; y < area.bottom; ++y, saved += rowBytes)
        std::memcpy(saved, canvas.RowFromTop(y) + static_cast<size_t>(area.left) * pixelBytes, rowBytes);
}

// Draws the image's pixels over the canvas. With `seeThrough` every pixel is drawn, and the
// transparent ones are marked in it (one byte per pixel of the area, row by row).
bool CGifDecoder::DrawImage(GifFileType* gif, const ScreenArea& area, const GifColourTable& table, int transparentIndex,
                            std::vector<uint8_t>* seeThrough)
{
    const int width = gif->Image.Width;
    const int height = gif->Image.Height;
    const bool interlaced = gif->Image.Interlace;
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    const size_t visibleWidth = static_cast<size_t>(area.Width());
    const bool marking = seeThrough != nullptr && transparentIndex >= 0;
    if (marking)
        seeThrough->assign(visibleWidth * static_cast<size_t>(area.Height()), 0);
    const int skippedIndex = seeThrough != nullptr ? -1 : transparentIndex;

    std::array<uint8_t, 256 * 3> trueColours{};  // blue, green, red per index
    for (size_t i = 0; i < 256; ++i) {
        trueColours[3 * i] = table.colours[i].blue;
        trueColours[3 * i + 1] = table.colours[i].green;
        trueColours[3 * i + 2] = table.colours[i].red;
    }

    // Interlaced images arrive as every 8th row from 0, every 8th from 4, every 4th from 2,
    // then the odd rows.
    constexpr int kPassStart[] = {0, 4, 2, 1};
    constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = interlaced ? 4 : 1;
    int rowsLeftOnScreen = area.Height();
    int linesRead = 0;
    for (int pass = 0; pass < passes && rowsLeftOnScreen > 0; ++pass) {
        const int step = interlaced ? kPassStep[pass] : 1;
        for (int row = interlaced ? kPassStart[pass] : 0; row < height && rowsLeftOnScreen > 0; row += step) {
            if (DGifGetLine(gif, line.data(), width) == GIF_ERROR)
                return FailGiflib(ImageName() + " pixels", gif->Error);
            ++linesRead;
            const int y = area.top + row;
            if (y >= area.bottom)
                continue;
            --rowsLeftOnScreen;
            const GifPixelType* in = line.data();
            if (marking) {
                uint8_t* marks = seeThrough->data() + static_cast<size_t>(row) * visibleWidth;
                for (size_t x = 0; x < visibleWidth; ++x)
                    marks[x] = in[x] == transparentIndex ? 1 : 0;
            }
            if (inIndices) {
                uint8_t* out = canvas.RowFromTop(y) + area.left;
                if (skippedIndex < 0) {
                    std::memcpy(out, in, visibleWidth);
                } else {
                    for (size_t x = 0; x < visibleWidth; ++x) {
                        if (in[x] != skippedIndex)
                            out[x] = in[x];
                    }
                }
            } else {
                uint8_t* out = canvas.RowFromTop(y) + 3 * static_cast<size_t>(area.left);
                for (size_t x = 0; x < visibleWidth; ++x, out += 3) {
                    if (in[x] == skippedIndex)
                        continue;
                    const uint8_t* colour = &trueColours[3 * static_cast<size_t>(in[x])];
                    out[0] = colour[0];
                    out[1] = colour[1];
                    out[2] = colour[2];
                }
            }
        }
    }
    // The rows below the screen are never shown, so their data is passed over undecoded.
    if (linesRead < height)
        return SkipImageData(gif);
    return true;
}

void CGifDecoder::SetFrameFields(CRaster& target, const GifColourTable& table, const FrameControl& control) const
{
    target.formatType = kFormatGif;
    target.transparentIndex = control.transparentIndex;
    target.transparentColour = control.transparentIndex >= 0 ? table.colours[control.transparentIndex & 0xFF] : RGBQuad{};
    target.frameDelay = control.delay;
    target.disposalMethod = static_cast<uint8_t>(control.disposal);
    target.offsetX = 0;
    target.offsetY = 0;
}

bool CGifDecoder::KeepFrame(const GifColourTable& table, const FrameControl& control, int index)
{
    if (frameSink != nullptr)
        return HandOverFrame(table, control, index);
    if (!allFrames) {
        // Only frames up to the one asked for are composed, so the canvas ends up holding it.
        selectedTable = table;
        selectedControl = control;
        return true;
    }
    CompleteCanvas();
    const uint64_t blockSize = canvas.PixelBlockSize();
    if (framesMemory + blockSize > framesMaxMemory) {
        return Fail("GIF frames would need more than " + std::to_string(framesMaxMemory) +
                    " bytes once composed (at frame " + std::to_string(index) + ")");
    }
    auto frame = std::make_unique<CRaster>(kFormatGif);
    if (frame->Create(screenWidth, screenHeight, canvas.BitsPerPixel(), kFormatGif) == nullptr)
        return Fail(frame->lastError);
    std::memcpy(frame->PixelBlock(), canvas.PixelBlock(), canvas.PixelBlockSize());
    SetFrameFields(*frame, table, control);
    frame->frameIndex = index;
    framesMemory += blockSize;
    frames.push_back(std::move(frame));
    return true;
}

bool CGifDecoder::HandOverFrame(const GifColourTable& table, const FrameControl& control, int index)
{
    if (index == 0 && holdFirstFrame) {
        firstFrameHeld = true;
        heldTable = table;
        heldControl = control;
        return true;
    }
    CompleteCanvas();
    if (!handedFrame.HasPixels() || handedFrame.BitsPerPixel() != canvas.BitsPerPixel()) {
        if (handedFrame.Create(screenWidth, screenHeight, canvas.BitsPerPixel(), kFormatGif) == nullptr)
            return Fail(handedFrame.lastError);
    }
    std::memcpy(handedFrame.PixelBlock(), canvas.PixelBlock(), canvas.PixelBlockSize());
    handedFrame.lastValid = false;
    SetFrameFields(handedFrame, table, control);
    handedFrame.lastError.clear();
    handedFrame.frameIndex = index;
    handedFrame.frameCount = index + 1;  // the frames met so far; the whole count is known at the end
    handedFrame.decodeAllFrames = false;
    handedFrame.decodedFrames.clear();
    if (!(*frameSink)(handedFrame, index))
        return Fail("GIF decoding was stopped at frame " + std::to_string(index));
    return true;
}

bool CGifDecoder::Deliver(CRaster& result)
{
    if (allFrames) {
        const CRaster& chosen = *frames[static_cast<size_t>(frameIndex)];
        if (result.Create(screenWidth, screenHeight, chosen.BitsPerPixel(), kFormatGif) == nullptr)
            return Fail(result.lastError);
        std::memcpy(result.PixelBlock(), chosen.PixelBlock(), chosen.PixelBlockSize());
        result.formatType = kFormatGif;
        result.transparentIndex = chosen.transparentIndex;
        result.transparentColour = chosen.transparentColour;
        result.frameDelay = chosen.frameDelay;
        result.disposalMethod = chosen.disposalMethod;
        result.offsetX = 0;
        result.offsetY = 0;
    } else {
        CompleteCanvas();
        result.TakeOver(canvas, false);
        SetFrameFields(result, selectedTable, selectedControl);
    }
    result.lastError = priorError;
    result.frameIndex = frameIndex;
    result.frameCount = frameCount;
    result.decodeAllFrames = allFrames;
    for (std::unique_ptr<CRaster>& frame : frames)
        frame->frameCount = frameCount;
    result.decodedFrames = std::move(frames);
    return true;
}

}  // namespace

bool DecodeGif(CByteStream& stream, CRaster& image, uint64_t decodedFramesMaxMemory)
{
    image.Release();
    image.decodedFrames.clear();
    std::optional<CGifDecoder> decoder;
    std::string error;
    try {
        decoder.emplace(stream, image, decodedFramesMaxMemory);
        CRaster result(kFormatGif);
        if (decoder->Run(result)) {
            image.TakeOver(result, true);
            return true;
        }
        error = decoder->Error();
    } catch (const std::bad_alloc&) {
        error = "GIF decoder: out of memory";
    }
    image.Release();
    image.decodedFrames.clear();
    image.frameCount = decoder.has_value() ? decoder->FrameCount() : 0;
    image.SetLastError(error);
    return false;
}

bool DecodeGifFrames(CByteStream& stream, const GifFrameCallback& onFrame, int& frameCount, std::string& error,
                     GifLoneFrame loneFrame)
{
    frameCount = 0;
    std::optional<CGifDecoder> decoder;
    try {
        CRaster settings(kFormatGif);
        settings.decodeAllFrames = true;
        // Nothing is kept, so the ceiling on kept frames does not apply.
        decoder.emplace(stream, settings, UINT64_MAX);
        decoder->StreamTo(onFrame, loneFrame);
        CRaster unused(kFormatGif);
        const bool decoded = decoder->Run(unused);
        frameCount = decoder->FrameCount();
        if (decoded) {
            error.clear();
            return true;
        }
        error = decoder->Error();
    } catch (const std::bad_alloc&) {
        frameCount = decoder.has_value() ? decoder->FrameCount() : 0;
        error = "GIF decoder: out of memory";
    }
    return false;
}

bool DecodeGif(CByteStream& stream, CRaster& image)
{
    return DecodeGif(stream, image, kGifDecodedFramesMaxMemory);
}
