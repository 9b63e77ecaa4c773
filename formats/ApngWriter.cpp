/*
 * Builds an animated PNG frame by frame. Begin fixes the size and options and, in the stream form,
 * hands on the signature, IHDR and acTL at once. AddFrame normalises each picture and finds the
 * rectangle that differs from the canvas. It encodes that rectangle in full colour and, while the
 * palette still fits, again as palette indices, then appends fcTL plus IDAT or fdAT to each Form.
 * The canvas, the shared palette and the sequence numbers link the frames, so frames must come in
 * order after Begin. Finish either closes the stream with IEND or picks the smaller Form and wraps
 * it with the header chunks.
 */
#include "formats/ApngWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <libdeflate.h>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Colour type values go into IHDR; the dispose and blend values go into each fcTL.
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kColourTypePalette = 3;
constexpr uint8_t kColourTypeRgba = 6;
constexpr uint8_t kDisposeNone = 0;
constexpr uint8_t kBlendSource = 0;
constexpr uint8_t kBlendOver = 1;

// Appends most significant byte first, so 0x01020304 becomes 01 02 03 04, the order every PNG
// integer field uses.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Packs an RGBA pixel with red in the low byte, the layout of paletteColours and of the palette
// map keys; Finish unpacks it with shifts of 0, 8, 16 and 24.
uint32_t Pack(const uint8_t* pixel)
{
    return static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 | static_cast<uint32_t>(pixel[2]) << 16 |
           static_cast<uint32_t>(pixel[3]) << 24;
}

// The frame delay as a fraction of a second. Display times come in hundredths, which fit the
// 16-bit numerator up to 655 s; other times are given in thousandths, and longer ones are cut.
void DelayFraction(int durationMs, uint16_t& numerator, uint16_t& denominator)
{
    // Negative durations count as zero. Example: 40 ms gives 4/100, and 33 ms is no whole
    // hundredth so it gives 33/1000. 700000 ms fits neither, so it becomes 65535/100.
    const int ms = std::max(durationMs, 0);
    if (ms % 10 == 0 && ms / 10 <= 65535) {
        numerator = static_cast<uint16_t>(ms / 10);
        denominator = 100;
    } else if (ms <= 65535) {
        numerator = static_cast<uint16_t>(ms);
        denominator = 1000;
    } else {
        numerator = static_cast<uint16_t>(std::min(ms / 10, 65535));
        denominator = 100;
    }
}

// Predicts from left (a), above (b) and upper left (c): whichever is nearest a + b - c, ties going
// to a then b. Example: a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so c.
int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Appends one filtered row: the filter type byte, then the row. Tries the five filters and keeps
// the one whose bytes, read as signed, sum smallest: the usual guess at what deflates best.
void AppendFilteredRow(std::vector<uint8_t>& out, const uint8_t* row, const uint8_t* prior, size_t length, size_t bpp,
                       std::vector<uint8_t>& scratch)
{
    // Holds all five filtered versions side by side, length bytes each, so the winner is copied
    // without filtering again.
    scratch.resize(length * 5);
    uint64_t bestCost = UINT64_MAX;
    int bestFilter = 0;
    for (int filter = 0; filter < 5; ++filter) {
        uint8_t* filtered = scratch.data() + static_cast<size_t>(filter) * length;
        uint64_t cost = 0;
        for (size_t i = 0; i < length; ++i) {
            // Bytes left of the row start count as zero, as does the row above the first row,
            // since prior is all zero then.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prior[i];
            const int c = i >= bpp ? prior[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            // a and b are never negative, so the integer division floors as PNG's average filter
            // does.
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = Paeth(a, b, c); break;
            default: break;
            }
            // The subtraction wraps modulo 256, as PNG filters are defined.
            const uint8_t value = static_cast<uint8_t>(row[i] - predicted);
            filtered[i] = value;
            // Adds the byte's distance from zero read as signed: 3 costs 3, and 250 (that is -6)
            // costs 6.
            cost += value < 128 ? value : 256 - value;
        }
        // The strict comparison keeps the lower filter number on a tie, so filter 0 wins when all
        // five cost the same.
        if (cost < bestCost) {
            bestCost = cost;
            bestFilter = filter;
        }
    }
    out.push_back(static_cast<uint8_t>(bestFilter));
    const uint8_t* chosen = scratch.data() + static_cast<size_t>(bestFilter) * length;
    out.insert(out.end(), chosen, chosen + length);
}

}  // namespace

