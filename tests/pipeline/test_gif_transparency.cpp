#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <png.h>

#include "formats/FormatTestHelpers.h"
#include "gif/GifTestHelpers.h"
#include "pipeline/MakeAnimation.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

using Rgba = std::array<uint8_t, 4>;
constexpr int kWidth = 30;
constexpr int kHeight = 10;
constexpr Rgba kNothing{0, 0, 0, 0};

// The bands at their own size, a tenth of a second a frame.
AnimationSettings BandSettings()
{
    AnimationSettings settings;
    settings.outputWidth = kWidth;
    settings.outputHeight = kHeight;
    settings.displayTime = 10;
    return settings;
}

// The files a picture with alpha comes in: PNG, and TIFF with either kind of alpha sample.
enum class AlphaFile { Png, TiffUnassociated, TiffAssociated };
struct AlphaSource {
    const char* name;
    AlphaFile kind;
    const char* extension;
};
constexpr AlphaSource kAlphaSources[] = {
    {"PNG", AlphaFile::Png, ".png"},
    {"TIFF, unassociated alpha", AlphaFile::TiffUnassociated, ".tif"},
    {"TIFF, associated alpha", AlphaFile::TiffAssociated, ".tif"},
};

// Three upright bands: x 0-9 red at opacity 0, x 10-19 blue at opacity 128, x 20-29 green
// opaque; with `greenGoes`, x 20-24 turn fully transparent as well. `path` gets the kind's ending.
fs::path WriteBands(fs::path path, bool greenGoes, AlphaFile kind = AlphaFile::Png)
{
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgba pixel = x < 10                    ? Rgba{255, 0, 0, 0}
                               : x < 20                  ? Rgba{0, 0, 255, 128}
                               : greenGoes && x < 25     ? Rgba{0, 255, 0, 0}
                                                         : Rgba{0, 255, 0, 255};
            std::copy(pixel.begin(), pixel.end(), &rgba[(y * kWidth + x) * 4]);
        }
    if (kind != AlphaFile::Png) {
        path.replace_extension(".tif");
        EXPECT_TRUE(formattest::WriteRgbaTiff(path, kWidth, kHeight, rgba, kind == AlphaFile::TiffAssociated));
        return path;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr), 0);
    return path;
}

// What a viewer shows after each frame, RGBA: the screen starts showing nothing, a frame's
// transparent pixels leave what lies beneath, and disposal 2 makes its rectangle show nothing
// again before the next frame.
std::vector<std::vector<Rgba>> ComposeWithAlpha(const std::vector<uint8_t>& bytes)
{
    std::vector<std::vector<Rgba>> shown;
    giftest::GifHandle gif = giftest::SlurpWithGiflib(bytes);
    if (!gif)
        return shown;
    std::vector<Rgba> screen(static_cast<size_t>(gif->SWidth) * static_cast<size_t>(gif->SHeight), kNothing);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif.get(), i, &control);
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        EXPECT_LE(d.Left + d.Width, gif->SWidth);
        EXPECT_LE(d.Top + d.Height, gif->SHeight);
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor)
                    continue;
                const GifColorType c = map->Colors[index];
                screen[static_cast<size_t>((d.Top + y) * gif->SWidth + d.Left + x)] = Rgba{c.Red, c.Green, c.Blue, 255};
            }
        for (int k = 0; k < std::max(1, control.DelayTime / 10); ++k)
            shown.push_back(screen);
        if (control.DisposalMode == DISPOSE_BACKGROUND)
            for (int y = d.Top; y < d.Top + d.Height; ++y)
                for (int x = d.Left; x < d.Left + d.Width; ++x)
                    screen[static_cast<size_t>(y * gif->SWidth + x)] = kNothing;
    }
    return shown;
}

std::string Text(const Rgba& c)
{
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]) + ")";
}

struct Road {
    const char* name;
    int quality;
};
constexpr Road kRoads[] = {{"exact", 0}, {"quality 90", 90}, {"quality 30", 30}};

}  // namespace

