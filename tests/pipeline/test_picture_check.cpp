#include <gtest/gtest.h>

#include <filesystem>

#include "pipeline/PictureCheck.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteBmp24;
using testsupport::WriteFileBytes;

namespace {

std::vector<uint8_t> BmpBytes(const fs::path& folder, int width, int height)
{
    const fs::path path = folder / "made.bmp";
    WriteBmp24(path, width, height, [](int x, int y) { return static_cast<uint32_t>(x * 40 + y); });
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    fs::remove(path);
    return bytes;
}

}  // namespace

// Every way a file can fail the decoders of the make gets its own code, and the English reason rides along.
TEST(PictureCheck, EachKindOfBadFileGetsItsCode)
{
    TempFolder folder;
    const std::vector<uint8_t> good = BmpBytes(folder.Path(), 4, 3);
    WriteFileBytes(folder.Path() / "good.bmp", good);
    // A good picture under a name of another type still decodes, as it does in the make.
    WriteFileBytes(folder.Path() / "named.png", good);
    WriteFileBytes(folder.Path() / "cut.bmp", std::vector<uint8_t>(good.begin(), good.begin() + 60));
    WriteFileBytes(folder.Path() / "huge.gif", {
        'G', 'I', 'F', '8', '9', 'a',
        0xFF, 0xFF, 0xFF, 0xFF,  // logical screen 65535 x 65535: 12 GB as true colour
        0x00, 0x00, 0x00,        // no global colour table, background 0, no aspect
        0x3B,                    // trailer
    });
    const std::string text = "just some words, no picture";
    WriteFileBytes(folder.Path() / "notes.jpg", std::vector<uint8_t>(text.begin(), text.end()));
    WriteFileBytes(folder.Path() / "empty.png", {});
    fs::create_directory(folder.Path() / "folder.png");

    const struct {
        const char* name;
        PictureProblem problem;
    } cases[] = {
        {"good.bmp", PictureProblem::None},        {"named.png", PictureProblem::None},
        {"missing.png", PictureProblem::CannotOpen}, {"folder.png", PictureProblem::CannotOpen},
        {"notes.jpg", PictureProblem::NotAPicture}, {"empty.png", PictureProblem::NotAPicture},
        {"cut.bmp", PictureProblem::Damaged},      {"huge.gif", PictureProblem::TooBig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureCheck check = CheckPicture(ImageEntry{folder.Path().string() + "/", c.name});
        EXPECT_EQ(check.problem, c.problem) << check.reason;
        EXPECT_EQ(check.Usable(), c.problem == PictureProblem::None);
        EXPECT_EQ(check.reason.empty(), c.problem == PictureProblem::None) << check.reason;
    }
}

TEST(PictureCheck, ReasonsNameWhatWasWrong)
{
    TempFolder folder;
    EXPECT_EQ(CheckPicture(ImageEntry{folder.Path().string() + "/", "gone.bmp"}).reason, "No such file or directory");
    std::vector<uint8_t> good = BmpBytes(folder.Path(), 4, 3);
    good.resize(60);
    WriteFileBytes(folder.Path() / "cut.bmp", good);
    EXPECT_NE(CheckPicture(ImageEntry{folder.Path().string() + "/", "cut.bmp"}).reason.find("BMP"), std::string::npos);
}

// A clip is read by its own reader at make time: the picture decoders never judge it.
TEST(PictureCheck, ClipEntriesAreNotDecodedAsPictures)
{
    ImageEntry clip{"/nowhere/", "clip.mp4"};
    clip.clip = ClipRange{};
    EXPECT_TRUE(CheckPicture(clip).Usable());
}
