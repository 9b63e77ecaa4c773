#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/NearestColour.h"
#include "imaging/PaletteMapping.h"
#include "imaging/Raster.h"

namespace {

// The plain exact search. Any faster search put in its place must return the same index for
// every colour, ties included: the lowest index among the nearest entries.
uint8_t ScanNearest(const RGBQuad* palette, uint32_t count, RGBQuad colour)
{
    int bestDistance = 200000;  // above the largest possible distance, 3 * 255 * 255
    uint8_t best = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int db = int(colour.blue) - palette[i].blue;
        const int dg = int(colour.green) - palette[i].green;
        const int dr = int(colour.red) - palette[i].red;
        const int distance = db * db + dg * dg + dr * dr;
        if (distance == 0)
            return static_cast<uint8_t>(i);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<uint8_t>(i);
        }
    }
    return best;
}

uint8_t ClampChannel(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Adds weight/16 of the error to one not yet mapped pixel of the source. The division
// truncates toward zero, so small errors vanish and negative ones do not grow.
void SpreadError(CRaster& source, int x, int y, int weight, int errorRed, int errorGreen, int errorBlue)
{
    if (x < 0 || y < 0 || x >= source.Width() || y >= source.Height())
        return;
    RGBQuad colour = source.PixelColour(x, y);
    colour.red = ClampChannel(colour.red + (weight * errorRed) / 16);
    colour.green = ClampChannel(colour.green + (weight * errorGreen) / 16);
    colour.blue = ClampChannel(colour.blue + (weight * errorBlue) / 16);
    source.SetPixelColour(x, y, colour);
}

inline void AddError(uint8_t* pixel, int weight, int errorBlue, int errorGreen, int errorRed)
{
    pixel[0] = ClampChannel(pixel[0] + (weight * errorBlue) / 16);
    pixel[1] = ClampChannel(pixel[1] + (weight * errorGreen) / 16);
    pixel[2] = ClampChannel(pixel[2] + (weight * errorRed) / 16);
}

// The same mapping for the build's case, a 24-bit source and an 8-bit result, working on the rows
// directly and with the fast exact search; it leaves the nearest-colour cache as the plain pass
// leaves it.
void MapTrueColourToIndices(CRaster& source, CRaster& result, bool errorDiffusion)
{
    const int width = source.Width();
    const int height = source.Height();
    const uint32_t searched = std::min(result.ColoursImportant() != 0 ? result.ColoursImportant() : result.ColoursUsed(),
                                       result.ColoursUsed());
    const RGBQuad* palette = result.Palette();
    CNearestColourSearch search(palette, searched);
    RGBQuad lastColour{};
    uint8_t lastIndex = 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = source.Row(y);
        uint8_t* above = y + 1 < height ? source.Row(y + 1) : nullptr;
        uint8_t* target = result.Row(y);
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = row + 3 * x;
            const RGBQuad colour{pixel[0], pixel[1], pixel[2], 0};
            if (!(colour == lastColour) || (x == 0 && y == 0)) {
                lastIndex = search.Nearest(colour.blue, colour.green, colour.red);
                lastColour = colour;
            }
            target[x] = lastIndex;
            if (!errorDiffusion)
                continue;
            const RGBQuad chosen = palette[lastIndex];
            const int errorBlue = int(colour.blue) - chosen.blue;
            const int errorGreen = int(colour.green) - chosen.green;
            const int errorRed = int(colour.red) - chosen.red;
            if ((errorBlue | errorGreen | errorRed) == 0)
                continue;
            const bool hasRight = x + 1 < width;
            if (hasRight)
                AddError(pixel + 3, 7, errorBlue, errorGreen, errorRed);
            if (above != nullptr) {
                if (x > 0)
                    AddError(above + 3 * (x - 1), 2, errorBlue, errorGreen, errorRed);
                AddError(above + 3 * x, 4, errorBlue, errorGreen, errorRed);
                if (hasRight)
                    AddError(above + 3 * (x + 1), 1, errorBlue, errorGreen, errorRed);
            }
        }
    }
    if (width > 0 && height > 0) {
        result.lastColour = lastColour;
        result.lastIndex = lastIndex;
        result.lastValid = true;
    }
}

}  // namespace

