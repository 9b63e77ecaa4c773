// DecodePng, which takes ordinary RGB and RGBA files through its own fast road, against the libpng
// road alone: both must give the same answer, error text, pixels (padding included) and fields.
// The zlib stream's Adler-32 and every chunk's CRC are made right first, so that mutations of
// the row data and the chunk layout get past the checksums, where nearly all would end.
//
// One difference is known and allowed: libdeflate inflates a few streams that zlib refuses
// (reserved length and distance codes, a distance code that was declared empty or with one
// symbol); for those the fast road gives the pixels and libpng an error.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "fuzz/PngDecodeOutcome.h"
#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"
#include "imaging/PngFastPath.h"
#include "imaging/Raster.h"

namespace {

constexpr size_t kSignatureLength = 8;
constexpr size_t kMostInflated = size_t{64} << 20;

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBe32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

struct Span {
    size_t offset;  // in the file
    size_t length;
};

// The data of the IDAT chunks in the order they come; the file is walked as far as whole chunks go.
std::vector<Span> IdatData(const std::vector<uint8_t>& bytes)
{
    std::vector<Span> spans;
    for (size_t at = kSignatureLength; at + 12 <= bytes.size();) {
        const uint32_t length = Be32(&bytes[at]);
        if (length > bytes.size() - at - 12)
            break;
        if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0)
            spans.push_back({at + 8, length});
        at += 12 + size_t{length};
    }
    return spans;
}

// Runs zlib over the IDAT data. Returns Z_STREAM_END, Z_DATA_ERROR or another zlib result;
// `checkAt` and `adler` tell where the stream's Adler-32 lies and what it should be, when zlib got
// as far as comparing it.
int Inflate(const std::vector<uint8_t>& bytes, const std::vector<Span>& spans, size_t& checkAt, uint32_t& adler)
{
    std::vector<uint8_t> stream;
    for (const Span& span : spans)
        stream.insert(stream.end(), bytes.begin() + span.offset, bytes.begin() + span.offset + span.length);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return Z_MEM_ERROR;
    std::vector<uint8_t> sink(1 << 16);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK && z.total_out < kMostInflated) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR)
            break;
    }
    const bool checkFailed = result == Z_DATA_ERROR && z.msg != nullptr && std::strcmp(z.msg, "incorrect data check") == 0;
    if (checkFailed || result == Z_STREAM_END) {
        checkAt = z.total_in - 4;
        adler = static_cast<uint32_t>(z.adler);
    }
    inflateEnd(&z);
    return checkFailed ? Z_STREAM_END : result;
}

void FixAdler32(std::vector<uint8_t>& bytes)
{
    const std::vector<Span> spans = IdatData(bytes);
    size_t checkAt = 0;
    uint32_t adler = 0;
    if (Inflate(bytes, spans, checkAt, adler) != Z_STREAM_END)
        return;
    uint8_t value[4];
    PutBe32(value, adler);
    // The four bytes may straddle IDAT chunks.
    size_t streamOffset = 0;
    for (const Span& span : spans) {
        for (size_t i = 0; i < 4; ++i) {
            if (checkAt + i >= streamOffset && checkAt + i < streamOffset + span.length)
                bytes[span.offset + (checkAt + i - streamOffset)] = value[i];
        }
        streamOffset += span.length;
    }
}

void FixChunkCrcs(std::vector<uint8_t>& bytes)
{
    for (size_t at = kSignatureLength; at + 12 <= bytes.size();) {
        const uint32_t length = Be32(&bytes[at]);
        if (length > bytes.size() - at - 12)
            return;
        PutBe32(&bytes[at + 8 + length], static_cast<uint32_t>(crc32(0, &bytes[at + 4], 4 + length)));
        at += 12 + size_t{length};
    }
}

using pngoutcome::GiveCallerFields;
using pngoutcome::Outcome;

Outcome DecodeWith(bool (*decode)(CByteStream&, CRaster&), const std::vector<uint8_t>& bytes)
{
    return pngoutcome::DecodeWith(decode, bytes, fuzzcheck::CheckDecodeResult);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    FixAdler32(bytes);
    FixChunkCrcs(bytes);

    if (bytes.size() >= kSignatureLength) {
        CMemoryStream stream(bytes);
        stream.Seek(kSignatureLength, SEEK_SET);
        CRaster image(kFormatPng);
        GiveCallerFields(image);
        if (DecodeOrdinaryPng(stream, image) == PngFastPathResult::NotTaken) {
            fuzzcheck::Require(stream.Tell() == static_cast<int64_t>(kSignatureLength),
                               "the fast road declined and left the stream moved");
            fuzzcheck::Require(!image.HasPixels() && image.lastError == "an earlier failure"
                                   && image.transparentIndex == 7 && image.offsetX == 3,
                               "the fast road declined and changed the image");
        }
    }

    const Outcome fast = DecodeWith(DecodePng, bytes);
    const Outcome libpng = DecodeWith(DecodePngWithLibpng, bytes);
    if (fast == libpng)
        return 0;
    size_t checkAt = 0;
    uint32_t adler = 0;
    if (fast.decoded && !libpng.decoded && Inflate(bytes, IdatData(bytes), checkAt, adler) == Z_DATA_ERROR)
        return 0;  // the known leniency of libdeflate
    fuzzcheck::Broken("DecodePng and the libpng road differ");
}
