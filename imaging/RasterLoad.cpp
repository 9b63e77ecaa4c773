/*
 * Maps a file extension to a format type and loads an image by trying decoders from a fixed table.
 * LoadFile opens the file and calls Decode, first with the requested type and, if that fails, with
 * every decoder. Decode gives each decoder a fresh image carrying this one's fields, rewinds the
 * stream after each refusal, and moves an accepted result into this image with TakeOver.
 * ExpandToTrueColour builds a 24-bit copy of a palette image and takes it over the same way.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"

namespace {

struct ExtensionKey {
    const char* key;
    int type;
};

// The order in which keys are compared; the first match wins.
constexpr ExtensionKey kExtensionKeys[] = {
    {"bmp", kFormatBmp},
    {"jpg", kFormatJpeg}, {"jpe", kFormatJpeg}, {"jfi", kFormatJpeg},
    {"gif", kFormatGif},
    {"png", kFormatPng},
    {"ico", kFormatIcon}, {"cur", kFormatIcon},
    {"tif", kFormatTiff},
    {"tga", kFormatTga},
    {"pcx", kFormatPcx},
    {"wbm", kFormatWbmp},
    {"wmf", kFormatMetafile}, {"emf", kFormatMetafile},
    {"mng", kFormatMng}, {"jng", kFormatMng},
    {"ska", kFormatSka},
    {"psd", kFormatPsd},
    {"nef", kFormatRaw}, {"crw", kFormatRaw}, {"cr2", kFormatRaw}, {"dng", kFormatRaw},
    {"arw", kFormatRaw}, {"erf", kFormatRaw},
    {"3fr", kFormatRaw}, {"dcr", kFormatRaw}, {"raw", kFormatRaw}, {"x3f", kFormatRaw},
    {"mef", kFormatRaw}, {"raf", kFormatRaw}, {"mrw", kFormatRaw}, {"pef", kFormatRaw},
    {"sr2", kFormatRaw}, {"orf", kFormatRaw},
};

// True for types 1 to 10 and 17 to 20; any other number makes LoadFile skip the typed attempt.
bool IsKnownType(int type)
{
    return (type >= kFormatBmp && type <= kFormatMetafile) || (type >= kFormatMng && type <= kFormatPsd);
}

using DecoderFunction = bool (*)(CByteStream&, CRaster&);

struct DecoderSlot {
    int type;
    DecoderFunction decode;  // nullptr: this build has no decoder for the format
    // When set, a refused attempt's frameCount is copied back into this image.
    bool reportsFrameCount;
};

// The fixed order in which decoders are tried.
constexpr std::array<DecoderSlot, 14> kDecoderOrder{{
    {kFormatBmp, DecodeBmp, false},
    {kFormatJpeg, DecodeJpeg, false},
    {kFormatIcon, nullptr, true},
    {kFormatGif, DecodeGif, true},
    {kFormatPng, DecodePng, false},
    {kFormatTiff, DecodeTiff, true},
    {kFormatMng, nullptr, true},
    {kFormatTga, nullptr, false},
    {kFormatPcx, nullptr, false},
    {kFormatWbmp, nullptr, false},
    {kFormatMetafile, nullptr, false},
    {kFormatSka, nullptr, false},
    {kFormatRaw, nullptr, false},
    {kFormatPsd, nullptr, false},
}};

}  // namespace

int CRaster::TypeFromExtension(std::string_view key)
{
    // Only the first three characters are compared, lowercased byte by byte, so "JPEG" becomes
    // "jpe" and "tiff" becomes "tif".
    std::string lowered(key.substr(0, 3));
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered.empty())
        return kFormatUnknown;
    for (const ExtensionKey& entry : kExtensionKeys) {
        if (lowered == entry.key)
            return entry.type;
    }
    return kFormatUnknown;
}

bool CRaster::LoadFile(const std::string& path, int type)
{
    if (IsKnownType(type)) {
        CFileStream stream;
        // If the file can't be opened, LoadFile fails without trying the untyped pass.
        if (!stream.OpenStream(path, "rb"))
            return false;
        if (Decode(stream, type))
            return true;
    }
    // This keeps the typed attempt's error, so for a positive type the caller sees why the named
    // format failed rather than the untyped pass's message.
    const std::string typedAttemptError = lastError;
    // The file is opened again, so the untyped pass starts at the beginning whatever the first
    // pass read.
    CFileStream stream;
    if (!stream.OpenStream(path, "rb"))
        return false;
    const bool decoded = Decode(stream, kFormatUnknown);
    if (!decoded && type > 0)
        lastError = typedAttemptError;
    return decoded;
}

bool CRaster::Decode(CByteStream& stream, int type)
{
    // Every refused attempt seeks back here, so each decoder reads from the same position.
    const int64_t start = stream.Tell();
    for (const DecoderSlot& slot : kDecoderOrder) {
        if (type != kFormatUnknown && type != slot.type)
            continue;
        // A slot with no decoder is skipped; if it is the requested type, the loop ends with the
        // unknown-format error.
        if (slot.decode == nullptr)
            continue;
        // Each attempt decodes into a separate image, so a failing decoder leaves no partial
        // pixels or fields in this one.
        std::unique_ptr<CRaster> attempt(new (std::nothrow) CRaster(formatType));
        if (attempt == nullptr) {
            SetLastError("Decode: out of memory");
            return false;
        }
        attempt->CopyImageFields(*this);
        bool accepted = false;
        try {
            // A decoder that returns true without creating pixels counts as a refusal.
            accepted = slot.decode(stream, *attempt) && attempt->HasPixels();
        } catch (const std::bad_alloc&) {
            attempt->Release();
            attempt->SetLastError("Decode: out of memory");
        }
        if (accepted) {
            TakeOver(*attempt, true);
            return true;
        }
        lastError = attempt->lastError;
        if (slot.reportsFrameCount)
            frameCount = attempt->frameCount;
        stream.Seek(start, SEEK_SET);
        // When a type is given, only its one slot is tried.
        if (type != kFormatUnknown)
            return false;
    }
    SetLastError("Decode: Unknown or wrong format");
    return false;
}

bool LoadByExtension(CRaster& image, const std::string& path, std::string_view key)
{
    return image.LoadFile(path, CRaster::TypeFromExtension(key));
}

bool CRaster::ExpandToTrueColour()
{
    if (!HasPixels())
        return false;
    if (BitsPerPixel() == 24)
        return true;

    CRaster expanded;
    expanded.CopyImageFields(*this);
    if (expanded.Create(Width(), Height(), 24, formatType) == nullptr) {
        lastError = expanded.lastError;
        return false;
    }
    // A 24-bit image has no palette, so the transparent index is turned into its colour; an index
    // beyond the used colours gives zero.
    if (transparentIndex >= 0) {
        expanded.transparentColour = static_cast<uint32_t>(transparentIndex) < ColoursUsed()
                                         ? Palette()[transparentIndex]
                                         : RGBQuad{};
    }

    const int width = Width();
    const int depth = BitsPerPixel();
    const RGBQuad* palette = Palette();
    for (int y = 0; y < Height(); ++y) {
        const uint8_t* source = Row(y);
        uint8_t* target = expanded.Row(y);
        for (int x = 0; x < width; ++x) {
            unsigned index;
            // For 8 bpp the byte is the index. For 4 bpp an even x takes the high nibble, so x = 3
            // reads the low nibble of byte 1. Other depths are read as one bit per pixel, most
            // significant first, so x = 5 reads bit 2 of byte 0.
            if (depth == 8)
                index = source[x];
            else if (depth == 4)
                index = (x & 1) ? (source[x >> 1] & 0x0F) : (source[x >> 1] >> 4);
            else
                index = (source[x >> 3] >> (7 - (x & 7))) & 1;
            const RGBQuad colour = palette[index];
            target[3 * x] = colour.blue;
            target[3 * x + 1] = colour.green;
            target[3 * x + 2] = colour.red;
        }
    }
    TakeOver(expanded, true);
    return true;
}
