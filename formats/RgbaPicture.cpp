/*
 * Scans every fourth byte from index 3, stopping at the first non-opaque alpha.
 */
#include "formats/RgbaPicture.h"

bool RgbaPicture::HasTransparency() const
{
    for (size_t i = 3; i < pixels.size(); i += 4) {
        if (pixels[i] != 255)
            return true;
    }
    return false;
}