// Writes the length big-endian, then the four type letters, skipping the literal's terminating
// fifth element, then the data.
void AppendPngChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t length)
{
    PutU32(out, static_cast<uint32_t>(length));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (length > 0)
        out.insert(out.end(), data, data + length);
    // The CRC is taken over the bytes just appended from the type onward, length + 4 of them.
    PutU32(out, libdeflate_crc32(0, out.data() + typeAt, length + 4));
}

// One candidate form of the file: the frame chunks made so far (for the stream form, only those
// not yet handed on).
struct CApngWriter::Form {
    uint8_t colourType = kColourTypeRgba;
    // Holds only fcTL and IDAT/fdAT chunks; the signature, IHDR, acTL, PLTE, tRNS and IEND come
    // from Begin or Finish.
    std::vector<uint8_t> chunks;
};

void CApngWriter::CompressorDeleter::operator()(libdeflate_compressor* c) const
{
    libdeflate_free_compressor(c);
}

CApngWriter::CApngWriter() = default;
CApngWriter::~CApngWriter() = default;

// Stores the reason in lastError and returns false, so each failure path can end with return
// Fail(...).
bool CApngWriter::Fail(const std::string& reason)
{
    lastError = reason;
    return false;
}

bool CApngWriter::Begin(int frameWidth, int frameHeight, int frameCount, const ApngOptions& chosen, ApngSink streamSink)
{
    if (frameWidth <= 0 || frameHeight <= 0)
        return Fail("the animation has no pixels");
    width = frameWidth;
    height = frameHeight;
    // Used only to check the stream form; the kept form writes the number of frames actually added
    // into acTL.
    announcedFrames = frameCount;
    framesAdded = 0;
    options = chosen;
    sink = std::move(streamSink);
    // Levels outside 1..12 are clamped, so 0 becomes 1 and 20 becomes 12; a null result means the
    // allocation failed.
    compressor.reset(libdeflate_alloc_compressor(std::clamp(options.compressionLevel, 1, 12)));
    if (!compressor)
        return Fail("out of memory");
    // Starts as all-zero RGBA. The first frame always covers the whole canvas, so this start value
    // is never shown.
    canvas.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    fullColour = std::make_unique<Form>();
    fullColour->colourType = options.keepAlpha ? kColourTypeRgba : kColourTypeRgb;
    // Clears what an earlier animation left, so the writer can be begun again.
    palette.reset();
    paletteColours.clear();
    paletteIndex.clear();
    // The palette form is tried only without a sink, because the stream form hands each
    // full-colour frame on before any choice between forms could be made.
    if (options.allowPalette && !sink)
        palette = std::make_unique<Form>(Form{kColourTypePalette, {}});
    if (sink) {
        if (frameCount <= 0)
            return Fail("a streamed animation needs its frame count first");
        // The stream form must write IHDR and acTL before any frame, which is why it needs the
        // frame count in Begin.
        std::vector<uint8_t> head(kPngSignature, kPngSignature + 8);
        uint8_t ihdr[13];
        uint8_t actl[8];
        std::vector<uint8_t> fields;
        PutU32(fields, static_cast<uint32_t>(width));
        PutU32(fields, static_cast<uint32_t>(height));
        // Bit depth 8 and the colour type, then compression, filter and interlace methods, all 0.
        fields.insert(fields.end(), {8, fullColour->colourType, 0, 0, 0});
        std::memcpy(ihdr, fields.data(), 13);
        AppendPngChunk(head, "IHDR", ihdr, 13);
        fields.clear();
        PutU32(fields, static_cast<uint32_t>(frameCount));
        PutU32(fields, static_cast<uint32_t>(options.loopCount));
        std::memcpy(actl, fields.data(), 8);
        AppendPngChunk(head, "acTL", actl, 8);
        if (!sink(head.data(), head.size()))
            return Fail("the bytes could not be handed on");
    }
    return true;
}

