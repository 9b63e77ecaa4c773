#include "imaging/Decoders.h"

// Placeholder until the decoder lands.
bool DecodeTiff(CByteStream&, CRaster& image)
{
    image.SetLastError("Tiff decoder not built yet");
    return false;
}
