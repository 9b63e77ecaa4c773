// The fast road for ordinary RGB and RGBA files must give exactly what libpng gives, and must
// leave every file it does not take to libpng untouched.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/PngDecodeOutcome.h"
#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/PngFastPath.h"
#include "imaging/Raster.h"

namespace {

using Bytes = std::vector<uint8_t>;

// PNG files open with an 8-byte signature. ChunksOf starts its walk here, FastRoad seeks here
// before calling the fast road, and ExpectDeclined requires the stream to be back here after a
// refusal.
constexpr size_t kSignatureLength = 8;

// ----- files written by libpng ------------------------------------------------------------------

struct WriteOptions {
    // The defaults describe an ordinary 8-bit RGB file without interlacing. Each test changes only
    // the fields its case needs.
    uint32_t width = 5;
    uint32_t height = 4;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    int interlace = PNG_INTERLACE_NONE;
    int filters = PNG_ALL_FILTERS;
    size_t idatSize = 0;  // 0: libpng's own
    int windowBits = 0;   // 0: libpng's own
    int level = -1;       // -1: libpng's own
    bool phys = false;
    png_uint_32 physX = 0;
    png_uint_32 physY = 0;
    int physUnit = PNG_RESOLUTION_METER;
    bool textBefore = false;
    bool textAfter = false;
    // Makes WritePngInto add the four-entry PLTE even when the colour type is not palette, so an
    // RGB file can carry a palette chunk.
    bool palette = false;
    // Writes a tRNS chunk. For RGB files libpng stores the colour from png_color_16, which here is
    // red 1, green 2, blue 3.
    bool trns = false;
};

// Samples per pixel for the row size. Grey and palette both fall to the default of one sample.
int ChannelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 1;
    }
}

// Stretches of noise between smooth ramps, so that every predictor wins somewhere and Paeth
// meets its ties.
Bytes PixelRows(const WriteOptions& o)
{
    // Only bit depths 8 and 16 are used, giving one or two bytes per sample. For example, width 5
    // in RGB at 8 bits is 5*3*1 = 15 bytes, and width 13 in RGBA at 16 bits is 13*4*2 = 104 bytes.
    const size_t rowBytes = size_t{o.width} * ChannelsOf(o.colourType) * (o.bitDepth / 8);
    Bytes rows(rowBytes * o.height);
    // The seed depends only on the size, so a given size gets the same noise on every run. For 5x4
    // the seed is 5*131+4 = 659.
    std::mt19937 random(o.width * 131 + o.height);
    for (size_t y = 0; y < o.height; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) {
            // Bytes are grouped in blocks of 24 along a row, and the noisy band moves one block to
            // the right on each row. Row 0 is noisy in bytes 0–23, and row 1 in bytes 48–71.
            const bool noisy = ((i / 24) + y) % 3 == 0;
            // The cast to uint8_t wraps the ramp at 256.
            const unsigned ramp = static_cast<unsigned>(i * 3 + y * 7);
            uint8_t value = static_cast<uint8_t>(noisy ? random() : ramp);
            // Palette indices are kept within 0..3 so that they only point at the four PLTE
            // entries written below.
            if (o.colourType == PNG_COLOR_TYPE_PALETTE)
                value &= 3;
            rows[y * rowBytes + i] = value;
        }
    }
    return rows;
}

// libpng's write callback. The io pointer is the Bytes vector that png_set_write_fn was given, so
// the file grows in memory.
void AppendToBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The output lives in memory, so there is nothing to flush.
void NoFlush(png_structp) {}

