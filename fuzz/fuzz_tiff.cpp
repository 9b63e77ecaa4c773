// One TIFF file through Decode with its own type, into an image that still carries a caller's
// fields, as the build's loads do.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzChecks.h"
#include "imaging/ByteStream.h"
#include "imaging/Raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemoryStream stream(data, size);
    CRaster image(kFormatTiff);
    image.lastError = "an earlier failure";
    image.transparentIndex = 7;
    image.offsetX = 3;
    const bool accepted = image.Decode(stream, kFormatTiff);
    fuzzcheck::CheckDecodeResult(image, accepted);
    if (!accepted)
        fuzzcheck::Require(stream.Tell() == 0, "a refused decode left the stream moved");
    return 0;
}
