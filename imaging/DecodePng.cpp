#include "imaging/Decoders.h"

// Placeholder until the decoder lands.
bool DecodePng(CByteStream&, CRaster& image)
{
    image.SetLastError("Png decoder not built yet");
    return false;
}
