#pragma once

#include <cstddef>
#include <cstdint>

class CByteStream;
class CRaster;

// libpng's own defaults, stated here so that another build of libpng cannot widen them: a row
// buffer of at most 1000000 pixels of 8 bytes, and no ancillary chunk above 8 MB in memory. The
// fast road declines whatever the libpng road would have to judge against them.
inline constexpr uint32_t kPngMaxDimension = 1000000;
inline constexpr uint32_t kPngChunkMallocMax = 8000000;

enum class PngFastPathResult {
    Decoded,   // the image holds the whole picture and every field the libpng road would set
    NotTaken,  // the image is untouched and the stream is back where it was
};

// The files most pictures come in, 8-bit RGB and RGBA without interlace, decoded without libpng:
// the whole zlib stream is inflated by libdeflate in one call and the rows are unfiltered here,
// in about two thirds of libpng's time (zlib's inflate was most of it). `stream` stands just past
// the signature.
//
// Only a file that libpng would decode to the very same image and fields is taken (its warnings
// about ancillary chunks change nothing there); anything else (any other format, a damaged or
// unusual chunk layout, a doubtful zlib stream) is declined, so that the libpng road gives it
// exactly the result and the error text it always did.
//
// One exception is known: libdeflate inflates a few deflate streams that zlib refuses (the
// reserved length codes 286 and 287 and distance codes 30 and 31, a header that declares more
// codes than exist, a distance code declared empty or with one symbol and then used). Telling
// them apart would take a second Huffman decoding of the whole stream, which is most of what the
// inflate costs; no encoder writes them, so a file made that way on purpose, with every checksum
// right, is decoded here where libpng refuses it.
PngFastPathResult DecodeOrdinaryPng(CByteStream& stream, CRaster& image);

namespace pngfast {

// Undoes one row's filter in place and writes the row to `bgr` as the raster keeps it: BGR, alpha
// dropped, 3 * width bytes and not one more. `prior` is the unfiltered row above, or nullptr for
// the top row (which PNG filters against a row of zeros). Filter types above 4 are the caller's to
// refuse. bytesPerPixel is 3 or 4; `row` may be read (never written) up to 4 bytes past its end.
void UnfilterRow(unsigned filter, uint8_t* row, const uint8_t* prior, size_t width, unsigned bytesPerPixel,
                 uint8_t* bgr);
// The same with plain byte arithmetic, one byte at a time: the reference that the vector code
// must equal. `bgr` may be nullptr.
void UnfilterRowPlain(unsigned filter, uint8_t* row, const uint8_t* prior, size_t width, unsigned bytesPerPixel,
                      uint8_t* bgr);
// Two Average rows, `second` right below `first`, as two UnfilterRow calls would do them.
void UnfilterAverageRows(uint8_t* first, const uint8_t* prior, uint8_t* second, size_t width, unsigned bytesPerPixel,
                         uint8_t* firstBgr, uint8_t* secondBgr);

}  // namespace pngfast
