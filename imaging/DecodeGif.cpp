#include "imaging/Decoders.h"

// Placeholder until the decoder lands.
bool DecodeGif(CByteStream&, CRaster& image)
{
    image.SetLastError("Gif decoder not built yet");
    return false;
}
