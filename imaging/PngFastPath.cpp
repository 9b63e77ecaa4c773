#include "imaging/PngFastPath.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/ByteStream.h"
#include "imaging/Raster.h"
#include "imaging/Simd.h"

#if BRELVON_USE_X86_SIMD
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kLongestChunk = 0x7FFFFFFF;  // a length libpng reads at all
// One byte of deflate data yields at most 1032 bytes (a 258-byte match in two bits); a stream
// too short for the rows it must give fails anyway, and is declined before the rows are allocated.
constexpr size_t kMostInflatedPerByte = 1032;
// Slack after the filtered rows, so that the unfilter may load whole pixels of four bytes.
constexpr size_t kRowSlack = 16;

constexpr uint32_t ChunkName(const char (&name)[5])
{
    return (uint32_t{static_cast<uint8_t>(name[0])} << 24) | (uint32_t{static_cast<uint8_t>(name[1])} << 16)
           | (uint32_t{static_cast<uint8_t>(name[2])} << 8) | uint32_t{static_cast<uint8_t>(name[3])};
}
constexpr uint32_t kIhdr = ChunkName("IHDR");
constexpr uint32_t kPlte = ChunkName("PLTE");
constexpr uint32_t kIdat = ChunkName("IDAT");
constexpr uint32_t kIend = ChunkName("IEND");
constexpr uint32_t kTrns = ChunkName("tRNS");
constexpr uint32_t kPhys = ChunkName("pHYs");

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool IsLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct FreeDeleter {
    void operator()(uint8_t* block) const { std::free(block); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One per thread, since frames are decoded on several workers at once; it holds only tables.
libdeflate_decompressor* ThreadDecompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

// ----- reading the chunks -----------------------------------------------------------------------

class ChunkReader {
public:
    ChunkReader(CByteStream& stream, int64_t end) : stream(stream), end(end) {}

    // The next chunk's length and name; false when they cannot be read, or describe a chunk that
    // libpng would refuse or that runs past the end of the stream.
    bool Header(uint32_t& length, uint32_t& name)
    {
        uint8_t header[8];
        if (!Read(header, sizeof header))
            return false;
        length = BigEndian32(header);
        name = BigEndian32(header + 4);
        for (int i = 4; i < 8; ++i) {
            if (!IsLetter(header[i]))
                return false;
        }
        if (length > kLongestChunk)
            return false;
        const int64_t position = stream.Tell();
        if (position < 0 || end - position < int64_t{length} + 4)
            return false;
        crc = libdeflate_crc32(0, header + 4, 4);
        return true;
    }

    // Reads `length` bytes of the chunk's data into `data`, adding them to its CRC.
    bool Data(uint8_t* data, size_t length)
    {
        if (!Read(data, length))
            return false;
        crc = libdeflate_crc32(crc, data, length);
        return true;
    }

    // Reads the stored CRC; true when it matches the data read.
    bool CrcMatches()
    {
        uint8_t stored[4];
        return Read(stored, sizeof stored) && BigEndian32(stored) == crc;
    }

private:
    bool Read(uint8_t* data, size_t length) { return length == 0 || stream.Read(data, 1, length) == length; }

    CByteStream& stream;
    int64_t end;
    uint32_t crc = 0;
};

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned bytesPerPixel = 0;
};

// The IHDR values the fast road decodes; everything else, including what libpng would refuse, is
// the libpng road's.
bool ReadHeader(ChunkReader& reader, Header& header)
{
    uint32_t length = 0;
    uint32_t name = 0;
    uint8_t data[13];
    if (!reader.Header(length, name) || name != kIhdr || length != sizeof data || !reader.Data(data, sizeof data)
        || !reader.CrcMatches())
        return false;
    header.width = BigEndian32(data);
    header.height = BigEndian32(data + 4);
    const uint8_t bitDepth = data[8];
    const uint8_t colourType = data[9];
    if (header.width == 0 || header.height == 0 || header.width > kPngMaxDimension
        || header.height > kPngMaxDimension)
        return false;
    if (bitDepth != 8 || (colourType != 2 && colourType != 6))
        return false;
    if (data[10] != 0 || data[11] != 0 || data[12] != 0)  // compression, filter method, interlace
        return false;
    header.bytesPerPixel = colourType == 6 ? 4 : 3;
    return true;
}

// libpng's bound on one IDAT chunk: past it libpng speaks up, so such a file is its to judge.
uint64_t IdatLimit(const Header& header)
{
    const uint64_t rowFactor = uint64_t{header.width} * header.bytesPerPixel + 1;
    uint64_t limit = uint64_t{header.height} * rowFactor;
    limit += 6 + 5 * (limit / std::min<uint64_t>(rowFactor, 32566) + 1);
    limit = std::min<uint64_t>(limit, kLongestChunk);
    return std::max<uint64_t>(limit, kPngChunkMallocMax);
}

// What the chunks after IHDR gave: the length of the zlib stream gathered from the IDAT chunks,
// and the resolution, if any.
struct Chunks {
    size_t compressedLength = 0;
    bool hasPhys = false;
    uint32_t xPerUnit = 0;
    uint32_t yPerUnit = 0;
    uint8_t unit = 0;
};

// Reads every chunk up to IEND, checking each CRC. The IDAT data go to `buffer`, which has room
// for the rest of the stream; other chunks pass through its free end.
bool ReadChunks(ChunkReader& reader, const Header& header, uint8_t* const buffer, Chunks& chunks)
{
    const uint64_t idatLimit = IdatLimit(header);
    bool hasPalette = false;
    bool inIdat = false;
    bool afterIdat = false;
    for (;;) {
        uint32_t length = 0;
        uint32_t name = 0;
        if (!reader.Header(length, name))
            return false;
        const bool critical = (name & 0x20000000) == 0;
        if (name == kIdat) {
            if (afterIdat || length > idatLimit)
                return false;
            inIdat = true;
            if (!reader.Data(buffer + chunks.compressedLength, length) || !reader.CrcMatches())
                return false;
            chunks.compressedLength += length;
            continue;
        }
        if (inIdat) {
            inIdat = false;
            afterIdat = true;
        }
        if (name == kIend)
            return afterIdat && length == 0 && reader.CrcMatches();
        if (name == kPlte) {
            // In an RGB file libpng reads PLTE and leaves the pixels alone; an empty, ragged or
            // second one, or one after the data, makes it complain.
            if (afterIdat || hasPalette || length == 0 || length > 768 || length % 3 != 0)
                return false;
            hasPalette = true;
        } else if (name == kPhys) {
            if (afterIdat || chunks.hasPhys || length != 9)
                return false;
        } else if (critical || name == kTrns || length > kPngChunkMallocMax) {
            return false;
        }
        uint8_t* const data = buffer + chunks.compressedLength;
        if (!reader.Data(data, length) || !reader.CrcMatches())
            return false;
        if (name == kPhys) {
            chunks.hasPhys = true;
            chunks.xPerUnit = BigEndian32(data);
            chunks.yPerUnit = BigEndian32(data + 4);
            chunks.unit = data[8];
        }
    }
}

// ----- undoing the row filters ------------------------------------------------------------------

uint8_t PaethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// RGB or RGBA to the raster's BGR; alpha is dropped. `source` may be read a byte past its end.
template <unsigned Bpp>
void StoreBgr(const uint8_t* source, uint8_t* target, size_t width)
{
    size_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A pixel read as a little-endian word is R | G << 8 | B << 16 (| A << 24): reversed and
    // shifted, it is B | G << 8 | R << 16. Each is written as four bytes, the fourth overwritten by
    // the next pixel; the last pixel of a row goes as three, for the row's padding or the next
    // row follows it.
    for (; x + 1 < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, source, sizeof pixel);
        pixel = __builtin_bswap32(pixel) >> 8;
        std::memcpy(target, &pixel, sizeof pixel);
        source += Bpp;
        target += 3;
    }
#endif
    for (; x < width; ++x) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
        source += Bpp;
        target += 3;
    }
}

