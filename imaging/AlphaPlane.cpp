#include "imaging/AlphaPlane.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <strings.h>

#include <png.h>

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

bool IsGifName(const std::string& path)
{
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".gif") == 0;
}

}  // namespace

bool FileHasAlpha(const std::string& path)
{
    if (IsGifName(path))
        return GifHasTransparentIndex(path);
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
