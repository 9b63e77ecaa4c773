#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/Raster.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path kHostileFolder = fs::path(BRELVON_FIXTURES_DIR) / "hostile";

// The format a hostile file was written against is the start of its name.
int NamedType(const std::string& name)
{
    static const std::map<std::string, int> kPrefixes = {
        {"bmp", kFormatBmp}, {"gif", kFormatGif}, {"jpeg", kFormatJpeg}, {"png", kFormatPng}, {"tiff", kFormatTiff}};
    const auto found = kPrefixes.find(name.substr(0, name.find('_')));
    return found == kPrefixes.end() ? kFormatUnknown : found->second;
}

void ExpectWholeImage(const CRaster& image)
{
    ASSERT_TRUE(image.HasPixels());
    const int bits = image.BitsPerPixel();
    EXPECT_TRUE(bits == 1 || bits == 4 || bits == 8 || bits == 24) << bits;
    ASSERT_GT(image.Width(), 0);
    ASSERT_GT(image.Height(), 0);
    const size_t colours = bits == 24 ? 0 : size_t{1} << bits;
    EXPECT_EQ(image.ColoursUsed(), colours);
    EXPECT_EQ(image.PixelBlockSize(), sizeof(RasterHeader) + colours * sizeof(RGBQuad) +
                                          CRaster::RowStrideFor(image.Width(), bits) * image.Height());
    EXPECT_LE(image.RowStride() * image.Height(), kRasterMaxMemory);
}

// Refused with a reason and nothing left behind, or a whole image (and whole frames).
void ExpectRefusedOrWhole(const CRaster& image, bool accepted)
{
    if (!accepted) {
        EXPECT_FALSE(image.HasPixels());
        EXPECT_FALSE(image.lastError.empty());
        EXPECT_TRUE(image.decodedFrames.empty());
        return;
    }
    ExpectWholeImage(image);
    for (const auto& frame : image.decodedFrames) {
        ASSERT_NE(frame, nullptr);
        ExpectWholeImage(*frame);
    }
}

std::vector<fs::path> HostileFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kHostileFolder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(HostileInputs, EveryFileIsRefusedOrGivesAWholeImage)
{
    const std::vector<fs::path> files = HostileFiles();
    ASSERT_FALSE(files.empty());
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
        const int named = NamedType(name);
        for (int type : {int{kFormatUnknown}, named}) {
            for (bool allFrames : {false, true}) {
                SCOPED_TRACE("type " + std::to_string(type) + (allFrames ? ", all frames" : ""));
                CMemoryStream stream(bytes);
                CRaster image;
                image.decodeAllFrames = allFrames;
                ExpectRefusedOrWhole(image, image.Decode(stream, type));
            }
        }
    }
}

// Files that a decoder once took for whole pictures, or that cost far more than their size.
TEST(HostileInputs, FilesOfKnownFaultsAreRefusedWithTheirReason)
{
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        // 43 pixels of 4 bits in 24-byte rows: the padding takes the rows past the raster limit.
        {"bmp_rle4_padded_rows_past_raster_limit.bmp", "RASTER_MAX_MEMORY exceeded"},
        // The second tile lies past the end; its place used to keep the first tile's pixels.
        {"tiff_rgb_tile_beyond_end_reported_whole.tif", "TIFF: "},
        // Two thirds of a baseline file and an EOI: libjpeg fills the rest with grey.
        {"jpeg_cut_closed_with_eoi_padded_grey.jpg", "premature end of data segment"},
        // 883 scans in 13 KB, each a pass over 16384 blocks.
        {"jpeg_progressive_883_scans_over_scan_limit.jpg", "JPEG: more than 300 scans"},
        // 4 GiB of red screen: refused before any of it is filled.
        {"gif_65535_screen_red_background_past_raster_limit.gif", "RASTER_MAX_MEMORY exceeded"},
        // 256 MiB of red background used to be filled before the image was read; a screen that
        // large cannot become a true-colour frame, so it is now refused before its images.
        {"gif_16384_screen_red_background_cut_first_image.gif", "RASTER_MAX_MEMORY exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(kHostileFolder / c.file);
        CMemoryStream stream(bytes);
        CRaster image;
        EXPECT_FALSE(image.Decode(stream, NamedType(c.file)));
        EXPECT_FALSE(image.HasPixels());
        EXPECT_NE(image.lastError.find(c.reason), std::string::npos) << image.lastError;
    }
}