#if BRELVON_USE_X86_SIMD

// One pixel in the low lanes; for three bytes the fourth lane carries the next pixel's first
// byte along, which no lane of the pixel depends on and which is never stored.
__m128i LoadPixel(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}

template <unsigned Bpp>
void StorePixel(uint8_t* p, __m128i pixel)
{
    const int32_t bytes = _mm_cvtsi128_si32(pixel);
    std::memcpy(p, &bytes, Bpp);
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

__m128i Abs16(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Sub, Average and Paeth: each pixel depends on the one to its left, so the row is walked a pixel
// at a time with all its bytes side by side in one register. (Writing the BGR pixel from the
// same register turned out slower than the separate pass: the loop is then bound by its stores.)
template <unsigned Bpp>
void SubRow(uint8_t* row, size_t width)
{
    __m128i a = _mm_setzero_si128();
    for (size_t x = 0; x < width; ++x, row += Bpp) {
        a = _mm_add_epi8(a, LoadPixel(row));
        StorePixel<Bpp>(row, a);
    }
}

template <unsigned Bpp, bool TopRow>
void AverageRow(uint8_t* row, const uint8_t* prior, size_t width)
{
    // pavgb rounds up; the filter rounds down, which differs exactly when the sum is odd.
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (size_t x = 0; x < width; ++x, row += Bpp) {
        const __m128i b = TopRow ? _mm_setzero_si128() : LoadPixel(prior + x * Bpp);
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(LoadPixel(row), mean);
        StorePixel<Bpp>(row, a);
    }
}

// Two Average rows at once, the second a pixel behind the first: its pixel above is the first
// row's last one, still in a register. The two chains of left neighbours do not wait for each
// other, and each alone is what bounds a row.
template <unsigned Bpp, bool TopRow>
void AverageRowPair(uint8_t* first, const uint8_t* prior, uint8_t* second, size_t width)
{
    const __m128i one = _mm_set1_epi8(1);
    const auto mean = [one](__m128i a, __m128i b) {
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    };
    __m128i firstLeft = _mm_add_epi8(LoadPixel(first), mean(_mm_setzero_si128(), TopRow ? _mm_setzero_si128() : LoadPixel(prior)));
    StorePixel<Bpp>(first, firstLeft);
    __m128i secondLeft = _mm_setzero_si128();
    for (size_t x = 1; x < width; ++x) {
        const __m128i b = TopRow ? _mm_setzero_si128() : LoadPixel(prior + x * Bpp);
        const __m128i pixel = _mm_add_epi8(LoadPixel(first + x * Bpp), mean(firstLeft, b));
        StorePixel<Bpp>(first + x * Bpp, pixel);
        uint8_t* const below = second + (x - 1) * Bpp;
        secondLeft = _mm_add_epi8(LoadPixel(below), mean(secondLeft, firstLeft));
        StorePixel<Bpp>(below, secondLeft);
        firstLeft = pixel;
    }
    uint8_t* const last = second + (width - 1) * Bpp;
    StorePixel<Bpp>(last, _mm_add_epi8(LoadPixel(last), mean(secondLeft, firstLeft)));
}

template <unsigned Bpp>
void PaethRow(uint8_t* row, const uint8_t* prior, size_t width)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;  // left and upper left, in 16-bit lanes
    __m128i c = zero;
    for (size_t x = 0; x < width; ++x, row += Bpp, prior += Bpp) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel(prior), zero);
        const __m128i towardsB = _mm_sub_epi16(b, c);  // p - a
        const __m128i towardsA = _mm_sub_epi16(a, c);  // p - b
        const __m128i pa = Abs16(towardsB);
        const __m128i pb = Abs16(towardsA);
        const __m128i pc = Abs16(_mm_add_epi16(towardsB, towardsA));
        const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i predictor =
            Select(_mm_cmpeq_epi16(pa, smallest), a, Select(_mm_cmpeq_epi16(pb, smallest), b, c));
        const __m128i pixel = _mm_add_epi8(LoadPixel(row), _mm_packus_epi16(predictor, predictor));
        StorePixel<Bpp>(row, pixel);
        a = _mm_unpacklo_epi8(pixel, zero);
        c = b;
    }
}

