#include "imaging/AlphaPlane.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <strings.h>

#include <png.h>
#include <tiffio.h>

#include "imaging/Raster.h"

namespace {

// libpng's simplified reader keeps its longjmp inside; it holds no C++ object here.
bool BeginRead(png_image& image, const std::string& path)
{
    image = png_image{};
    image.version = PNG_IMAGE_VERSION;
    return png_image_begin_read_from_file(&image, path.c_str()) != 0;
}

// Walks a GIF's blocks up to the first image for a graphic control extension whose transparency
// flag is set: what the GIF decoder turns into a transparent index. Any fault in the walk answers
// no, as the decoder would give no picture either.
bool GifHasTransparentIndex(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    const auto next = [file]() { return std::fgetc(file); };
    const auto skipSubBlocks = [&]() {
        for (int length = next(); length > 0; length = next()) {
            if (std::fseek(file, length, SEEK_CUR) != 0)
                return false;
        }
        return !std::feof(file) && !std::ferror(file);
    };
    uint8_t header[13];
    bool found = false;
    if (std::fread(header, 1, sizeof header, file) == sizeof header && std::memcmp(header, "GIF8", 4) == 0) {
        bool ok = (header[10] & 0x80) == 0 || std::fseek(file, 3L << ((header[10] & 7) + 1), SEEK_CUR) == 0;
        while (ok && !found) {
            const int introducer = next();
            if (introducer != 0x21)
                break;  // an image, the trailer or damage: no control block before the first image
            const int label = next();
            if (label == 0xF9) {
                const int length = next();
                const int packed = next();
                found = length == 4 && packed >= 0 && (packed & 1) != 0;
                ok = std::fseek(file, length - 1, SEEK_CUR) == 0 && skipSubBlocks();
            } else {
                ok = label >= 0 && skipSubBlocks();
            }
        }
    }
    std::fclose(file);
    return found;
}

bool EndsWith(const std::string& path, const char* ending)
{
    const size_t length = std::strlen(ending);
    return path.size() >= length && strcasecmp(path.c_str() + path.size() - length, ending) == 0;
}

bool IsGifName(const std::string& path)
{
    return EndsWith(path, ".gif");
}

bool IsTiffName(const std::string& path)
{
    return EndsWith(path, ".tif") || EndsWith(path, ".tiff");
}

// libtiff's complaints are kept, the first one as the reason, instead of printed.
struct TiffComplaint {
    char text[256] = {};
};

int KeepTiffError(TIFF*, void* userData, const char*, const char* format, va_list arguments)
{
    auto* complaint = static_cast<TiffComplaint*>(userData);
    if (complaint->text[0] == '\0')
        std::vsnprintf(complaint->text, sizeof complaint->text, format, arguments);
    return 1;
}

int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

std::unique_ptr<TIFF, TiffCloser> OpenTiff(const std::string& path, TiffComplaint& complaint)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kRasterMaxMemory));
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepTiffError, &complaint);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffWarning, nullptr);
    // "m": no memory mapping, as the colour decoder reads it.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "rm", options));
    TIFFOpenOptionsFree(options);
    return tif;
}

// The kind of alpha of the current picture: EXTRASAMPLE_ASSOCALPHA (colours stored multiplied by
// their alpha), EXTRASAMPLE_UNASSALPHA (stored as they are), or 0 for none. Only the first extra
// sample counts, as libtiff's RGBA reader sees it; an extra sample of unspecified meaning is no
// alpha.
uint16_t TiffAlphaKind(TIFF* tif)
{
    uint16_t count = 0;
    const uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 0 || count == 0 || kinds == nullptr)
        return 0;
    return kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA ? kinds[0] : 0;
}