// Maps every source pixel onto the result's palette, bottom storage row first and left to
// right; the diffused errors make the result depend on that order. With diffusion the source
// is changed in place: each pixel is read after the errors of its earlier neighbours landed.
void MapPixelsByScan(CRaster& source, CRaster& result, bool errorDiffusion)
{
    const int width = source.Width();
    const int height = source.Height();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGBQuad colour = source.RawPixelColour(x, y);
            result.SetRawPixelColour(x, y, colour);
            if (!errorDiffusion)
                continue;
            const RGBQuad chosen = result.RawPixelColour(x, y);
            const int errorRed = int(colour.red) - chosen.red;
            const int errorGreen = int(colour.green) - chosen.green;
            const int errorBlue = int(colour.blue) - chosen.blue;
            // 7, 2, 4 and 1 sixteenths: 2/16 of the error is dropped on purpose. Storage row
            // y + 1 is the row above in the picture.
            SpreadError(source, x + 1, y, 7, errorRed, errorGreen, errorBlue);
            SpreadError(source, x - 1, y + 1, 2, errorRed, errorGreen, errorBlue);
            SpreadError(source, x, y + 1, 4, errorRed, errorGreen, errorBlue);
            SpreadError(source, x + 1, y + 1, 1, errorRed, errorGreen, errorBlue);
        }
    }
}

bool CRaster::DecreaseBpp(unsigned targetBits, bool errorDiffusion, const RGBQuad* table, unsigned count)
{
    if (!HasPixels())
        return false;
    const unsigned sourceBits = static_cast<unsigned>(BitsPerPixel());
    if (sourceBits < targetBits) {
        SetLastError("DecreaseBpp: target BPP greater than source BPP");
        return false;
    }
    if (sourceBits == targetBits) {
        const uint32_t important = ColoursImportant();
        if (count == 0 || (important != 0 && important < count))
            return true;
    }

    try {
        CRaster result;
        result.CopyImageFields(*this);
        result.Create(Width(), Height(), static_cast<int>(targetBits), formatType);
        if (!result.HasPixels()) {
            SetLastError(result.lastError);
            return false;
        }
        // The new palette has nothing to do with the one the transparent index named, so a
        // reduced frame carries no transparency.
        result.transparentIndex = -1;
        if (count != 0)
            result.SetImportantColours(count);
        result.SetPaletteEntries(table, count != 0 ? count : (1u << targetBits));

        if (BitsPerPixel() == 24 && result.BitsPerPixel() == 8)
            MapTrueColourToIndices(*this, result, errorDiffusion);
        else
            MapPixelsByScan(*this, result, errorDiffusion);
        TakeOver(result, false);
        return true;
    } catch (const std::bad_alloc&) {
        SetLastError("DecreaseBpp can't allocate memory");
        return false;
    }
}

uint8_t CRaster::NearestPaletteIndex(RGBQuad colour)
{
    if (!HasPixels() || ColoursUsed() == 0)
        return 0;
    if (lastValid && colour == lastColour)
        return lastIndex;
    lastColour = colour;
    lastValid = true;

    uint32_t searched = ColoursImportant() != 0 ? ColoursImportant() : ColoursUsed();
    searched = std::min(searched, ColoursUsed());
    lastIndex = ScanNearest(Palette(), searched, colour);
    return lastIndex;
}

void CRaster::SetImportantColours(unsigned count)
{
    if (!HasPixels())
        return;
    const int depth = BitsPerPixel();
    if (depth == 24)
        return;
    uint32_t important = 0;
    if (count != 0 && count <= 256) {
        if (depth == 1)
            important = std::min(count, 2u);
        else if (depth == 4)
            important = std::min(count, 16u);
        else
            important = count;
    }
    // The count bounds the nearest-colour search, so a cached answer from the old bound may
    // name an entry the new bound excludes.
    if (important != MutableHeader().clrImportant)
        lastValid = false;
    MutableHeader().clrImportant = important;
}

void CRaster::SetPaletteEntries(const RGBQuad* table, unsigned count)
{
    if (table == nullptr || !HasPixels() || ColoursUsed() == 0)
        return;
    const uint32_t entries = std::min<uint32_t>(count, ColoursUsed());
    std::memcpy(Palette(), table, entries * sizeof(RGBQuad));
    lastValid = false;
}