// Up depends only on the row above and goes sixteen bytes at a time.
void UpRow(uint8_t* row, const uint8_t* prior, size_t length)
{
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
    }
    for (; i < length; ++i)
        row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

template <unsigned Bpp>
void UnfilterRowFor(unsigned filter, uint8_t* row, const uint8_t* prior, size_t width, uint8_t* bgr)
{
    switch (filter) {
    case 1:
        SubRow<Bpp>(row, width);
        break;
    case 2:
        if (prior != nullptr)
            UpRow(row, prior, width * Bpp);
        break;
    case 3:
        if (prior != nullptr)
            AverageRow<Bpp, false>(row, prior, width);
        else
            AverageRow<Bpp, true>(row, prior, width);
        break;
    case 4:
        // Above the top row everything is zero, and Paeth then always predicts the left pixel.
        if (prior != nullptr)
            PaethRow<Bpp>(row, prior, width);
        else
            SubRow<Bpp>(row, width);
        break;
    default:
        break;
    }
    StoreBgr<Bpp>(row, bgr, width);
}

template <unsigned Bpp>
void UnfilterAverageRowsFor(uint8_t* first, const uint8_t* prior, uint8_t* second, size_t width, uint8_t* firstBgr,
                            uint8_t* secondBgr)
{
    if (prior != nullptr)
        AverageRowPair<Bpp, false>(first, prior, second, width);
    else
        AverageRowPair<Bpp, true>(first, prior, second, width);
    StoreBgr<Bpp>(first, firstBgr, width);
    StoreBgr<Bpp>(second, secondBgr, width);
}

