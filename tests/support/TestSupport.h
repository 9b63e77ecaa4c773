#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/Raster.h"

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// How many MiB the resident size grows while `work` runs, measured in a child process so that
// nothing this test does stays behind; -1 when the child fails. Under the sanitizers, which keep
// their own books on every allocation, the number says nothing.
long ResidentGrowthMiB(const std::function<void()>& work);

// An RGB picture, top row first, 8 bits per channel: the form of the expected-pixel files.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Reads a binary PPM (P6, maxval 255).
RgbPicture ReadPpm(const std::filesystem::path& path);

// The picture an image shows, top row first, palette indices resolved.
RgbPicture PictureOf(const CRaster& image);

// Largest difference of any channel; -1 when the sizes differ.
int MaxChannelDifference(const RgbPicture& a, const RgbPicture& b);

std::filesystem::path DecoderFixture(const std::string& name);

// Writes a 24-bit BMP of width x height whose pixel (x, y), top row first, is colourAt(x, y) as
// 0xRRGGBB: fixtures made in code.
void WriteBmp24(const std::filesystem::path& path, int width, int height, const std::function<uint32_t(int x, int y)>& colourAt);

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

// A fresh empty folder for one test, removed by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path; }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }

private:
    std::filesystem::path path;
};

}  // namespace testsupport