// Frames A (bands), B (part of the green gone), A again, each shown 10 cs: every pixel of every
// shown frame, on both roads and with lossy LZW, for each way of treating opacity.
TEST(GifTransparency, ViewersSeeTheOpacityAsAsked)
{
    for (const AlphaSource& source : kAlphaSources) {
        SCOPED_TRACE(source.name);
        TempFolder folder;
        const std::string a = WriteBands(folder / "a.png", false, source.kind).filename().string();
        const std::string b = WriteBands(folder / "b.png", true, source.kind).filename().string();
        const std::string dir = folder.Path().string() + "/";
        const std::vector<ImageEntry> entries{{dir, a}, {dir, b}, {dir, a}};
        const AnimationSettings settings = BandSettings();

        constexpr Rgba kGreen{0, 255, 0, 255};
        constexpr Rgba kBlue{0, 0, 255, 255};
        constexpr Rgba kWhite{255, 255, 255, 255};
        // Opacity 128 over white: (0 * 128 + 255 * 127 + 127) / 255 = 127 in red and green.
        constexpr Rgba kBlueOverWhite{127, 127, 255, 255};
        const struct {
            const char* name;
            bool transparent;
            bool blend;
            Rgba hidden, half, goneGreen;
        } cases[] = {
            {"transparent", true, false, kNothing, kBlue, kNothing},
            {"transparent over white", true, true, kNothing, kBlueOverWhite, kNothing},
            {"blended over white", false, true, kWhite, kBlueOverWhite, kWhite},
        };
        for (const Road& road : kRoads)
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(road.name) + ", " + c.name);
                MakeOptions options;
                options.quality.level = road.quality;
                options.transparent = c.transparent;
                options.blendBackground = c.blend;
                options.background = 0xFFFFFF;
                const fs::path target = folder / "out.gif";
                const MakeResult result = MakeAnimationFile(entries, settings, target.string(), {}, options);
                ASSERT_TRUE(result.ok) << result.reason;
                const auto shown = ComposeWithAlpha(ReadFileBytes(target));
                ASSERT_EQ(shown.size(), 3u);
                for (int frame = 0; frame < 3; ++frame)
                    for (int x = 0; x < kWidth; ++x) {
                        const Rgba want = x < 10 ? c.hidden : x < 20 ? c.half : frame == 1 && x < 25 ? c.goneGreen : kGreen;
                        for (int y = 0; y < kHeight; ++y)
                            ASSERT_EQ(Text(shown[frame][y * kWidth + x]), Text(want)) << "frame " << frame << " at " << x << "," << y;
                    }
            }
    }
}

// Without the options a GIF drops alpha as it always has: a TIFF's colours are shown as its
// decoder gives them, multiplied by their alpha (black where transparent), every pixel opaque.
TEST(GifTransparency, WithoutTheOptionsATiffsAlphaIsDroppedAsBefore)
{
    TempFolder folder;
    const AnimationSettings settings = BandSettings();
    for (const AlphaSource& source : kAlphaSources) {
        if (source.kind == AlphaFile::Png)
            continue;
        SCOPED_TRACE(source.name);
        const fs::path picture = WriteBands(folder / "a.tif", false, source.kind);
        const fs::path target = folder / "out.gif";
        ASSERT_TRUE(MakeAnimationFile({{folder.Path().string() + "/", picture.filename().string()}}, settings,
                                      target.string()).ok);
        const auto shown = ComposeWithAlpha(ReadFileBytes(target));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(Text(shown[0][5]), Text(Rgba{0, 0, 0, 255}));
        EXPECT_EQ(Text(shown[0][15]), Text(Rgba{0, 0, 128, 255}));
        EXPECT_EQ(Text(shown[0][25]), Text(Rgba{0, 255, 0, 255}));
    }
}

// A see-through pixel that comes back: frames of mixed pictures keep showing what each frame
// should after a transparent stretch, including the opaque fixture frames in between.
TEST(GifTransparency, OpaqueFramesAfterSeeThroughOnesCoverTheScreen)
{
    TempFolder folder;
    WriteBands(folder / "b.png", true);
    const std::string dir = folder.Path().string() + "/";
    const std::vector<ImageEntry> entries{{dir, "b.png"},
                                          {testsupport::DecoderFixture("").string(), "png_rgb_8bit.png"},
                                          {dir, "b.png"}};
    const AnimationSettings settings = BandSettings();
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        MakeOptions options;
        options.quality.level = road.quality;
        options.transparent = true;
        const fs::path target = folder / "out.gif";
        ASSERT_TRUE(MakeAnimationFile(entries, settings, target.string(), {}, options).ok);
        const auto shown = ComposeWithAlpha(ReadFileBytes(target));
        ASSERT_EQ(shown.size(), 3u);
        for (int frame = 0; frame < 3; ++frame)
            for (int x = 0; x < kWidth; ++x) {
                const bool clear = frame != 1 && x < 25 && (x < 10 || x >= 20);
                EXPECT_EQ(shown[frame][x][3], clear ? 0 : 255) << "frame " << frame << " at " << x;
            }
    }
}