CApngWriter::Rect CApngWriter::ChangedRect(const std::vector<uint8_t>& frame) const
{
    // The bounds start inverted (left at width, right at -1), so the first changed row sets them;
    // right still at -1 afterwards means nothing changed.
    int left = width, right = -1, top = height, bottom = -1;
    // Compares whole pixels as 32-bit words; AddFrame has checked that frame and canvas are the
    // same size.
    const auto* now = reinterpret_cast<const uint32_t*>(frame.data());
    const auto* before = reinterpret_cast<const uint32_t*>(canvas.data());
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        int x = 0;
        while (x < width && now[row + static_cast<size_t>(x)] == before[row + static_cast<size_t>(x)])
            ++x;
        if (x == width)
            continue;
        int last = width - 1;
        // Needs no bound check: the forward scan found a differing pixel at x, so this scan stops
        // at x at the latest.
        while (now[row + static_cast<size_t>(last)] == before[row + static_cast<size_t>(last)])
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        // Rows come top to bottom, so the last changed row seen is the bottom.
        bottom = y;
    }
    // A frame that changes nothing still needs a frame of its own to keep its time: one pixel,
    // the same as before.
    if (right < 0)
        return Rect{0, 0, 1, 1};
    // Example: changes only at (3,2) and (5,4) give x 3, y 2, width 3, height 3.
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

void CApngWriter::EncodeFullColour(const std::vector<uint8_t>& frame, const Rect& rect, bool overUnchanged,
                                   std::vector<uint8_t>& raw) const
{
    // The canvas still holds 4 bytes a pixel without alpha; only the first three are copied,
    // dropping alpha.
    const size_t channels = options.keepAlpha ? 4 : 3;
    const size_t length = static_cast<size_t>(rect.width) * channels;
    // prior starts as zeros, the row PNG assumes above the first one; after each row the swap
    // makes it the row just done.
    std::vector<uint8_t> row(length), prior(length, 0), scratch;
    raw.clear();
    raw.reserve((length + 1) * static_cast<size_t>(rect.height));
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(rect.x + x)) * 4;
            uint8_t* out = &row[static_cast<size_t>(x) * channels];
            // An unchanged pixel becomes all zeros: with 4 channels it is fully transparent, so
            // blending over leaves the canvas showing, and runs of zeros deflate well.
            if (overUnchanged && std::memcmp(&frame[at], &canvas[at], 4) == 0) {
                std::memset(out, 0, channels);
                continue;
            }
            std::memcpy(out, &frame[at], channels);
        }
        AppendFilteredRow(raw, row.data(), prior.data(), length, channels, scratch);
        // The swapped-in buffer still holds older bytes, but the next pass writes every byte of
        // it.
        row.swap(prior);
    }
}

bool CApngWriter::EncodePalette(const std::vector<uint8_t>& frame, const Rect& rect, bool overUnchanged,
                                std::vector<uint8_t>& raw)
{
    raw.clear();
    // Reserves one filter byte plus one index byte per pixel for each row.
    raw.reserve((static_cast<size_t>(rect.width) + 1) * static_cast<size_t>(rect.height));
    // Caches the last lookup so runs of one colour skip the map; lastIndex -1 forces a lookup for
    // the first pixel.
    uint32_t lastColour = 0;
    int lastIndex = -1;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        // Palette rows deflate best unfiltered: neighbouring indices say nothing about each other.
        raw.push_back(0);
        for (int x = 0; x < rect.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(rect.x + x)) * 4;
            uint32_t colour = Pack(&frame[at]);
            if (overUnchanged && std::memcmp(&frame[at], &canvas[at], 4) == 0)
                colour = 0;
            if (colour != lastColour || lastIndex < 0) {
                auto found = paletteIndex.find(colour);
                if (found == paletteIndex.end()) {
                    // A 257th distinct colour cannot be indexed by a byte. Returning false tells
                    // AddFrame to drop the palette form; raw is then incomplete and
                    // EncodeFullColour rebuilds it.
                    if (paletteColours.size() == 256)
                        return false;
                    // New colours get the next index in order of first use, so paletteColours[i]
                    // is the colour of index i.
                    found = paletteIndex.emplace(colour, static_cast<uint8_t>(paletteColours.size())).first;
                    paletteColours.push_back(colour);
                }
                lastColour = colour;
                lastIndex = found->second;
            }
            raw.push_back(static_cast<uint8_t>(lastIndex));
        }
    }
    return true;
}

