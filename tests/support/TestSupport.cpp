/*
 * Test helpers that move pixels and files between disk and memory: whole-file bytes, binary PPM
 * reading, 24-bit BMP writing, and top-first RgbPicture rows built from a CRaster, so decoded
 * images and expected-pixel files can be compared with MaxChannelDifference. TempFolder gives a
 * test its own folder, and ResidentGrowthMiB measures a callable's memory in a forked child, away
 * from the test's own heap.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

RgbPicture ReadPpm(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t pos = 0;
    // Skips whitespace and '#' comments to the end of their line, then takes the next run of
    // non-space bytes; at the end of the data it returns an empty string, which the std::stoi
    // calls below reject by throwing.
    auto token = [&]() {
        std::string text;
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (std::isspace(bytes[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        while (pos < bytes.size() && !std::isspace(bytes[pos]))
            text += static_cast<char>(bytes[pos++]);
        return text;
    };
    if (token() != "P6")
        throw std::runtime_error("not a P6 file: " + path.string());
    RgbPicture picture;
    picture.width = std::stoi(token());
    picture.height = std::stoi(token());
    if (std::stoi(token()) != 255)
        throw std::runtime_error("maxval is not 255: " + path.string());
    ++pos;  // the single blank after maxval
    // Widened to size_t before multiplying; a 2 x 3 picture needs 2 * 3 * 3 = 18 bytes after the
    // header.
    const size_t length = static_cast<size_t>(picture.width) * picture.height * 3;
    if (bytes.size() < pos + length)
        throw std::runtime_error("short PPM: " + path.string());
    picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                       bytes.begin() + static_cast<std::ptrdiff_t>(pos + length));
    return picture;
}

RgbPicture PictureOf(const CRaster& image)
{
    RgbPicture picture;
    if (!image.HasPixels())
        return picture;
    picture.width = image.Width();
    picture.height = image.Height();
    picture.rgb.reserve(static_cast<size_t>(picture.width) * picture.height * 3);
    for (int fromTop = 0; fromTop < picture.height; ++fromTop) {
        // Raster rows are read from height - 1 down to 0, so the raster's last row becomes the
        // picture's first and rgb comes out top row first.
        const int y = picture.height - 1 - fromTop;
        for (int x = 0; x < picture.width; ++x) {
            const RGBQuad c = image.RawPixelColour(x, y);
            picture.rgb.push_back(c.red);
            picture.rgb.push_back(c.green);
            picture.rgb.push_back(c.blue);
        }
    }
    return picture;
}

int MaxChannelDifference(const RgbPicture& a, const RgbPicture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return worst;
}

std::filesystem::path DecoderFixture(const std::string& name)
{
    return std::filesystem::path(BRELVON_DECODER_FIXTURES_DIR) / name;
}

void WriteBmp24(const std::filesystem::path& path, int width, int height, const std::function<uint32_t(int x, int y)>& colourAt)
{
    // Rows are padded to a multiple of four bytes: width 5 gives 15 bytes of colour, and (15 + 3)
    // & ~3 = 16.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> bytes;
    const auto put16 = [&](uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    const auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    bytes.insert(bytes.end(), {'B', 'M'});
    put32(54 + pixelBytes);
    put32(0);
    put32(54);  // pixel data offset: file header 14 + info header 40
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));  // positive: bottom row first
    put16(1);
    put16(24);
    for (int i = 0; i < 6; ++i)
        put32(0);  // no compression, sizes and colour counts left to the reader
    // Rows go out from y = height - 1 down to 0, so the bottom row of colourAt's top-first picture
    // comes first in the file.
    for (int y = height - 1; y >= 0; --y) {
        const size_t rowStart = bytes.size();
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colourAt(x, y);
            // 0xRRGGBB is written low byte first, which gives the blue, green, red order that
            // 24-bit BMP pixels use; the resize below pads the row with zeros.
            bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
        bytes.resize(rowStart + stride, 0);
    }
    WriteFileBytes(path, bytes);
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // Sorted, so tests can compare against a fixed list whatever order the directory yields; a
    // missing folder makes the iterator throw.
    std::sort(names.begin(), names.end());
    return names;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brelvon-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so pattern then holds the
    // name of the folder it created.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the folder is already gone
    // or cannot be removed.
    std::filesystem::remove_all(path, ignored);
}

long ResidentGrowthMiB(const std::function<void()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    // Flushes stdio buffers before forking, so text still buffered is not written twice, once by
    // each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        work();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // On Linux ru_maxrss is the peak resident size in kilobytes, so the difference of the two
        // peaks divided by 1024 is MiB, truncated toward zero.
        const long growth = (after.ru_maxrss - before.ru_maxrss) / 1024;
        const bool written = write(channel[1], &growth, sizeof growth) == sizeof growth;
        _exit(written ? 0 : 1);
    }
    // With the parent's write end closed, read sees end of file when the child dies before
    // writing.
    close(channel[1]);
    long growth = -1;
    if (child < 0 || read(channel[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    // The result counts only when the child exited normally with status 0; a crash or a failed
    // write gives -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

}  // namespace testsupport
