#include "imaging/AlphaPlane.h"

#include <new>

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

}  // namespace

bool FileHasAlpha(const std::string& path)
{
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
