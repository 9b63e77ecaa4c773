// Any bytes through Decode with type 0: every decoder in the fallback order gets its turn, each
// starting where the one before it was put back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "imaging/ByteStream.h"
#include "imaging/Raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A prefix that no decoder reads shows that each one starts at the stream's position.
    static const uint8_t kPrefix[] = {'x', 'y', 'z'};
    std::vector<uint8_t> bytes(kPrefix, kPrefix + sizeof kPrefix);
    bytes.insert(bytes.end(), data, data + size);
    CMemoryStream stream(std::move(bytes));
    stream.Seek(sizeof kPrefix, SEEK_SET);

    CRaster image;
    const bool accepted = image.Decode(stream, kFormatUnknown);
    fuzzcheck::CheckDecodeResult(image, accepted);
    if (!accepted) {
        fuzzcheck::Require(stream.Tell() == static_cast<int64_t>(sizeof kPrefix),
                           "a refused decode left the stream moved");
        fuzzcheck::Require(image.lastError == "Decode: Unknown or wrong format", "refusal without the fallback text");
    }
    return 0;
}
