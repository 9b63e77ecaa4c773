#include "imaging/Decoders.h"

// Placeholder until the decoder lands.
bool DecodeBmp(CByteStream&, CRaster& image)
{
    image.SetLastError("Bmp decoder not built yet");
    return false;
}