void CApngWriter::AppendFrame(Form& form, const Rect& rect, bool blendOver, int durationMs, const std::vector<uint8_t>& raw)
{
    // The first frame uses sequence 0 for its fcTL, and its IDAT carries none. Frame n after that
    // uses 2n - 1 for fcTL and 2n for fdAT; example: frame 1 gives 1 and 2, frame 2 gives 3 and 4.
    const int sequence = framesAdded == 0 ? 0 : 2 * framesAdded - 1;
    std::vector<uint8_t> fctl;
    PutU32(fctl, static_cast<uint32_t>(sequence));
    PutU32(fctl, static_cast<uint32_t>(rect.width));
    PutU32(fctl, static_cast<uint32_t>(rect.height));
    PutU32(fctl, static_cast<uint32_t>(rect.x));
    PutU32(fctl, static_cast<uint32_t>(rect.y));
    // DelayFraction overwrites both values.
    uint16_t numerator = 0, denominator = 100;
    DelayFraction(durationMs, numerator, denominator);
    PutU16(fctl, numerator);
    PutU16(fctl, denominator);
    // Dispose none leaves this frame on the canvas, which the next ChangedRect compares against.
    fctl.push_back(kDisposeNone);
    fctl.push_back(blendOver ? kBlendOver : kBlendSource);
    AppendPngChunk(form.chunks, "fcTL", fctl.data(), fctl.size());

    std::vector<uint8_t> data;
    // fdAT carries its sequence number in front of the image data.
    const size_t prefix = framesAdded == 0 ? 0 : 4;
    if (prefix > 0)
        PutU32(data, static_cast<uint32_t>(sequence + 1));
    // Compresses straight into data after the prefix into room sized by libdeflate's bound, then
    // shrinks data to the real size.
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), raw.size());
    data.resize(prefix + bound);
    const size_t size = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), data.data() + prefix, bound);
    data.resize(prefix + size);
    // IDAT takes the zlib stream alone; fdAT takes the 4-byte sequence prefix followed by the same
    // kind of stream.
    if (framesAdded == 0)
        AppendPngChunk(form.chunks, "IDAT", data.data(), data.size());
    else
        AppendPngChunk(form.chunks, "fdAT", data.data(), data.size());
}

bool CApngWriter::AddFrame(const RgbaPicture& picture, int durationMs)
{
    // Begin sets fullColour, so its absence marks a writer not yet begun.
    if (!fullColour)
        return Fail("the animation was not begun");
    // The pixel count check guards the raw indexing below, which assumes 4 bytes for each pixel of
    // width by height.
    if (picture.width != width || picture.height != height || picture.pixels.size() != canvas.size())
        return Fail("frame " + std::to_string(framesAdded + 1) + " is " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height) + ", not the animation's " + std::to_string(width) + "x" +
                    std::to_string(height));
    // The stream form already announced its frame count in acTL, so it can take no more frames.
    if (sink && framesAdded >= announcedFrames)
        return Fail("more frames than the " + std::to_string(announcedFrames) + " announced");
    // Allocation failures below become an out of memory result rather than an exception leaving
    // the call.
    try {
        // A fully transparent pixel has no colour: one value for all of them keeps the rectangles
        // small and the palette short.
        std::vector<uint8_t> frame = picture.pixels;
        // Without alpha every pixel is forced opaque; with alpha, each transparent pixel is set to
        // packed 0.
        for (size_t i = 0; i < frame.size(); i += 4) {
            if (!options.keepAlpha)
                frame[i + 3] = 255;
            else if (frame[i + 3] == 0)
                frame[i] = frame[i + 1] = frame[i + 2] = 0;
        }
        const bool first = framesAdded == 0;
        // The first frame covers the whole canvas, as its IDAT image has the IHDR size.
        const Rect rect = first ? Rect{0, 0, width, height} : ChangedRect(frame);
        bool opaqueRect = true;
        // Checks only the rectangle's pixels; the outer loop stops once a non-opaque pixel is
        // found.
        for (int y = rect.y; y < rect.y + rect.height && opaqueRect; ++y) {
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                if (frame[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 + 3] != 255) {
                    opaqueRect = false;
                    break;
                }
            }
        }
        // Blending over is chosen only when every new pixel is opaque, because then a transparent
        // pixel can only mean unchanged. A frame with any translucent pixel must replace the
        // rectangle, or a pixel meant to turn transparent would show the old one through.
        const bool over = !first && opaqueRect;

        std::vector<uint8_t> raw;
        // Both encodings share raw: AppendFrame consumes the palette result before
        // EncodeFullColour clears it.
        if (palette) {
            if (EncodePalette(frame, rect, over, raw)) {
                AppendFrame(*palette, rect, over, durationMs, raw);
            } else {
                palette.reset();
                // Swapping with an empty vector also releases the palette's storage, which clear
                // would keep.
                std::vector<uint32_t>().swap(paletteColours);
                paletteIndex.clear();
            }
        }
        // Without alpha the full-colour form cannot mark pixels transparent, so it replaces the
        // rectangle with real values, while the palette form may still blend.
        const bool fullOver = over && options.keepAlpha;
        EncodeFullColour(frame, rect, fullOver, raw);
        AppendFrame(*fullColour, rect, fullOver, durationMs, raw);
        // The normalised frame becomes the canvas that the next ChangedRect compares with.
        canvas.swap(frame);
        ++framesAdded;
        if (sink) {
            if (!sink(fullColour->chunks.data(), fullColour->chunks.size()))
                return Fail("the bytes could not be handed on");
            // The stream form keeps only chunks not yet handed on, so it holds about one frame's
            // chunks at a time.
            fullColour->chunks.clear();
        }
        return true;
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
}

