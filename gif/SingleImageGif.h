#pragma once

#include <string>

class CByteStream;
class CRaster;

// Saves one image as a GIF89a file holding one image and no loop block. A palette image keeps
// its own palette and depth. A 24-bit image of at most 256 distinct colours becomes an 8-bit
// image of exactly those colours, entered in the order in which they first appear when the
// storage rows are scanned from row 0 (the bottom of the picture) upward, each left to right;
// a 24-bit image of more colours is reduced with the octree palette and error diffusion. The
// image's frameDelay, disposalMethod and transparency are written in a graphic control
// extension; for a 24-bit image the transparent entry is the one holding transparentColour, and
// there is no transparency when the reduced palette does not hold that colour. The image is
// always placed at the top left of its own logical screen. The caller's image is not changed.
// On failure the result is false and `error` holds one line saying why.
bool SaveSingleImageGif(CRaster& image, CByteStream& stream, std::string& error);

// The same, into a file through CSafeFileWriter: an existing file is replaced only by a complete
// and error-free write, and on failure the new file is removed.
bool SaveSingleImageGif(CRaster& image, const std::string& path, std::string& error);