// Pictures without opacity: the option changes nothing on the exact road, and a background that
// was only the padding's default does not count as given.
TEST(GifTransparency, OpaquePicturesKeepTheExactRoadsBytes)
{
    TempFolder folder;
    const std::vector<ImageEntry> entries{{testsupport::DecoderFixture("").string(), "png_rgb_8bit.png"},
                                          {testsupport::DecoderFixture("").string(), "jpeg_baseline_420.jpg"}};
    AnimationSettings settings;
    settings.outputWidth = 40;
    settings.outputHeight = 30;
    const fs::path plain = folder / "plain.gif";
    const fs::path transparent = folder / "transparent.gif";
    ASSERT_TRUE(MakeAnimationFile(entries, settings, plain.string()).ok);
    MakeOptions options;
    options.transparent = true;
    options.blendBackground = true;
    ASSERT_TRUE(MakeAnimationFile(entries, settings, transparent.string(), {}, options).ok);
    EXPECT_EQ(ReadFileBytes(plain), ReadFileBytes(transparent));
}

// A GIF source's transparent colour is opacity 0: it stays see-through in a transparent GIF and
// in WebP.
TEST(GifTransparency, AGifSourcesTransparentColourIsSeeThrough)
{
    TempFolder folder;
    WriteBands(folder / "a.png", false);
    const std::string dir = folder.Path().string() + "/";
    const AnimationSettings settings = BandSettings();
    MakeOptions options;
    options.transparent = true;
    ASSERT_TRUE(MakeAnimationFile({{dir, "a.png"}}, settings, (folder / "still.gif").string(), {}, options).ok);

    const fs::path again = folder / "again.gif";
    ASSERT_TRUE(MakeAnimationFile({{dir, "still.gif"}}, settings, again.string(), {}, options).ok);
    const auto shown = ComposeWithAlpha(ReadFileBytes(again));
    ASSERT_EQ(shown.size(), 1u);
    MakeOptions webp;
    webp.format = OutputFormat::Webp;
    webp.lossless = true;
    const fs::path webpFile = folder / "a.webp";
    ASSERT_TRUE(MakeAnimationFile({{dir, "still.gif"}}, settings, webpFile.string(), {}, webp).ok);
    const formattest::DecodedAnimation decoded = formattest::DecodeWebp(ReadFileBytes(webpFile));
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.frames.size(), 1u);
    for (int x = 0; x < kWidth; ++x) {
        const int opacity = x < 10 ? 0 : 255;
        EXPECT_EQ(shown[0][x][3], opacity) << "GIF at " << x;
        EXPECT_EQ(decoded.frames[0][static_cast<size_t>(x) * 4 + 3], opacity) << "WebP at " << x;
    }
}

// A GIF keeps a GIF source's transparent colour as GIFs always have: a given background is only
// blended under an alpha plane, so it does not fill what stayed see-through without it.
TEST(GifTransparency, ABackgroundLeavesAGifSourcesTransparencyAsItWas)
{
    TempFolder folder;
    WriteBands(folder / "a.png", false);
    const std::string dir = folder.Path().string() + "/";
    AnimationSettings settings;
    settings.outputWidth = kWidth;
    settings.outputHeight = kHeight;
    MakeOptions seeThrough;
    seeThrough.transparent = true;
    ASSERT_TRUE(MakeAnimationFile({{dir, "a.png"}}, settings, (folder / "still.gif").string(), {}, seeThrough).ok);

    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        MakeOptions plain;
        plain.quality.level = road.quality;
        MakeOptions blended = plain;
        blended.blendBackground = true;
        blended.background = 0xFFFFFF;
        ASSERT_TRUE(MakeAnimationFile({{dir, "still.gif"}}, settings, (folder / "plain.gif").string(), {}, plain).ok);
        ASSERT_TRUE(MakeAnimationFile({{dir, "still.gif"}}, settings, (folder / "blended.gif").string(), {}, blended).ok);
        EXPECT_EQ(ReadFileBytes(folder / "plain.gif"), ReadFileBytes(folder / "blended.gif"));
    }
}