bool CApngWriter::Finish(std::vector<uint8_t>& file)
{
    // file is cleared first, so it is empty on each failure.
    file.clear();
    if (!fullColour)
        return Fail("the animation was not begun");
    if (framesAdded == 0)
        return Fail("the animation has no frames");
    if (sink) {
        // acTL already promised announcedFrames, so a different count fails, and IEND is not
        // written.
        if (framesAdded != announcedFrames)
            return Fail(std::to_string(framesAdded) + " frames were added, " + std::to_string(announcedFrames) +
                        " announced");
        std::vector<uint8_t> end;
        AppendPngChunk(end, "IEND", nullptr, 0);
        if (!sink(end.data(), end.size()))
            return Fail("the bytes could not be handed on");
        return true;
    }
    try {
        std::vector<uint8_t> plte, trns;
        if (palette) {
            // Holds one past the last palette entry whose alpha is below 255. It stays 0 when all
            // are opaque, leaving tRNS empty; example: alphas 255, 0, 255 give 2.
            size_t lastTranslucent = 0;
            for (size_t i = 0; i < paletteColours.size(); ++i) {
                const uint32_t colour = paletteColours[i];
                // Unpacks with Pack's layout: red from the low byte.
                plte.insert(plte.end(), {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                         static_cast<uint8_t>(colour >> 16)});
                trns.push_back(static_cast<uint8_t>(colour >> 24));
                if (trns.back() != 255)
                    lastTranslucent = i + 1;
            }
            // tRNS may stop after the last entry that is not opaque.
            trns.resize(lastTranslucent);
        }
        // 24 covers the framing of the two extra chunks, 12 bytes each for length, type and CRC.
        const size_t paletteCost = plte.size() + trns.size() + 24;
        // The palette form is kept only when strictly smaller including those chunks; on a tie
        // full colour is kept.
        const bool usePalette = palette && palette->chunks.size() + paletteCost < fullColour->chunks.size();
        const Form& form = usePalette ? *palette : *fullColour;

        file.assign(kPngSignature, kPngSignature + 8);
        std::vector<uint8_t> ihdr;
        PutU32(ihdr, static_cast<uint32_t>(width));
        PutU32(ihdr, static_cast<uint32_t>(height));
        ihdr.insert(ihdr.end(), {8, form.colourType, 0, 0, 0});
        AppendPngChunk(file, "IHDR", ihdr.data(), ihdr.size());
        std::vector<uint8_t> actl;
        // The kept form writes the number of frames actually added, not the count given to Begin.
        PutU32(actl, static_cast<uint32_t>(framesAdded));
        PutU32(actl, static_cast<uint32_t>(options.loopCount));
        AppendPngChunk(file, "acTL", actl.data(), actl.size());
        if (usePalette) {
            AppendPngChunk(file, "PLTE", plte.data(), plte.size());
            if (!trns.empty())
                AppendPngChunk(file, "tRNS", trns.data(), trns.size());
        }
        file.insert(file.end(), form.chunks.begin(), form.chunks.end());
        AppendPngChunk(file, "IEND", nullptr, 0);
        return true;
    } catch (const std::bad_alloc&) {
        file.clear();
        return Fail("out of memory");
    }
}