bool WritePngInto(Bytes* out, const WriteOptions& o, const Bytes& rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = png_create_info_struct(png);
    // No error handler was given to libpng, so any libpng error in the calls below jumps back to
    // this setjmp. The structs are then freed and false is returned; WritePng reports that through
    // EXPECT_TRUE.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToBytes, NoFlush);
    png_set_IHDR(png, info, o.width, o.height, o.bitDepth, o.colourType, o.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The mask limits which row filters libpng may pick. A single filter's mask forces that
    // predictor, while PNG_ALL_FILTERS lets libpng choose per row.
    png_set_filter(png, 0, o.filters);
    // The compression buffer size is also the size of each IDAT chunk libpng writes, so small
    // values split the image data over many IDATs.
    if (o.idatSize != 0)
        png_set_compression_buffer_size(png, o.idatSize);
    if (o.windowBits != 0)
        png_set_compression_window_bits(png, o.windowBits);
    if (o.level >= 0)
        png_set_compression_level(png, o.level);
    if (o.phys)
        png_set_pHYs(png, info, o.physX, o.physY, o.physUnit);
    // These entries serve both as the real palette of palette files and as the extra PLTE in RGB
    // files.
    png_color entries[4] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    if (o.palette || o.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, entries, 4);
    if (o.trns) {
        png_color_16 colour{0, 1, 2, 3, 0};
        png_byte alphas[1] = {0};
        png_set_tRNS(png, info, alphas, 1, &colour);
    }
    // The key and text are writable arrays because png_text holds non-const char pointers. Its
    // text length of sizeof text - 1 leaves out the terminating NUL.
    char key[] = "Comment";
    char text[] = "made by the test";
    png_text chunk{PNG_TEXT_COMPRESSION_NONE, key, text, sizeof text - 1, 0, nullptr, nullptr};
    // Text placed in info is written by png_write_info, before the IDAT chunks.
    if (o.textBefore)
        png_set_text(png, info, &chunk, 1);
    // Text placed in endInfo is written by png_write_end, after the IDAT chunks and before IEND.
    if (o.textAfter)
        png_set_text(png, endInfo, &chunk, 1);
    png_write_info(png, info);
    // The row size is taken back from the buffer. For a 5x4 RGB file that is 60/4 = 15 bytes.
    const size_t rowBytes = rows.size() / o.height;
    // Returns 7 for Adam7 and 1 otherwise. Every pass is fed all full rows, and libpng keeps the
    // pixels that belong to that pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < o.height; ++y)
            png_write_row(png, rows.data() + y * rowBytes);
    }
    png_write_end(png, endInfo);
    // png_destroy_write_struct is handed only info, so endInfo has to be freed on its own first.
    png_destroy_info_struct(png, &endInfo);
    png_destroy_write_struct(&png, &info);
    return true;
}

Bytes WritePng(const WriteOptions& o)
{
    Bytes out;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // On failure the test continues with whatever bytes were written.
    EXPECT_TRUE(WritePngInto(&out, o, PixelRows(o))) << "libpng could not write the test file";
    return out;
}

// ----- files put together by hand ---------------------------------------------------------------

