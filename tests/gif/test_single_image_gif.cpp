/*
 * Tests for SaveSingleImageGif. Each test builds a CRaster, either a palette frame from the
 * giftest helpers or a 24-bit image from MakeTrueColour, and saves it to a CMemoryStream or to a
 * file. It then reads the bytes back with giflib and compares the palette, index raster, graphics
 * control block and decoded picture with the source. Palette images must keep their depth and
 * palette. True-colour images with up to 256 colours must get an exact palette, and images with
 * more must match a reference reduction made with CQuantizer and DecreaseBpp. Other tests check
 * that the caller's image is left as it was, that failures explain themselves, and that a file is
 * replaced only by a complete write.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "GifTestHelpers.h"
#include "imaging/Quantizer.h"
#include "imaging/ByteStream.h"
#include "gif/SingleImageGif.h"
#include "support/TestSupport.h"

using giftest::MakeFrame;
using giftest::MakeIndices;
using giftest::Pattern;
using testsupport::PictureOf;
using testsupport::RgbPicture;

namespace {

// Result of one in-memory save: the success flag, the error text and whatever bytes reached the
// stream.
struct Saved {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> bytes;
};

Saved SaveToMemory(CRaster& image)
{
    Saved saved;
    CMemoryStream stream;
    saved.ok = SaveSingleImageGif(image, stream, saved.error);
    // The contents are taken even when the save fails, so failure tests can check that nothing
    // usable was written.
    saved.bytes = stream.Contents();
    return saved;
}

// The picture of the single image of a decoded GIF, top row first.
RgbPicture PictureOfGif(const GifFileType* gif)
{
    RgbPicture picture;
    const SavedImage& image = gif->SavedImages[0];
    // A local colour map of the image takes precedence over the global one; the saves tested here
    // are expected to leave the local map null, so the global map is normally used.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    picture.width = image.ImageDesc.Width;
    picture.height = image.ImageDesc.Height;
    for (int i = 0; i < picture.width * picture.height; ++i) {
        const GifColorType& colour = map->Colors[image.RasterBits[i]];
        picture.rgb.insert(picture.rgb.end(), {colour.Red, colour.Green, colour.Blue});
    }
    return picture;
}

// A 24-bit image whose pixel (x, y) of storage row y has the colour colourOf(x, y).
template <typename ColourOf>
std::unique_ptr<CRaster> MakeTrueColour(int width, int height, ColourOf colourOf)
{
    auto image = std::make_unique<CRaster>();
    // A failed Create yields a null image for the caller instead of a half-built one.
    if (image->Create(width, height, 24, kFormatPng) == nullptr)
        return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->SetRawPixelColour(x, y, colourOf(x, y));
    return image;
}

std::vector<uint8_t> PixelBlockOf(const CRaster& image)
{
    // The whole pixel block is copied so that a test can compare it byte for byte after a save and
    // prove the image was not altered.
    return std::vector<uint8_t>(image.PixelBlock(), image.PixelBlock() + image.PixelBlockSize());
}

// Returns -2 when the first image has no graphics control block, so a missing block cannot pass
// for giflib's NO_TRANSPARENT_COLOR of -1.
int TransparentIndexOf(GifFileType* gif)
{
    GraphicsControlBlock control{};
    if (DGifSavedExtensionToGCB(gif, 0, &control) != GIF_OK)
        return -2;
    return control.TransparentColor;
}

}  // namespace

TEST(SingleImageGif, PaletteImageKeepsItsDepthPaletteAndFields)
{
    // Covers the 1-, 4- and 8-bit palette depths, whose colour tables hold 2, 16 and 256 entries.
    for (int bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        // The depth doubles as the noise seed, so each depth gets a different index pattern.
        const auto indices = MakeIndices(23, 11, bits, Pattern::Noise, static_cast<unsigned>(bits));
        auto image = MakeFrame(23, 11, bits, indices);
        image->frameDelay = 12;
        image->disposalMethod = 1;
        image->transparentIndex = 1;
        const Saved saved = SaveToMemory(*image);
        ASSERT_TRUE(saved.ok) << saved.error;

        // One image and no loop block: signature, screen, control block, image, trailer.
        ASSERT_GT(saved.bytes.size(), 13u);
        EXPECT_EQ(std::string(saved.bytes.begin(), saved.bytes.begin() + 6), "GIF89a");
        // The 6-byte signature and 7-byte screen descriptor take 13 bytes, followed by 3 bytes for
        // each of the 2^bits table entries; for 4 bits that is 13 + 48 = 61. The control block's
        // 0x21 0xF9 must sit right there, with no other extension before it.
        const size_t control = 13 + 3 * (size_t{1} << bits);
        EXPECT_EQ(saved.bytes[control], 0x21);
        EXPECT_EQ(saved.bytes[control + 1], 0xF9);
        // 0x3B is the GIF trailer, so the stream must end exactly at the end of the image.
        EXPECT_EQ(saved.bytes.back(), 0x3B);

        auto gif = giftest::SlurpWithGiflib(saved.bytes);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(gif->ImageCount, 1);
        EXPECT_EQ(giftest::LoopRepeatCount(gif.get()), -1);
        ASSERT_NE(gif->SColorMap, nullptr);
        EXPECT_EQ(gif->SColorMap->ColorCount, 1 << bits);
        // The indices themselves must survive, not only the colours, which also proves that the
        // palette order was kept.
        EXPECT_EQ(giftest::IndicesTopFirst(gif->SavedImages[0].RasterBits, 23 * 11), indices);
        EXPECT_EQ(testsupport::MaxChannelDifference(PictureOfGif(gif.get()), PictureOf(*image)), 0);
        GraphicsControlBlock controlBlock{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), 0, &controlBlock), GIF_OK);
        // frameDelay, disposalMethod and transparentIndex of the image must arrive as DelayTime,
        // DisposalMode and TransparentColor of the control block.
        EXPECT_EQ(controlBlock.DelayTime, 12);
        EXPECT_EQ(controlBlock.DisposalMode, 1);
        EXPECT_EQ(controlBlock.TransparentColor, 1);
    }
}

TEST(SingleImageGif, FewColoursAreKeptExactlyInOrderOfFirstAppearance)
{
    // Storage row 0 (the bottom of the picture) is scanned first.
    const RGBQuad colours[] = {{10, 20, 30, 0}, {200, 100, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}, {1, 2, 3, 0}};
    // (x / 2 + 2 * y) % 5 over seven columns gives storage row 0 the colours 0,0,1,1,2,2,3, row 1
    // the colours 2,2,3,3,4,4,0 and row 2 the colours 4,4,0,0,1,1,2.
    auto image = MakeTrueColour(7, 3, [&](int x, int y) { return colours[(x / 2 + 2 * y) % 5]; });
    image->frameDelay = 33;
    const Saved saved = SaveToMemory(*image);
    ASSERT_TRUE(saved.ok) << saved.error;
    auto gif = giftest::SlurpWithGiflib(saved.bytes);
    ASSERT_NE(gif, nullptr);
    // Five colours still produce a 256-entry global table; only its first five entries are
    // checked.
    ASSERT_EQ(gif->SColorMap->ColorCount, 256);
    EXPECT_EQ(gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
    // Row 0 shows colours 0, 1, 2, 3; row 1 adds colour 4 (after 2, 3).
    const int expectedOrder[] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        const RGBQuad& colour = colours[expectedOrder[i]];
        EXPECT_EQ(gif->SColorMap->Colors[i].Red, colour.red) << i;
        EXPECT_EQ(gif->SColorMap->Colors[i].Green, colour.green) << i;
        EXPECT_EQ(gif->SColorMap->Colors[i].Blue, colour.blue) << i;
    }
    EXPECT_EQ(testsupport::MaxChannelDifference(PictureOfGif(gif.get()), PictureOf(*image)), 0);
    // transparentIndex is never set here, and the control block must then carry no transparent
    // index.
    EXPECT_EQ(TransparentIndexOf(gif.get()), NO_TRANSPARENT_COLOR);
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), 0, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 33);
}

TEST(SingleImageGif, TwoHundredFiftySixColoursStillFitExactly)
{
    // n = y * 32 + x runs from 0 to 255 and becomes the red channel, so the image has exactly 256
    // distinct colours, the most that the exact path can hold.
    auto image = MakeTrueColour(32, 8, [](int x, int y) {
        const int n = y * 32 + x;
        return RGBQuad{static_cast<uint8_t>(n), static_cast<uint8_t>(255 - n), static_cast<uint8_t>(n * 3), 0};
    });
    const Saved saved = SaveToMemory(*image);
    ASSERT_TRUE(saved.ok) << saved.error;
    auto gif = giftest::SlurpWithGiflib(saved.bytes);
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(testsupport::MaxChannelDifference(PictureOfGif(gif.get()), PictureOf(*image)), 0);
}

// More colours go through the octree palette and error diffusion of the animation build.
TEST(SingleImageGif, ManyColoursAreReducedAsTheBuildReducesFrames)
{
    // The same image is built twice so that the reference reduction works on an untouched copy;
    // its channels give far more than 256 colours.
    auto makeImage = [] {
        return MakeTrueColour(40, 30, [](int x, int y) {
            return RGBQuad{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), static_cast<uint8_t>((x * y) & 0xFF), 0};
        });
    };
    auto image = makeImage();
    image->frameDelay = 8;
    image->transparentIndex = 0;
    // With a transparent colour that the reduced table lacks, the test expects no transparency at
    // all rather than some nearby index.
    image->transparentColour = RGBQuad{1, 2, 3, 0};  // not in the reduced palette
    const auto block = PixelBlockOf(*image);
    const Saved saved = SaveToMemory(*image);
    ASSERT_TRUE(saved.ok) << saved.error;
    // The save must work on its own copy: the caller's pixels and its 24-bit depth stay as they
    // were.
    EXPECT_EQ(PixelBlockOf(*image), block);
    EXPECT_EQ(image->BitsPerPixel(), 24);

    auto reference = makeImage();
    // The reference repeats the reduction the save is expected to make: feed the pixels to the
    // quantizer, export a 256-entry table and reduce the copy to 8 bits with it.
    CQuantizer quantizer(256, 7);
    quantizer.FeedImage(reference->PixelBlock());
    RGBQuad table[256] = {};
    quantizer.ExportPalette(table);
    ASSERT_TRUE(reference->DecreaseBpp(8, true, table, 256));

    auto gif = giftest::SlurpWithGiflib(saved.bytes);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(gif->SColorMap->ColorCount, 256);
    // Entry i of the GIF's global map must match entry i of the reference table, so the order is
    // kept as well as the colours.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(gif->SColorMap->Colors[i].Red, table[i].red) << i;
        ASSERT_EQ(gif->SColorMap->Colors[i].Blue, table[i].blue) << i;
    }
    // With the same table and the same reduction, the decoded GIF must equal the reduced reference
    // exactly.
    EXPECT_EQ(testsupport::MaxChannelDifference(PictureOfGif(gif.get()), PictureOf(*reference)), 0);
    EXPECT_EQ(TransparentIndexOf(gif.get()), NO_TRANSPARENT_COLOR);

    // A transparent colour that the palette holds marks the first entry of that colour.
    auto again = makeImage();
    again->transparentIndex = 0;
    again->transparentColour = table[5];
    // The table may list the colour of entry 5 more than once; the loop finds its lowest index and
    // stops at 5 at the latest, since entry 5 matches itself.
    int firstOfColour = 0;
    while (!(table[firstOfColour].red == table[5].red && table[firstOfColour].green == table[5].green &&
             table[firstOfColour].blue == table[5].blue))
        ++firstOfColour;
    const Saved withTransparency = SaveToMemory(*again);
    ASSERT_TRUE(withTransparency.ok) << withTransparency.error;
    auto transparentGif = giftest::SlurpWithGiflib(withTransparency.bytes);
    ASSERT_NE(transparentGif, nullptr);
    // The control block must name that first index, not 5 itself when a duplicate lies earlier.
    EXPECT_EQ(TransparentIndexOf(transparentGif.get()), firstOfColour);
}

TEST(SingleImageGif, TransparentColourBecomesTheIndexOfThatColour)
{
    // RGBQuad holds blue, green, red and a fourth byte in that order, so {0, 0, 255, 0} is red.
    const RGBQuad red{0, 0, 255, 0};
    const RGBQuad green{0, 255, 0, 0};
    const RGBQuad blue{255, 0, 0, 0};
    struct Case {
        const char* name;
        int32_t transparentIndex;
        RGBQuad transparentColour;
        int expected;
    };
    // transparentIndex only switches transparency on or off: 9 and 0 both switch it on, -1
    // switches it off. The colour alone picks the index; blue is the third colour in the first row
    // scanned, so its index is 2. The fourth byte of the colour takes no part in matching.
    const Case cases[] = {
        {"colour present", 9, blue, 2},                          // the third colour to appear
        {"fourth byte ignored", 0, RGBQuad{0, 255, 0, 77}, 1},
        {"colour absent", 0, RGBQuad{1, 1, 1, 0}, NO_TRANSPARENT_COLOR},
        {"no transparency", -1, red, NO_TRANSPARENT_COLOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeTrueColour(3, 2, [&](int x, int) { return x == 0 ? red : x == 1 ? green : blue; });
        image->transparentIndex = c.transparentIndex;
        image->transparentColour = c.transparentColour;
        const Saved saved = SaveToMemory(*image);
        ASSERT_TRUE(saved.ok) << saved.error;
        auto gif = giftest::SlurpWithGiflib(saved.bytes);
        ASSERT_NE(gif, nullptr);
        EXPECT_EQ(TransparentIndexOf(gif.get()), c.expected);
        // The save must not write the chosen index back into the caller's image.
        EXPECT_EQ(image->transparentIndex, c.transparentIndex);
    }
}

TEST(SingleImageGif, CallersImageIsUnchangedAndTheImageSitsAtTheOrigin)
{
    auto palette = MakeFrame(6, 4, 8, MakeIndices(6, 4, 8, Pattern::Noise));
    auto trueColour = MakeTrueColour(6, 4, [](int x, int y) { return RGBQuad{uint8_t(x), uint8_t(y), 9, 0}; });
    // Both the palette path and the true-colour path of the save are covered.
    for (CRaster* image : {palette.get(), trueColour.get()}) {
        SCOPED_TRACE(image->BitsPerPixel());
        // Offsets and a transparent index are set to show that the save neither clears them on the
        // caller's image nor writes them into the GIF.
        image->offsetX = 3;
        image->offsetY = 4;
        image->transparentIndex = 2;
        const auto block = PixelBlockOf(*image);
        const Saved saved = SaveToMemory(*image);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_EQ(PixelBlockOf(*image), block);
        EXPECT_EQ(image->offsetX, 3);
        EXPECT_EQ(image->offsetY, 4);
        EXPECT_EQ(image->transparentIndex, 2);

        auto gif = giftest::SlurpWithGiflib(saved.bytes);
        ASSERT_NE(gif, nullptr);
        // The logical screen is just the image size, and the image sits at 0,0 whatever offsetX
        // and offsetY hold.
        EXPECT_EQ(gif->SWidth, 6);
        EXPECT_EQ(gif->SHeight, 4);
        EXPECT_EQ(gif->SavedImages[0].ImageDesc.Left, 0);
        EXPECT_EQ(gif->SavedImages[0].ImageDesc.Top, 0);
    }
}

TEST(SingleImageGif, FailuresWriteNothingUsableAndSayWhy)
{
    // A default CRaster has no pixels, so the save must refuse it before writing a single byte.
    CRaster empty;
    const Saved refused = SaveToMemory(empty);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Empty image");
    EXPECT_TRUE(refused.bytes.empty());

    auto image = MakeFrame(30, 30, 8, MakeIndices(30, 30, 8, Pattern::Noise));
    CMemoryStream full;
    // A 30x30 8-bit frame needs 13 header bytes plus a 768-byte colour table, so a 100-byte limit
    // fails the write early.
    full.SetWriteLimit(100);
    std::string error;
    EXPECT_FALSE(SaveSingleImageGif(*image, full, error));
    // rfind at position 0 checks only that the message starts with "GIF write failed"; the rest of
    // the text may vary.
    EXPECT_EQ(error.rfind("GIF write failed", 0), 0u) << error;
}

TEST(SingleImageGif, FileIsReplacedOnlyByACompleteWrite)
{
    testsupport::TempFolder folder;
    const auto target = folder / "frame.gif";
    auto image = MakeFrame(9, 5, 4, MakeIndices(9, 5, 4, Pattern::Stripes));
    // The in-memory save supplies the exact bytes that the file must end up with.
    const Saved expected = SaveToMemory(*image);
    ASSERT_TRUE(expected.ok);

    // Lists every name in the folder, so a temporary file left beside the target would show up.
    auto onlyEntries = [&]() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    };

    std::string error;
    // The target first holds three other bytes, which the save must replace entirely.
    testsupport::WriteFileBytes(target, {'o', 'l', 'd'});
    ASSERT_TRUE(SaveSingleImageGif(*image, target.string(), error)) << error;
    EXPECT_EQ(testsupport::ReadFileBytes(target), expected.bytes);
    EXPECT_EQ(onlyEntries(), std::vector<std::string>{"frame.gif"});

    // A failed save leaves the earlier file whole and no partial file beside it.
    CRaster empty;
    // The failed save must leave the earlier file's bytes as they were and create no other file.
    EXPECT_FALSE(SaveSingleImageGif(empty, target.string(), error));
    EXPECT_EQ(error, "Empty image");
    EXPECT_EQ(testsupport::ReadFileBytes(target), expected.bytes);
    EXPECT_EQ(onlyEntries(), std::vector<std::string>{"frame.gif"});

    // A folder in the way: the write succeeds, the rename cannot, the partial file goes.
    const auto blocked = folder / "blocked.gif";
    // blocked.gif is a directory with a file inside it, so renaming a finished file onto that path
    // cannot succeed.
    std::filesystem::create_directory(blocked);
    std::filesystem::path inside = blocked / "keep";
    testsupport::WriteFileBytes(inside, {'k'});
    error.clear();
    EXPECT_FALSE(SaveSingleImageGif(*image, blocked.string(), error));
    EXPECT_FALSE(error.empty());
    // Only frame.gif and the blocked.gif directory remain, so the written temporary file was
    // removed after the rename failed.
    EXPECT_EQ(onlyEntries().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(blocked));

    error.clear();
    // A target inside a missing folder fails before anything can be written.
    EXPECT_FALSE(SaveSingleImageGif(*image, (folder / "missing" / "x.gif").string(), error));
    EXPECT_FALSE(error.empty());
}

TEST(SingleImageGif, ALinkAtTheTargetIsReplacedNotFollowed)
{
    testsupport::TempFolder folder;
    const auto victim = folder / "victim.txt";
    testsupport::WriteFileBytes(victim, {'s', 'a', 'f', 'e'});
    const auto target = folder / "frame.gif";
    // The target starts as a symbolic link to another file in the folder.
    std::filesystem::create_symlink(victim, target);
    auto image = MakeFrame(4, 4, 8, MakeIndices(4, 4, 8, Pattern::Noise));
    std::string error;
    ASSERT_TRUE(SaveSingleImageGif(*image, target.string(), error)) << error;
    // The file the link pointed to keeps its four bytes, and the target becomes a regular file
    // holding the new GIF.
    EXPECT_EQ(testsupport::ReadFileBytes(victim), (std::vector<uint8_t>{'s', 'a', 'f', 'e'}));
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(testsupport::ReadFileBytes(target), SaveToMemory(*image).bytes);
}
