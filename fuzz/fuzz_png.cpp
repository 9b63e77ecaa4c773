// One PNG file through Decode with its own type, into an image that still carries a caller's
// fields, as the build's loads do. Every chunk's CRC is recomputed first: libpng refuses a
// critical chunk whose CRC is wrong, and nearly every mutation would end there.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "imaging/ByteStream.h"
#include "imaging/Raster.h"

namespace {

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void FixChunkCrcs(std::vector<uint8_t>& bytes)
{
    size_t at = 8;  // past the signature
    while (at + 12 <= bytes.size()) {
        const uint32_t length = Be32(&bytes[at]);
        if (length > bytes.size() - at - 12)
            return;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &bytes[at + 4], 4 + length));
        uint8_t* field = &bytes[at + 8 + length];
        field[0] = static_cast<uint8_t>(crc >> 24);
        field[1] = static_cast<uint8_t>(crc >> 16);
        field[2] = static_cast<uint8_t>(crc >> 8);
        field[3] = static_cast<uint8_t>(crc);
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    FixChunkCrcs(bytes);
    CMemoryStream stream(std::move(bytes));
    CRaster image(kFormatPng);
    image.lastError = "an earlier failure";
    image.transparentIndex = 7;
    image.offsetX = 3;
    const bool accepted = image.Decode(stream, kFormatPng);
    fuzzcheck::CheckDecodeResult(image, accepted);
    if (!accepted)
        fuzzcheck::Require(stream.Tell() == 0, "a refused decode left the stream moved");
    return 0;
}
