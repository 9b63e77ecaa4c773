#include "gif/SingleImageGif.h"

#include <cstring>
#include <memory>
#include <new>

#include "imaging/ByteStream.h"
#include "imaging/OwnPalette.h"
#include "imaging/SafeFileWriter.h"
#include "gif/RasterGIF.h"
#include "imaging/Raster.h"

namespace {

constexpr int kExactColourLimit = 256;

// Colours of a 24-bit image to palette indices: open addressing over 1024 slots, enough for the
// 257 colours at which the search gives up.
class CColourIndex {
public:
    // The index of the colour, entering it when new; -1 once more than 256 colours were seen.
    int IndexOf(uint32_t colour)
    {
        uint32_t slot = (colour * 2654435761u) >> 22;
        while (true) {
            Slot& entry = slots[slot];
            if (!entry.used) {
                if (count == kExactColourLimit)
                    return -1;
                entry.used = true;
                entry.colour = colour;
                entry.index = static_cast<uint16_t>(count++);
                return entry.index;
            }
            if (entry.colour == colour)
                return entry.index;
            slot = (slot + 1) & 1023u;
        }
    }

    // The index of a colour already entered, or -1.
    int Find(uint32_t colour) const
    {
        uint32_t slot = (colour * 2654435761u) >> 22;
        while (slots[slot].used) {
            if (slots[slot].colour == colour)
                return slots[slot].index;
            slot = (slot + 1) & 1023u;
        }
        return -1;
    }

private:
    struct Slot {
        uint32_t colour = 0;
        uint16_t index = 0;
        bool used = false;
    };
    Slot slots[1024];
    int count = 0;
};

uint32_t ColourKey(uint8_t blue, uint8_t green, uint8_t red)
{
    return static_cast<uint32_t>(blue) | (static_cast<uint32_t>(green) << 8) | (static_cast<uint32_t>(red) << 16);
}

enum class ExactResult { Done, TooManyColours, Failed };

// Builds in `result` an 8-bit image holding exactly the colours of the 24-bit `image`.
ExactResult MakeExactPaletteImage(const CRaster& image, CRaster& result, std::string& error)
{
    const int width = image.Width();
    const int height = image.Height();
    result.CopyImageFields(image);
    if (result.Create(width, height, 8, image.formatType) == nullptr) {
        error = result.lastError;
        return ExactResult::Failed;
    }
    auto colours = std::make_unique<CColourIndex>();
    RGBQuad* palette = result.Palette();
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = image.Row(y);
        uint8_t* target = result.Row(y);
        for (int x = 0; x < width; ++x, source += 3) {
            const int index = colours->IndexOf(ColourKey(source[0], source[1], source[2]));
            if (index < 0) {
                result.Release();
                return ExactResult::TooManyColours;
            }
            palette[index] = RGBQuad{source[0], source[1], source[2], 0};
            target[x] = static_cast<uint8_t>(index);
        }
    }
    if (image.transparentIndex >= 0) {
        const RGBQuad& key = image.transparentColour;
        result.transparentIndex = colours->Find(ColourKey(key.blue, key.green, key.red));
    }
    return ExactResult::Done;
}

// More than 256 colours: the octree palette and error diffusion of the animation build, on a
// copy, since the reduction replaces the pixels of the image it works on.
bool MakeReducedPaletteImage(const CRaster& image, CRaster& result, std::string& error)
{
    const int height = image.Height();
    CRaster copy;
    copy.CopyImageFields(image);
    if (copy.Create(image.Width(), height, 24, image.formatType) == nullptr) {
        error = copy.lastError;
        return false;
    }
    std::memcpy(copy.Rows(), image.Rows(), image.RowStride() * static_cast<size_t>(height));

    if (!ReduceToOwnPalette(copy, error))
        return false;

    copy.transparentIndex = -1;
    if (image.transparentIndex >= 0) {
        const RGBQuad& key = image.transparentColour;
        const RGBQuad* palette = copy.Palette();
        for (int i = 0; i < 256; ++i) {
            if (palette[i].blue == key.blue && palette[i].green == key.green && palette[i].red == key.red) {
                copy.transparentIndex = i;
                break;
            }
        }
    }
    result.TakeOver(copy, false);
    return true;
}

bool WriteOneImage(CRaster& image, CByteStream& stream, std::string& error)
{
    CRasterGIF writer;
    writer.loopCount = 1;  // a still picture: no loop block
    writer.disposalMethod = image.disposalMethod;
    // The image fills its own logical screen; a position left over from its source would push
    // it partly off that screen. The fields are put back before returning.
    const int32_t savedX = image.offsetX;
    const int32_t savedY = image.offsetY;
    image.offsetX = 0;
    image.offsetY = 0;
    CRaster* frames[] = {&image};
    const bool written = writer.Encode(&stream, frames, 1, false, false);
    image.offsetX = savedX;
    image.offsetY = savedY;
    if (!written)
        error = writer.lastError;
    return written;
}

}  // namespace

bool SaveSingleImageGif(CRaster& image, CByteStream& stream, std::string& error)
{
    try {
        if (!image.HasPixels()) {
            error = "Empty image";
            return false;
        }
        if (image.ColoursUsed() != 0)
            return WriteOneImage(image, stream, error);
        if (image.BitsPerPixel() != 24) {
            error = "cannot save an image of " + std::to_string(image.BitsPerPixel()) + " bits per pixel as a GIF";
            return false;
        }

        CRaster reduced;
        switch (MakeExactPaletteImage(image, reduced, error)) {
        case ExactResult::Done:
            break;
        case ExactResult::Failed:
            return false;
        case ExactResult::TooManyColours:
            if (!MakeReducedPaletteImage(image, reduced, error))
                return false;
            break;
        }
        return WriteOneImage(reduced, stream, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory while saving a single-image GIF";
        return false;
    }
}

bool SaveSingleImageGif(CRaster& image, const std::string& path, std::string& error)
{
    try {
        CSafeFileWriter file;
        if (!file.Open(path, CSafeFileWriter::LinkAtTarget::Replace)) {
            error = file.lastError;
            return false;
        }
        // Without the commit the writer removes the partial file.
        if (!SaveSingleImageGif(image, file.Stream(), error))
            return false;
        if (!file.Commit()) {
            error = file.lastError;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory while saving a single-image GIF";
        return false;
    }
}
