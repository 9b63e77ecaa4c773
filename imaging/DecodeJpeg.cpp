#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "imaging/ByteStream.h"
#include "imaging/Decoders.h"

namespace {

constexpr size_t kJpegBufferSize = 4096;
// libjpeg's working memory beside the raster: the coefficient buffer of a progressive file with
// four full-size components needs 8 bytes per pixel, 8/3 of the 24-bit raster that Create admits.
constexpr long kJpegMaxMemory = static_cast<long>(3 * kRasterMaxMemory);
// Every scan of a progressive file passes over all the blocks of its components, and a scan can
// cover them with a few bytes of end-of-band runs: a small file of thousands of scans would cost
// thousands of passes. Encoders write about ten (libjpeg's default script has ten for colour);
// three hundred leaves room for any script a real encoder uses, though a valid progression may
// have up to 883 per component (every band alone, one bit at a time).
constexpr int kJpegMaxScans = 300;

// Plain data throughout: libjpeg leaves through longjmp.
struct JpegSource {
    jpeg_source_mgr pub;
    CByteStream* stream;
    JOCTET buffer[kJpegBufferSize];
};

struct JpegErrorTrap {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 8];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
    const size_t count = source->stream->Read(source->buffer, 1, kJpegBufferSize);
    if (count == 0) {
        // libjpeg's own sources warn here, insert an EOI marker and let the decoder fill the rest
        // of the picture with grey. A cut file is refused instead: invented pixels would go into
        // the animation as if the file had held them.
        ERREXIT(cinfo, JWRN_JPEG_EOF);
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = count;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = cinfo->src;
    auto remaining = static_cast<size_t>(count);
    while (remaining > source->bytes_in_buffer) {
        remaining -= source->bytes_in_buffer;
        FillInputBuffer(cinfo);
    }
    source->next_input_byte += remaining;
    source->bytes_in_buffer -= remaining;
}

void OnJpegError(j_common_ptr cinfo)
{
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::snprintf(trap->message, sizeof trap->message, "JPEG: %s", text);
    std::longjmp(trap->jump, 1);
}

// Warnings and traces are never printed; the core shows nothing.
void OnJpegMessage(j_common_ptr) {}

// Every warning and trace passes here. A marker inside the entropy-coded data means the scan
// stops short, and libjpeg would fill the rest of the picture with grey: a file cut and closed
// with an EOI is refused like one that just ends.
void OnJpegEmit(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER)
        OnJpegError(cinfo);
}

// libjpeg calls the progress monitor before it reads on, at least once per scan.
void LimitScans(j_common_ptr cinfo)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number <= kJpegMaxScans)
        return;
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    std::snprintf(trap->message, sizeof trap->message,
                  "JPEG: more than %d scans; a progressive file needs a few dozen at most", kJpegMaxScans);
    std::longjmp(trap->jump, 1);
}

// The two functions that libjpeg may leave by longjmp hold nothing with a destructor.
bool ReadJpegHeader(jpeg_decompress_struct* cinfo, JpegErrorTrap* trap, JpegSource* source)
{
    if (setjmp(trap->jump))
        return false;
    jpeg_create_decompress(cinfo);
    cinfo->src = &source->pub;
    jpeg_read_header(cinfo, TRUE);
    return true;
}

// R = c*k/255, G = m*k/255, B = y*k/255 on the stored samples, which Adobe files keep inverted
// (255 = no ink); (v + 127) / 255 rounds to nearest.
void ConvertInvertedCmykRow(const JSAMPLE* cmyk, uint8_t* bgr, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[0] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
        bgr[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
        bgr[2] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
    }
}

bool ReadJpegRows(jpeg_decompress_struct* cinfo, JpegErrorTrap* trap, CRaster* image)
{
    if (setjmp(trap->jump))
        return false;
    jpeg_start_decompress(cinfo);
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    JSAMPARRAY cmykRow = nullptr;
    if (cmyk) {
        // From libjpeg's image pool, which jpeg_destroy frees on every path.
        cmykRow = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                              cinfo->output_width * 4, 1);
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        uint8_t* row = image->RowFromTop(static_cast<int>(cinfo->output_scanline));
        JSAMPROW target = row;
        // A source that never suspends always gets its row; the test only guards the loop.
        if (jpeg_read_scanlines(cinfo, cmyk ? cmykRow : &target, 1) != 1) {
            std::snprintf(trap->message, sizeof trap->message, "JPEG: no data for row %u", cinfo->output_scanline);
            return false;
        }
        if (cmyk)
            ConvertInvertedCmykRow(cmykRow[0], row, cinfo->output_width);
    }
    // jpeg_finish_decompress is left out: it only looks for the EOI marker, and every pixel is
    // in by now.
    return true;
}

struct JpegDecompressGuard {
    jpeg_decompress_struct* cinfo;
    ~JpegDecompressGuard() { jpeg_destroy_decompress(cinfo); }
};

bool Refuse(CRaster& image, const char* message)
{
    image.Release();
    image.SetLastError(message);
    return false;
}

int32_t PixelsPerMetre(UINT16 density, UINT8 unit)
{
    // unit 1: dots per inch, 2: dots per centimetre
    return unit == 1 ? static_cast<int32_t>((density * 10000 + 127) / 254) : static_cast<int32_t>(density * 100);
}

}  // namespace

bool DecodeJpeg(CByteStream& stream, CRaster& image)
{
    uint8_t soi[2] = {0, 0};
    if (stream.Read(soi, 1, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
        return Refuse(image, "JPEG: no SOI marker");

    JpegSource source;
    std::memset(&source, 0, sizeof source);
    source.stream = &stream;
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInputBuffer;
    source.pub.skip_input_data = SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    // The SOI marker is already read; libjpeg sees it again from the buffer.
    source.buffer[0] = soi[0];
    source.buffer[1] = soi[1];
    source.pub.next_input_byte = source.buffer;
    source.pub.bytes_in_buffer = 2;

    JpegErrorTrap trap;
    std::memset(&trap, 0, sizeof trap);
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = OnJpegError;
    trap.pub.output_message = OnJpegMessage;
    trap.pub.emit_message = OnJpegEmit;
    JpegDecompressGuard guard{&cinfo};

    if (!ReadJpegHeader(&cinfo, &trap, &source))
        return Refuse(image, trap.message);
    // Set after jpeg_create_decompress, which clears the field.
    jpeg_progress_mgr progress;
    std::memset(&progress, 0, sizeof progress);
    progress.progress_monitor = LimitScans;
    cinfo.progress = &progress;

    int depth = 24;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        depth = 8;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_EXT_BGR;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        return Refuse(image, "JPEG: unsupported colour space");
    }
    // The settings the expected pixels of every JPEG are defined with.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.mem->max_memory_to_use = kJpegMaxMemory;

    // Create refuses sizes above the raster limit before jpeg_start_decompress allocates.
    if (image.Create(cinfo.image_width, cinfo.image_height, depth, image.formatType) == nullptr)
        return false;
    if (depth == 8) {
        RGBQuad* palette = image.Palette();
        for (unsigned i = 0; i < 256; ++i)
            palette[i] = RGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    }

    if (!ReadJpegRows(&cinfo, &trap, &image))
        return Refuse(image, trap.message);

    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2) && cinfo.X_density > 0
        && cinfo.Y_density > 0)
        image.SetResolution(PixelsPerMetre(cinfo.X_density, cinfo.density_unit),
                            PixelsPerMetre(cinfo.Y_density, cinfo.density_unit));
    image.transparentIndex = -1;
    image.transparentColour = RGBQuad{};
    image.offsetX = 0;
    image.offsetY = 0;
    return true;
}