void PutBigEndian32(Bytes& out, uint32_t value)
{
    // Writes the most significant byte first, as PNG stores every length and CRC.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Builds a chunk as length, type, data, CRC. The CRC covers the type and the data but not the
// length, hence the offset of 4.
Bytes Chunk(const char* type, const Bytes& data)
{
    Bytes chunk;
    PutBigEndian32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutBigEndian32(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    return chunk;
}

// The 13 IHDR bytes are width, height, bit depth, colour type, then compression, filter and
// interlace, all 0. In the tests colour type 2 is RGB and 6 is RGBA.
Bytes Ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType)
{
    Bytes data;
    PutBigEndian32(data, width);
    PutBigEndian32(data, height);
    data.insert(data.end(), {bitDepth, colourType, 0, 0, 0});
    return Chunk("IHDR", data);
}

// compress2 at level 9 writes a full zlib stream with header and Adler-32. The buffer starts at
// compressBound and is then trimmed to the length actually written.
Bytes Zlib(const Bytes& raw)
{
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(length);
    compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(length);
    return out;
}

// Puts the PNG signature in front and then the chunks exactly in the given order, with no checks.
// This lets the tests build misordered or broken files.
Bytes PngOf(const std::vector<Bytes>& chunks)
{
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Bytes& chunk : chunks)
        file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

// Where each chunk of a file starts, and its length and name.
struct ChunkAt {
    // Offset of the chunk's length field from the start of the file, which is where SetLength and
    // RecomputeCrc write.
    size_t offset;
    uint32_t length;
    std::string name;
};

// Each chunk takes 12 bytes plus its data (length, type, CRC). An IHDR at offset 8 with length 13
// puts the next chunk at 8+25 = 33. The walk stops once fewer than 12 bytes remain, and a cut
// chunk is still listed with the length it claims.
std::vector<ChunkAt> ChunksOf(const Bytes& file)
{
    std::vector<ChunkAt> chunks;
    for (size_t at = kSignatureLength; at + 12 <= file.size();) {
        const uint32_t length = BigEndian32(&file[at]);
        chunks.push_back({at, length, std::string(file.begin() + at + 4, file.begin() + at + 8)});
        at += 12 + size_t{length};
    }
    return chunks;
}

// Returns the first chunk with that name, or the last one when last is set. It throws when there
// is none, which gtest reports as a test failure. The result points into chunks, so that vector
// must outlive it.
const ChunkAt& Find(const std::vector<ChunkAt>& chunks, const std::string& name, bool last = false)
{
    const ChunkAt* found = nullptr;
    for (const ChunkAt& chunk : chunks) {
        if (chunk.name == name && (found == nullptr || last))
            found = &chunk;
    }
    if (found == nullptr)
        throw std::runtime_error("no " + name + " chunk");
    return *found;
}

// Only the length field changes. The CRC does not cover the length, so the chunk's stored CRC
// stays valid.
void SetLength(Bytes& file, const ChunkAt& chunk, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        file[chunk.offset + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
}

// Uses the length held in chunk. After a chunk has been lengthened, the caller must pass a ChunkAt
// carrying the new length, as the extra-bytes case does.
void RecomputeCrc(Bytes& file, const ChunkAt& chunk)
{
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &file[chunk.offset + 4], chunk.length + 4));
    for (int i = 0; i < 4; ++i)
        file[chunk.offset + 8 + chunk.length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Keeps the first length bytes. length must not exceed the file's size.
Bytes Cut(const Bytes& file, size_t length)
{
    return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
}

// ----- decoding both ways -----------------------------------------------------------------------

using pngoutcome::DecodeWith;
using pngoutcome::GiveCallerFields;
using pngoutcome::Outcome;

// Runs the full fast decoder and libpng's decoder over the same bytes and requires matching
// outcomes, failure included. The sizes are compared before the blocks so that a size mismatch
// shows both numbers, since the block comparison prints only a message.
void ExpectSameAsLibpng(const Bytes& file)
{
    const Outcome fast = DecodeWith(DecodePng, file);
    const Outcome libpng = DecodeWith(DecodePngWithLibpng, file);
    EXPECT_EQ(fast.decoded, libpng.decoded);
    EXPECT_EQ(fast.error, libpng.error);
    EXPECT_EQ(fast.block.size(), libpng.block.size());
    EXPECT_TRUE(fast.block == libpng.block) << "the pixel blocks differ";
    EXPECT_EQ(fast.transparentIndex, libpng.transparentIndex);
    EXPECT_EQ(fast.transparentColour, libpng.transparentColour);
    EXPECT_EQ(fast.offsetX, libpng.offsetX);
    EXPECT_EQ(fast.offsetY, libpng.offsetY);
    EXPECT_EQ(fast.formatType, libpng.formatType);
}

// Runs the fast road alone from just past the signature.
PngFastPathResult FastRoad(CRaster& image, CMemoryStream& stream)
{
    // DecodeOrdinaryPng is called from just past the signature. GiveCallerFields first fills the
    // image with known values, which ExpectDeclined later checks are still there.
    stream.Seek(kSignatureLength, SEEK_SET);
    GiveCallerFields(image);
    return DecodeOrdinaryPng(stream, image);
}

void ExpectTaken(const Bytes& file)
{
    CMemoryStream stream(file);
    CRaster image(kFormatPng);
    // ASSERT returns from this helper only. The calling test still goes on to compare against
    // libpng.
    ASSERT_EQ(FastRoad(image, stream), PngFastPathResult::Decoded) << "the fast road declined";
    EXPECT_TRUE(image.HasPixels());
}

// A refusal must rewind the stream to just past the signature and leave the image exactly as
// GiveCallerFields set it: no pixels, the earlier error, index 7, colour {1,2,3,4}, offsets 3 and
// 5. This lets libpng start over cleanly.
void ExpectDeclined(const Bytes& file)
{
    CMemoryStream stream(file);
    CRaster image(kFormatPng);
    ASSERT_EQ(FastRoad(image, stream), PngFastPathResult::NotTaken) << "the fast road took the file";
    EXPECT_EQ(stream.Tell(), static_cast<int64_t>(kSignatureLength));
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(image.lastError, "an earlier failure");
    EXPECT_EQ(image.transparentIndex, 7);
    EXPECT_EQ(image.transparentColour, (RGBQuad{1, 2, 3, 4}));
    EXPECT_EQ(image.offsetX, 3);
    EXPECT_EQ(image.offsetY, 5);
    EXPECT_EQ(image.formatType, kFormatPng);
}

// ----- files the fast road takes ----------------------------------------------------------------

TEST(PngFastPath, EveryFilterAndWidthGivesLibpngsPixels)
{
    // Each single filter is forced across every row; "all" lets libpng mix filters row by row.
    const struct {
        const char* name;
        int mask;
    } filters[] = {
        {"None", PNG_FILTER_NONE}, {"Sub", PNG_FILTER_SUB},     {"Up", PNG_FILTER_UP},
        {"Avg", PNG_FILTER_AVG},   {"Paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS},
    };
    for (int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        for (const auto& filter : filters) {
            // Width 1 makes every row a single pixel, so Sub, Average and Paeth have no left
            // neighbour past the first pixel.
            for (uint32_t width : {1u, 2u, 3u, 7u, 64u, 301u}) {  // 64: rows without padding
                SCOPED_TRACE(std::string(colourType == PNG_COLOR_TYPE_RGB ? "RGB" : "RGBA") + ", filter "
                             + filter.name + ", width " + std::to_string(width));
                WriteOptions o;
                o.width = width;
                o.height = 9;
                o.colourType = colourType;
                o.filters = filter.mask;
                const Bytes file = WritePng(o);
                ExpectTaken(file);
                ExpectSameAsLibpng(file);
            }
        }
    }
}

TEST(PngFastPath, ChunkLayoutsOfOrdinaryFilesGiveLibpngsImage)
{
    struct Case {
        const char* name;
        WriteOptions options;
    };
    // The 61x23 start gives enough data that small idatSize values split it over several IDAT
    // chunks.
    auto with = [](auto change) {
        WriteOptions o;
        o.width = 61;
        o.height = 23;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"IDAT in chunks of 50 bytes", with([](WriteOptions& o) { o.idatSize = 50; })},
        {"RGBA in chunks of 7 bytes", with([](WriteOptions& o) { o.idatSize = 7; o.colourType = PNG_COLOR_TYPE_RGB_ALPHA; })},
        {"stored, not compressed", with([](WriteOptions& o) { o.level = 0; })},
        {"fastest compression", with([](WriteOptions& o) { o.level = 1; })},
        {"pHYs in metres", with([](WriteOptions& o) { o.phys = true; o.physX = 2835; o.physY = 3779; })},
        {"pHYs beyond INT32_MAX",
         with([](WriteOptions& o) { o.phys = true; o.physX = 0xFFFFFFFF; o.physY = 0x80000000; })},
        {"pHYs as an aspect ratio only",
         with([](WriteOptions& o) { o.phys = true; o.physX = 2; o.physY = 1; o.physUnit = PNG_RESOLUTION_UNKNOWN; })},
        {"text before the data", with([](WriteOptions& o) { o.textBefore = true; })},
        {"text after the data", with([](WriteOptions& o) { o.textAfter = true; })},
        {"PLTE in an RGB file", with([](WriteOptions& o) { o.palette = true; })},
        {"all of them", with([](WriteOptions& o) {
             o.idatSize = 100; o.phys = true; o.physX = 100; o.physY = 200;
             o.textBefore = o.textAfter = o.palette = true;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = WritePng(c.options);
        ExpectTaken(file);
        ExpectSameAsLibpng(file);
    }

    // The fields themselves, so that a mistake made on both roads shows too.
    const WriteOptions& largeResolution = cases[5].options;
    // Guards that index 5 is still the pHYs case with values beyond INT32_MAX if the list above is
    // reordered.
    ASSERT_EQ(largeResolution.physX, 0xFFFFFFFFu);
    CMemoryStream stream(WritePng(largeResolution));
    CRaster image(kFormatPng);
    GiveCallerFields(image);
    ASSERT_TRUE(DecodePng(stream, image));
    // Both 0xFFFFFFFF and 0x80000000 exceed INT32_MAX, and both must be clamped to INT32_MAX in
    // the header.
    EXPECT_EQ(image.Header().xPelsPerMeter, INT32_MAX);
    EXPECT_EQ(image.Header().yPelsPerMeter, INT32_MAX);
    // A successful decode replaced the caller's index 7 and offset 3, but left lastError as
    // GiveCallerFields set it.
    EXPECT_EQ(image.transparentIndex, -1);
    EXPECT_EQ(image.offsetX, 0);
    EXPECT_EQ(image.lastError, "an earlier failure");
}

// Rows in BGR, alpha dropped, the stored colour kept, and the padding left as Create made it.
TEST(PngFastPath, RowsArePaddedBgrFromTheTop)
{
    // Each row is filter byte 0 followed by two RGBA pixels: row 0 holds (1,2,3,4) and (5,6,7,8),
    // row 1 holds (9..12) and (13..16). The alphas 4, 8, 12 and 16 must not appear in the output.
    const Bytes raw = {0, 1, 2, 3, 4, 5, 6, 7, 8, /* next row */ 0, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes file = PngOf({Ihdr(2, 2, 8, 6), Chunk("IDAT", Zlib(raw)), Chunk("IEND", {})});
    CMemoryStream stream(file);
    CRaster image(kFormatPng);
    ASSERT_EQ(FastRoad(image, stream), PngFastPathResult::Decoded);
    ASSERT_EQ(image.BitsPerPixel(), 24);
    // Two BGR pixels take 6 bytes, which are rounded up to a multiple of 4, giving 8, with the two
    // extra bytes left 0.
    ASSERT_EQ(image.RowStride(), 8u);
    EXPECT_EQ(Bytes(image.RowFromTop(0), image.RowFromTop(0) + 8), (Bytes{3, 2, 1, 7, 6, 5, 0, 0}));
    EXPECT_EQ(Bytes(image.RowFromTop(1), image.RowFromTop(1) + 8), (Bytes{11, 10, 9, 15, 14, 13, 0, 0}));
}

TEST(PngFastPath, VectorUnfilterEqualsThePlainOne)
{
    // A fixed seed makes every run test the same random bytes.
    std::mt19937 random(7);
    for (unsigned bpp : {3u, 4u}) {
        for (unsigned filter = 0; filter <= 4; ++filter) {
            for (size_t width : {1u, 2u, 5u, 6u, 17u, 64u}) {
                for (bool top : {true, false}) {
                    SCOPED_TRACE("bpp " + std::to_string(bpp) + ", filter " + std::to_string(filter) + ", width "
                                 + std::to_string(width) + (top ? ", top row" : ""));
                    const size_t length = width * bpp;
                    // Rows carry four bytes beyond their pixels. Both versions run on their own
                    // copy of the same bytes, so whatever either leaves anywhere in the row, spare
                    // bytes included, is compared.
                    Bytes prior(length + 4);
                    Bytes row(length + 4);
                    for (uint8_t& b : prior)
                        b = static_cast<uint8_t>(random());
                    for (uint8_t& b : row)
                        b = static_cast<uint8_t>(random());
                    Bytes plain = row;
                    // The raster row sits between bytes that must stay as they are.
                    Bytes bgr(width * 3 + 8, 0xEE);
                    Bytes plainBgr = bgr;
                    // A null prior stands for the first row of an image. The output starts 4 bytes
                    // in, with 0xEE on both sides in both buffers, so any byte either version
                    // writes outside the width*3 raster bytes shows up in the comparison.
                    pngfast::UnfilterRow(filter, row.data(), top ? nullptr : prior.data(), width, bpp, bgr.data() + 4);
                    pngfast::UnfilterRowPlain(filter, plain.data(), top ? nullptr : prior.data(), width, bpp,
                                              plainBgr.data() + 4);
                    EXPECT_EQ(row, plain);
                    EXPECT_EQ(bgr, plainBgr);
                }
            }
        }
    }
}

TEST(PngFastPath, TwoAverageRowsAtOnceEqualThePlainOnes)
{
    std::mt19937 random(9);
    for (unsigned bpp : {3u, 4u}) {
        for (size_t width : {1u, 2u, 3u, 7u, 64u}) {
            for (bool top : {true, false}) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + ", width " + std::to_string(width) + (top ? ", top row" : ""));
                const size_t length = width * bpp;
                // The two rows lie one after the other, as inflated, with the second's filter
                // byte between them and four spare bytes after.
                Bytes prior(length + 4);
                Bytes rows(2 * length + 1 + 4);
                for (uint8_t& b : prior)
                    b = static_cast<uint8_t>(random());
                for (uint8_t& b : rows)
                    b = static_cast<uint8_t>(random());
                // Sets the second row's filter byte to 3, Average, so that UnfilterAverageRows
                // gets two Average rows in a row.
                rows[length] = 3;
                Bytes plain = rows;
                Bytes bgr(2 * (width * 3 + 8), 0xEE);
                Bytes plainBgr = bgr;
                // The first raster row sits at offset 4, followed by 8 guard bytes, then the
                // second row. Width 2 gives a 28-byte buffer with rows at 4–9 and 18–23, and 0xEE
                // elsewhere.
                uint8_t* const secondBgr = bgr.data() + width * 3 + 12;
                pngfast::UnfilterAverageRows(rows.data(), top ? nullptr : prior.data(), rows.data() + length + 1, width, bpp,
                                             bgr.data() + 4, secondBgr);
                pngfast::UnfilterRowPlain(3, plain.data(), top ? nullptr : prior.data(), width, bpp, plainBgr.data() + 4);
                // The plain reference takes the first row as its prior, as the first plain call
                // left it, just as the second inflated row depends on the first once it has been
                // unfiltered.
                pngfast::UnfilterRowPlain(3, plain.data() + length + 1, plain.data(), width, bpp,
                                          plainBgr.data() + width * 3 + 12);
                EXPECT_EQ(rows, plain);
                EXPECT_EQ(bgr, plainBgr);
            }
        }
    }
}

// ----- files the fast road leaves to libpng ---------------------------------------------------

TEST(PngFastPath, OtherFilesGoToLibpngUntouched)
{
    // The small IDAT size gives several IDAT chunks, and text before and after the data gives two
    // tEXt chunks for the CRC cases. The ASSERT below confirms the split.
    WriteOptions base;
    base.width = 13;
    base.height = 11;
    base.idatSize = 64;
    base.textBefore = true;
    base.textAfter = true;
    const Bytes good = WritePng(base);
    const std::vector<ChunkAt> chunks = ChunksOf(good);
    const ChunkAt& firstIdat = Find(chunks, "IDAT");
    const ChunkAt& lastIdat = Find(chunks, "IDAT", true);
    const ChunkAt& iend = Find(chunks, "IEND");
    ASSERT_NE(firstIdat.offset, lastIdat.offset) << "the file needs several IDAT chunks";

    auto flipped = [&](size_t at) {
        Bytes file = good;
        file[at] ^= 0x01;
        return file;
    };
    // A chunk's CRC field starts 8 bytes past its offset plus its data length.
    auto crcFlipped = [&](const ChunkAt& chunk) { return flipped(chunk.offset + 8 + chunk.length); };
    // A byte of the last IDAT's data changed and its CRC made right again.
    auto idatByteChanged = [&](size_t fromEnd, uint8_t change) {
        Bytes file = good;
        file[lastIdat.offset + 8 + lastIdat.length - fromEnd] ^= change;
        RecomputeCrc(file, lastIdat);
        return file;
    };
    auto withOptions = [&](auto change) {
        WriteOptions o = base;
        change(o);
        return WritePng(o);
    };
    // Each axis is 0x0B13 = 2835 pixels per unit, and the unit byte 1 is the metre. Nine bytes
    // make a well-formed pHYs.
    const Bytes phys = Chunk("pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1});
    // Filter byte 0 and one RGB pixel (1,2,3): exactly the data of a 1x1 RGB image.
    const Bytes oneRowRaw = {0, 1, 2, 3};
    // Builds a 1x1 RGB file with the given chunks before and after its single IDAT, so each case
    // changes only the chunk it is about.
    auto oneRowWith = [&](const std::vector<Bytes>& before, const Bytes& raw, const std::vector<Bytes>& after) {
        std::vector<Bytes> all = {Ihdr(1, 1, 8, 2)};
        all.insert(all.end(), before.begin(), before.end());
        all.push_back(Chunk("IDAT", Zlib(raw)));
        all.insert(all.end(), after.begin(), after.end());
        all.push_back(Chunk("IEND", {}));
        return PngOf(all);
    };
    Bytes longerIdat = good;  // the last IDAT claims more bytes than the file has
    // The length field is not part of the CRC, so the CRC stays right while the chunk now reaches
    // 200 bytes past the end of the file.
    SetLength(longerIdat, lastIdat, lastIdat.length + 200);
    Bytes extraAfterStream = good;  // two bytes more in the last IDAT, behind the zlib stream
    {
        // Two bytes go in after the zlib stream's end, and the length and CRC are rewritten so the
        // chunk itself is well formed and only the trailing bytes are wrong.
        extraAfterStream.insert(extraAfterStream.begin() + static_cast<ptrdiff_t>(lastIdat.offset + 8 + lastIdat.length),
                                {0xAB, 0xCD});
        const ChunkAt longer{lastIdat.offset, lastIdat.length + 2, "IDAT"};
        SetLength(extraAfterStream, longer, longer.length);
        RecomputeCrc(extraAfterStream, longer);
    }
    // The zlib stream split over two IDAT chunks with a text chunk between them.
    const Bytes split = [&] {
        // Filter byte 0 and 40 RGB pixels of value 9. The first IDAT takes the stream's first 4
        // bytes and the second takes the rest, with a tEXt keyed "a" between them.
        Bytes raw(1 + 3 * 40, 9);
        raw[0] = 0;
        const Bytes stream = Zlib(raw);
        const Bytes head(stream.begin(), stream.begin() + 4);
        const Bytes tail(stream.begin() + 4, stream.end());
        return PngOf({Ihdr(40, 1, 8, 2), Chunk("IDAT", head), Chunk("tEXt", {'a', 0, 'b'}), Chunk("IDAT", tail),
                      Chunk("IEND", {})});
    }();

    struct Case {
        const char* name;
        Bytes file;
    };
    // Cutting at 12 leaves the signature plus the first four bytes of IHDR's length; 33 ends just
    // after IHDR. "no IEND" and "cut before IEND" build the same bytes. pHYs must be 9 bytes, PLTE
    // a non-empty multiple of three, and IEND empty, so the short, empty and extra-byte variants
    // break exactly one of those rules. Colour type 2 in every hand-built IHDR keeps each file RGB
    // unless a case says otherwise.
    const Case cases[] = {
        {"IHDR CRC wrong", crcFlipped(Find(chunks, "IHDR"))},
        {"first IDAT CRC wrong", crcFlipped(firstIdat)},
        {"last IDAT CRC wrong", crcFlipped(lastIdat)},
        {"text CRC wrong before the data", crcFlipped(Find(chunks, "tEXt"))},
        {"text CRC wrong after the data", crcFlipped(Find(chunks, "tEXt", true))},
        {"IEND CRC wrong", crcFlipped(iend)},
        {"cut in the signature's chunk", Cut(good, 12)},
        {"cut after IHDR", Cut(good, 33)},
        {"cut inside an IDAT", Cut(good, firstIdat.offset + 20)},
        {"cut inside the last IDAT", Cut(good, lastIdat.offset + 10)},
        {"cut before IEND", Cut(good, iend.offset)},
        {"cut inside IEND", Cut(good, good.size() - 2)},
        {"IDAT longer than the file", longerIdat},
        {"Adler-32 wrong", idatByteChanged(1, 0x01)},
        {"a data byte wrong", idatByteChanged(9, 0x10)},
        {"bytes after the zlib stream", extraAfterStream},
        {"filter type 5", oneRowWith({}, {5, 1, 2, 3}, {})},
        {"rows too few", PngOf({Ihdr(1, 2, 8, 2), Chunk("IDAT", Zlib(oneRowRaw)), Chunk("IEND", {})})},
        {"rows too many", oneRowWith({}, {0, 1, 2, 3, 0, 4, 5, 6}, {})},
        {"not zlib at all", oneRowWith({}, {}, {})},
        {"interlaced", withOptions([](WriteOptions& o) { o.interlace = PNG_INTERLACE_ADAM7; })},
        {"16-bit RGB", withOptions([](WriteOptions& o) { o.bitDepth = 16; })},
        {"16-bit RGBA", withOptions([](WriteOptions& o) { o.bitDepth = 16; o.colourType = PNG_COLOR_TYPE_RGB_ALPHA; })},
        {"grey", withOptions([](WriteOptions& o) { o.colourType = PNG_COLOR_TYPE_GRAY; })},
        {"grey and alpha", withOptions([](WriteOptions& o) { o.colourType = PNG_COLOR_TYPE_GRAY_ALPHA; })},
        {"palette", withOptions([](WriteOptions& o) { o.colourType = PNG_COLOR_TYPE_PALETTE; })},
        {"tRNS", withOptions([](WriteOptions& o) { o.trns = true; })},
        {"a window smaller than the rows",
         withOptions([](WriteOptions& o) { o.windowBits = 9; o.width = 61; o.height = 23; })},
        {"no IEND", Cut(good, iend.offset)},
        {"IDAT chunks apart", split},
        {"pHYs after the data", oneRowWith({}, oneRowRaw, {phys})},
        {"two pHYs", oneRowWith({phys, phys}, oneRowRaw, {})},
        {"pHYs of 8 bytes", oneRowWith({Chunk("pHYs", {0, 0, 0, 1, 0, 0, 0, 1})}, oneRowRaw, {})},
        {"second IHDR", oneRowWith({Ihdr(1, 1, 8, 2)}, oneRowRaw, {})},
        {"unknown critical chunk", oneRowWith({Chunk("ZZZZ", {})}, oneRowRaw, {})},
        {"chunk name not letters", oneRowWith({Chunk("a1cd", {})}, oneRowRaw, {})},
        {"empty PLTE", oneRowWith({Chunk("PLTE", {})}, oneRowRaw, {})},
        {"PLTE of 4 bytes", oneRowWith({Chunk("PLTE", {1, 2, 3, 4})}, oneRowRaw, {})},
        {"two PLTEs", oneRowWith({Chunk("PLTE", {1, 2, 3}), Chunk("PLTE", {1, 2, 3})}, oneRowRaw, {})},
        {"PLTE after the data", oneRowWith({}, oneRowRaw, {Chunk("PLTE", {1, 2, 3})})},
        {"IEND with data", PngOf({Ihdr(1, 1, 8, 2), Chunk("IDAT", Zlib(oneRowRaw)), Chunk("IEND", {0})})},
        {"IEND before IDAT", PngOf({Ihdr(1, 1, 8, 2), Chunk("IEND", {}), Chunk("IDAT", Zlib(oneRowRaw))})},
        {"width 0", PngOf({Ihdr(0, 1, 8, 2), Chunk("IDAT", Zlib(oneRowRaw)), Chunk("IEND", {})})},
        {"width past libpng's limit", PngOf({Ihdr(kPngMaxDimension + 1, 1, 8, 2), Chunk("IDAT", Zlib(oneRowRaw)), Chunk("IEND", {})})},
        {"past the raster limit", PngOf({Ihdr(20000, 20000, 8, 2), Chunk("IDAT", Zlib(oneRowRaw)), Chunk("IEND", {})})},
    };
    // For each case the fast road must refuse and leave everything untouched, and the full decoder
    // must then agree with libpng on the same bytes, error message included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDeclined(c.file);
        ExpectSameAsLibpng(c.file);
    }
}

}  // namespace