#endif  // BRELVON_USE_X86_SIMD

// The inflated rows, each a filter byte and the filtered bytes, become the raster's rows. Two
// Average rows in a row (the filter most encoders choose for photographs) go together.
void UnfilterInto(uint8_t* rows, const Header& header, CRaster& image)
{
    const size_t stride = size_t{header.width} * header.bytesPerPixel + 1;
    const uint8_t* prior = nullptr;
    for (uint32_t y = 0; y < header.height;) {
        uint8_t* row = rows + y * stride;
        if (y + 1 < header.height && row[0] == 3 && row[stride] == 3) {
            pngfast::UnfilterAverageRows(row + 1, prior, row + stride + 1, header.width, header.bytesPerPixel,
                                         image.RowFromTop(static_cast<int>(y)), image.RowFromTop(static_cast<int>(y + 1)));
            prior = row + stride + 1;
            y += 2;
            continue;
        }
        pngfast::UnfilterRow(row[0], row + 1, prior, header.width, header.bytesPerPixel,
                             image.RowFromTop(static_cast<int>(y)));
        prior = row + 1;
        ++y;
    }
}

bool FilterTypesValid(const uint8_t* rows, const Header& header)
{
    const size_t stride = size_t{header.width} * header.bytesPerPixel + 1;
    for (uint32_t y = 0; y < header.height; ++y) {
        if (rows[y * stride] > 4)
            return false;
    }
    return true;
}

// The raster's own limit, checked here so that Create is only called when it will not refuse.
bool WithinRasterLimit(const Header& header)
{
    const double width = header.width;
    const double height = header.height;
    return width * height * 24 / 8.0 <= kRasterMaxMemory
           && static_cast<double>(CRaster::RowStrideFor(header.width, 24)) * height <= kRasterMaxMemory;
}

PngFastPathResult Decode(CByteStream& stream, CRaster& image, int64_t start, int64_t end)
{
    ChunkReader reader(stream, end);
    Header header;
    if (!ReadHeader(reader, header) || !WithinRasterLimit(header))
        return PngFastPathResult::NotTaken;

    const size_t rowBytes = size_t{header.width} * header.bytesPerPixel;
    const size_t rawLength = (rowBytes + 1) * header.height;
    const int64_t afterHeader = stream.Tell();
    if (afterHeader < start)
        return PngFastPathResult::NotTaken;
    if (static_cast<uint64_t>(end - afterHeader) > SIZE_MAX / 2)
        return PngFastPathResult::NotTaken;
    const auto bytesLeft = static_cast<size_t>(end - afterHeader);
    if (rawLength / kMostInflatedPerByte > bytesLeft)
        return PngFastPathResult::NotTaken;

    // One block: the inflated rows at the front, then the slack, then room for the rest of the
    // stream, where the zlib stream is gathered. One block rather than two also matters to glibc,
    // which keeps freed memory only below twice the largest block it has unmapped: with two, the
    // image and both buffers together went over that, their pages went back to the system after
    // every frame and were faulted in again, at the cost of a third of the time saved.
    Buffer block(static_cast<uint8_t*>(std::malloc(rawLength + kRowSlack + bytesLeft)));
    if (block == nullptr)
        return PngFastPathResult::NotTaken;
    uint8_t* const raw = block.get();
    uint8_t* const compressed = raw + rawLength + kRowSlack;
    std::memset(raw + rawLength, 0, kRowSlack);
    Chunks chunks;
    if (!ReadChunks(reader, header, compressed, chunks))
        return PngFastPathResult::NotTaken;
    const size_t compressedLength = chunks.compressedLength;
    if (compressedLength < 2 || rawLength / kMostInflatedPerByte > compressedLength)
        return PngFastPathResult::NotTaken;
    // libpng lets zlib keep only the window the stream header names; a distance past it, which a
    // whole-buffer inflate would follow, is an error there. Only a stream whose rows fit in its
    // window is safe with a smaller one (libpng writes such streams for small pictures).
    const unsigned windowBits = (compressed[0] >> 4) + 8;
    if (windowBits < 15 && rawLength > (size_t{1} << windowBits))
        return PngFastPathResult::NotTaken;

    libdeflate_decompressor* decompressor = ThreadDecompressor();
    if (decompressor == nullptr)
        return PngFastPathResult::NotTaken;
    size_t usedIn = 0;
    size_t producedOut = 0;
    if (libdeflate_zlib_decompress_ex(decompressor, compressed, compressedLength, raw, rawLength, &usedIn,
                                      &producedOut)
            != LIBDEFLATE_SUCCESS
        || usedIn != compressedLength || producedOut != rawLength)
        return PngFastPathResult::NotTaken;
    if (!FilterTypesValid(raw, header))
        return PngFastPathResult::NotTaken;

    // Create fails only for want of memory here; the libpng road then tries, and reports, again.
    std::string callersError = std::move(image.lastError);
    const bool created = image.Create(header.width, header.height, 24, image.formatType) != nullptr;
    image.lastError = std::move(callersError);
    if (!created)
        return PngFastPathResult::NotTaken;
    UnfilterInto(raw, header, image);

    // As the libpng road sets them for a true-colour file without tRNS.
    image.transparentIndex = -1;
    image.transparentColour = RGBQuad{};
    image.offsetX = 0;
    image.offsetY = 0;
    if (chunks.hasPhys && chunks.unit == 1)
        image.SetResolution(static_cast<int32_t>(std::min<uint32_t>(chunks.xPerUnit, INT32_MAX)),
                            static_cast<int32_t>(std::min<uint32_t>(chunks.yPerUnit, INT32_MAX)));
    return PngFastPathResult::Decoded;
}

}  // namespace

