#include "imaging/Decoders.h"

// Placeholder until the decoder lands.
bool DecodeJpeg(CByteStream&, CRaster& image)
{
    image.SetLastError("Jpeg decoder not built yet");
    return false;
}
