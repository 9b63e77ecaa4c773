// brelvon-decode-floor: decodes the given PNG and JPEG files one after another on one thread with
// libpng and libjpeg directly, into 8-bit RGB rows, and does nothing else. No core code is used.
// The time this takes is the floor under any tool that has to read the same frames.
//
// Usage: brelvon-decode-floor [-q] FILE...
// Prints the number of files and pixels, the wall time and a checksum of the pixels (so that the
// decode cannot be optimised away) unless -q is given. Exit status 1 when any file fails.
#include <png.h>
#include <jpeglib.h>

#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ASCII case-insensitive suffix test. Only s is lowered, so suffix must be given in lower case;
// "FRAME.PNG" matches ".png".
bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// Samples every 61st byte into a polynomial hash: cheap next to decoding, but it still reads the
// pixels, so the decode has an observable use.
uint64_t Checksum(const std::vector<uint8_t>& pixels)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < pixels.size(); i += 61)
        sum = sum * 31 + pixels[i];
    return sum;
}

// Decodes to RGB; false on any error.
bool DecodePngFile(const char* path, std::vector<uint8_t>& pixels, uint64_t& pixelCount)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp to here. This must be set before any call that reads; the
    // handler frees the structs and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Together these four calls make every pixel 8-bit RGB: palette and low-bit grey are expanded,
    // 16-bit is cut to 8, alpha is dropped and grey is copied into three channels.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Called before png_read_update_info so the pass count is known; rowBytes is read afterwards,
    // when it reflects the transforms.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // pixels is reused across files, so resize keeps its capacity between decodes.
    pixels.resize(rowBytes * height);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + rowBytes * y;
    // Interlaced images need every pass over every row, which png_read_image does; others are read
    // one row at a time.
    if (passes > 1) {
        png_read_image(png, rows.data());
    } else {
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, rows[y], nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    pixelCount = uint64_t{width} * height;
    return true;
}

// manager must stay the first member: libjpeg hands back a pointer to it, and the error handler
// casts that pointer to JpegError to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

bool DecodeJpegFile(const char* path, std::vector<uint8_t>& pixels, uint64_t& pixelCount)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.manager);
    // Non-capturing lambdas convert to the function pointers libjpeg wants. error_exit jumps back
    // instead of ending the process, and output_message drops warnings.
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);
    };
    error.manager.output_message = [](j_common_ptr) {};
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Set between reading the header and starting decompression, the point at which the output
    // colour space is chosen.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    pixels.resize(rowBytes * cinfo.output_height);
    // One scanline per call, written straight into its place in pixels.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    pixelCount = uint64_t{cinfo.output_width} * cinfo.output_height;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // -q may appear anywhere; every other argument is a file, even one starting with a dash.
        if (std::strcmp(argv[i], "-q") == 0)
            quiet = true;
        else
            files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: brelvon-decode-floor [-q] FILE...\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> pixels;
    uint64_t totalPixels = 0;
    uint64_t checksum = 0;
    int failures = 0;
    for (const std::string& file : files) {
        uint64_t count = 0;
        bool ok = false;
        // The extension alone picks the decoder; any other name leaves ok false and counts as a
        // failure.
        if (EndsWithNoCase(file, ".png"))
            ok = DecodePngFile(file.c_str(), pixels, count);
        else if (EndsWithNoCase(file, ".jpg") || EndsWithNoCase(file, ".jpeg"))
            ok = DecodeJpegFile(file.c_str(), pixels, count);
        if (!ok) {
            std::fprintf(stderr, "brelvon-decode-floor: cannot decode %s\n", file.c_str());
            ++failures;
            continue;
        }
        totalPixels += count;
        // Per-file sums are combined in order, so reordering the files changes the checksum.
        checksum = checksum * 1000003 + Checksum(pixels);
    }
    // The time covers opening and decoding every file, failed ones included.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!quiet)
        std::printf("%zu files, %llu pixels, %.3f s, %.1f Mpixel/s, checksum %016llx\n", files.size(),
                    static_cast<unsigned long long>(totalPixels), seconds, totalPixels / seconds / 1e6,
                    static_cast<unsigned long long>(checksum));
    return failures == 0 ? 0 : 1;
}