namespace pngfast {

void UnfilterRowPlain(unsigned filter, uint8_t* row, const uint8_t* prior, size_t width, unsigned bytesPerPixel,
                      uint8_t* bgr)
{
    const size_t bpp = bytesPerPixel;
    for (size_t i = 0; i < width * bpp; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = prior != nullptr ? prior[i] : 0;
        const int c = i >= bpp && prior != nullptr ? prior[i - bpp] : 0;
        int predictor = 0;
        switch (filter) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) >> 1; break;
        case 4: predictor = PaethPredictor(a, b, c); break;
        default: break;
        }
        row[i] = static_cast<uint8_t>(row[i] + predictor);
    }
    for (size_t x = 0; bgr != nullptr && x < width; ++x) {
        bgr[3 * x] = row[bpp * x + 2];
        bgr[3 * x + 1] = row[bpp * x + 1];
        bgr[3 * x + 2] = row[bpp * x];
    }
}

void UnfilterRow(unsigned filter, uint8_t* row, const uint8_t* prior, size_t width, unsigned bytesPerPixel,
                 uint8_t* bgr)
{
#if BRELVON_USE_X86_SIMD
    if (bytesPerPixel == 4)
        UnfilterRowFor<4>(filter, row, prior, width, bgr);
    else
        UnfilterRowFor<3>(filter, row, prior, width, bgr);
#else
    UnfilterRowPlain(filter, row, prior, width, bytesPerPixel, nullptr);
    if (bytesPerPixel == 4)
        StoreBgr<4>(row, bgr, width);
    else
        StoreBgr<3>(row, bgr, width);
#endif
}

void UnfilterAverageRows(uint8_t* first, const uint8_t* prior, uint8_t* second, size_t width, unsigned bytesPerPixel,
                         uint8_t* firstBgr, uint8_t* secondBgr)
{
#if BRELVON_USE_X86_SIMD
    if (width > 0) {
        if (bytesPerPixel == 4)
            UnfilterAverageRowsFor<4>(first, prior, second, width, firstBgr, secondBgr);
        else
            UnfilterAverageRowsFor<3>(first, prior, second, width, firstBgr, secondBgr);
        return;
    }
#endif
    UnfilterRow(3, first, prior, width, bytesPerPixel, firstBgr);
    UnfilterRow(3, second, first, width, bytesPerPixel, secondBgr);
}

}  // namespace pngfast

PngFastPathResult DecodeOrdinaryPng(CByteStream& stream, CRaster& image)
{
    const int64_t start = stream.Tell();
    const int64_t end = stream.Size();
    // Only a stream that can be put back is read from.
    if (start < 0 || end < start || !stream.Seek(start, SEEK_SET))
        return PngFastPathResult::NotTaken;
    const PngFastPathResult result = Decode(stream, image, start, end);
    if (result == PngFastPathResult::NotTaken)
        stream.Seek(start, SEEK_SET);
    return result;
}