bool ReadTiffAlphaPlane(const std::string& path, AlphaPlane& plane, std::string& reason)
{
    TiffComplaint complaint;
    const auto tif = OpenTiff(path, complaint);
    if (tif == nullptr) {
        reason = complaint.text[0] != '\0' ? complaint.text : "not a TIFF file";
        return false;
    }
    const uint16_t kind = TiffAlphaKind(tif.get());
    if (kind == 0) {
        reason = "the picture has no transparency";
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    // The RGBA buffer, the colours and the alpha side by side.
    if (pixels == 0 || pixels * 8 > static_cast<uint64_t>(kRasterMaxMemory) || width > INT32_MAX || height > INT32_MAX) {
        reason = pixels == 0 ? "the picture has no pixels" : "the picture is too large";
        return false;
    }
    // libtiff's RGBA reader multiplies unassociated colours by their alpha. Told the samples are
    // already associated, it passes them through as stored; the file is open for reading only,
    // so nothing is written back.
    if (kind == EXTRASAMPLE_UNASSALPHA) {
        const uint16_t associated = EXTRASAMPLE_ASSOCALPHA;
        if (TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, &associated) == 0) {
            reason = complaint.text[0] != '\0' ? complaint.text : "the alpha sample cannot be read";
            return false;
        }
    }
    std::vector<uint32_t> packed;
    try {
        packed.resize(static_cast<size_t>(pixels));
        plane.alpha.resize(static_cast<size_t>(pixels));
        plane.straightBgr.resize(static_cast<size_t>(pixels) * 3);
    } catch (const std::bad_alloc&) {
        plane = AlphaPlane{};
        reason = "out of memory";
        return false;
    }
    // Stop on error, so that a damaged strip is a failure and not a hole.
    if (TIFFReadRGBAImageOriented(tif.get(), width, height, packed.data(), ORIENTATION_TOPLEFT, 1) == 0) {
        plane = AlphaPlane{};
        reason = complaint.text[0] != '\0' ? complaint.text : "the picture cannot be read";
        return false;
    }
    for (size_t i = 0; i < packed.size(); ++i) {
        const uint32_t a = TIFFGetA(packed[i]);
        uint32_t rgb[3] = {TIFFGetR(packed[i]), TIFFGetG(packed[i]), TIFFGetB(packed[i])};
        // Associated colours are divided back out, rounded to nearest; none can pass white.
        if (kind == EXTRASAMPLE_ASSOCALPHA && a != 0 && a != 255)
            for (uint32_t& c : rgb)
                c = std::min<uint32_t>(255, (c * 255 + a / 2) / a);
        plane.alpha[i] = static_cast<uint8_t>(a);
        plane.straightBgr[i * 3] = static_cast<uint8_t>(rgb[2]);
        plane.straightBgr[i * 3 + 1] = static_cast<uint8_t>(rgb[1]);
        plane.straightBgr[i * 3 + 2] = static_cast<uint8_t>(rgb[0]);
    }
    plane.width = static_cast<int>(width);
    plane.height = static_cast<int>(height);
    return true;
}

}  // namespace

bool FileHasAlpha(const std::string& path)
{
    if (IsGifName(path))
        return GifHasTransparentIndex(path);
    if (IsTiffName(path)) {
        TiffComplaint complaint;
        const auto tif = OpenTiff(path, complaint);
        return tif != nullptr && TiffAlphaKind(tif.get()) != 0;
    }
    png_image image;
    if (!BeginRead(image, path))
        return false;
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png_image_free(&image);
    return hasAlpha;
}

bool ReadAlphaPlane(const std::string& path, AlphaPlane& plane, std::string& reason)
{
    plane = AlphaPlane{};
    if (IsTiffName(path))
        return ReadTiffAlphaPlane(path, plane, reason);
    png_image image;
    if (!BeginRead(image, path)) {
        reason = image.message[0] != '\0' ? image.message : "not a PNG file";
        return false;
    }
    if ((image.format & PNG_FORMAT_FLAG_ALPHA) == 0) {
        png_image_free(&image);
        reason = "the picture has no transparency";
        return false;
    }
    const uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
    if (pixels * 5 > static_cast<uint64_t>(kRasterMaxMemory)) {
        png_image_free(&image);
        reason = "the picture is too large";
        return false;
    }
    // Grey and alpha: the alpha byte is the stored one, whatever the colour conversion does.
    image.format = PNG_FORMAT_GA;
    std::vector<uint8_t> greyAlpha;
    try {
        greyAlpha.resize(static_cast<size_t>(pixels) * 2);
        plane.alpha.resize(static_cast<size_t>(pixels));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        plane = AlphaPlane{};
        reason = "out of memory";
        return false;
    }
    if (png_image_finish_read(&image, nullptr, greyAlpha.data(), 0, nullptr) == 0) {
        reason = image.message[0] != '\0' ? image.message : "the picture cannot be read";
        png_image_free(&image);
        plane = AlphaPlane{};
        return false;
    }
    for (size_t i = 0; i < plane.alpha.size(); ++i)
        plane.alpha[i] = greyAlpha[i * 2 + 1];
    plane.width = static_cast<int>(image.width);
    plane.height = static_cast<int>(image.height);
    return true;
}
