// The shaping options through both roads, read back with giflib: which picture each frame shows,
// for how long, and how often the whole plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frames/GifExpansion.h"
#include "gif/QualityTestHelpers.h"
#include "gif/RasterGIF.h"
#include "gif/SingleImageGif.h"
#include "imaging/ByteStream.h"
#include "pipeline/MakeAnimation.h"
#include "support/TestSupport.h"

using qualitytest::ComposeWithGiflib;
using qualitytest::ShownFrame;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

// Colours every road keeps exactly; frame i of a list shows colour i.
const RgbColour kColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                              {0, 255, 255}, {255, 0, 255}, {128, 128, 128}, {255, 255, 255}};

// An 8-bit picture whose top-left quarter has colour 0, top-right 1, bottom-left 2, bottom-right 3
// of `colours` (all one colour when a single one is given).
void FillQuarters(CRaster& picture, int width, int height, const std::vector<RgbColour>& colours)
{
    // ASSERT_NE in a void function returns early if the 8-bit GIF raster cannot be created.
    ASSERT_NE(picture.Create(width, height, 8, kFormatGif), nullptr);
    RGBQuad* palette = picture.Palette();
    // Palette entries are blue, green, red and a zero reserved byte. Only the first colours.size()
    // entries are set.
    for (size_t i = 0; i < colours.size(); ++i)
        palette[i] = RGBQuad{colours[i].b, colours[i].g, colours[i].r, 0};
    // The index is 2 for the bottom half plus 1 for the right half. In an 8x6 picture, pixel (5,
    // 1) gets 1 and pixel (2, 4) gets 2. With a single colour, every pixel takes index 0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.RowFromTop(y)[x] =
                colours.size() == 1 ? 0 : static_cast<uint8_t>((y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0));
}

// Pictures written as GIF files; entry i shows the colours of pictures[i] with its own time.
struct Listed {
    std::vector<RgbColour> colours;
    // The entry's own display time, in the centiseconds the tests use for delays.
    int32_t time;
};

// Files are named prefix, index and ".gif", such as p0.gif. A save failure is reported, but the
// entry is still added.
std::vector<ImageEntry> WriteEntries(const TempFolder& folder, const std::vector<Listed>& list, int width, int height,
                                     const std::string& prefix = "p")
{
    std::vector<ImageEntry> entries;
    for (size_t i = 0; i < list.size(); ++i) {
        CRaster picture;
        FillQuarters(picture, width, height, list[i].colours);
        const std::string name = prefix + std::to_string(i) + ".gif";
        std::string error;
        EXPECT_TRUE(SaveSingleImageGif(picture, (folder / name).string(), error)) << error;
        entries.push_back(ImageEntry{(folder.Path() / "").string(), name, list[i].time});
    }
    return entries;
}

// Pixels are row-major, width times height of them.
RgbPicture Solid(int width, int height, RgbColour colour)
{
    return RgbPicture{width, height, std::vector<RgbColour>(static_cast<size_t>(width) * height, colour)};
}

// The picture of the given quarters (or one colour), as it is expected on the screen.
RgbPicture Quarters(int width, int height, const std::vector<RgbColour>& colours)
{
    // Starting from colour 0 serves the single-colour case directly. The loop below uses the same
    // quarter rule as FillQuarters, so the expectation matches what was written.
    RgbPicture picture = Solid(width, height, colours[0]);
    if (colours.size() == 1)
        return picture;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<size_t>(y) * width + x] =
                colours[static_cast<size_t>((y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0))];
    return picture;
}

struct Expected {
    RgbPicture picture;
    int delay;
};

// Quality level 100 selects the quality road and 0 the exact road. `options` is a copy, so the
// caller's case stays unchanged. The output is always out.gif in `folder`, and a failed make
// returns no bytes.
std::vector<uint8_t> Make(const std::vector<ImageEntry>& entries, int width, int height, MakeOptions options,
                          bool qualityRoad, const TempFolder& folder, MakeResult& result)
{
    AnimationSettings settings;
    settings.outputWidth = width;
    settings.outputHeight = height;
    options.quality.level = qualityRoad ? 100 : 0;
    const std::string target = (folder / "out.gif").string();
    result = MakeAnimationFile(entries, settings, target, {}, options);
    return result.ok ? ReadFileBytes(target) : std::vector<uint8_t>{};
}

// Frame count first, then each frame's delay and its whole picture, size included.
void ExpectShown(const std::vector<uint8_t>& bytes, const std::vector<Expected>& expected)
{
    const std::vector<ShownFrame> shown = ComposeWithGiflib(bytes);
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(shown[i].delay, expected[i].delay);
        EXPECT_TRUE(shown[i].picture.width == expected[i].picture.width &&
                    shown[i].picture.height == expected[i].picture.height &&
                    shown[i].picture.pixels == expected[i].picture.pixels);
    }
}

// Returns -2 when giflib cannot read the file. The cases use -1 for a file with no loop block.
int LoopRepeats(const std::vector<uint8_t>& bytes)
{
    const giftest::GifHandle gif = giftest::SlurpWithGiflib(bytes);
    return gif ? giftest::LoopRepeatCount(gif.get()) : -2;
}

// n solid pictures of distinct colours; picture i is shown (i + 1) * 10 cs.
std::vector<Listed> SolidList(int n)
{
    std::vector<Listed> list;
    for (int i = 0; i < n; ++i)
        list.push_back({{kColours[i]}, (i + 1) * 10});
    return list;
}

// Frames of solid pictures: the colour index and the delay of each.
std::vector<Expected> SolidFrames(int width, int height, const std::vector<std::pair<int, int>>& frames)
{
    std::vector<Expected> expected;
    for (const auto& [colour, delay] : frames)
        expected.push_back({Solid(width, height, kColours[colour]), delay});
    return expected;
}

TEST(ShapeMake, OrderTimesAndPlaysOnBothRoads)
{
    using Order = ShapeOptions::Order;
    struct Case {
        const char* name;
        std::vector<Listed> list;
        MakeOptions options;
        std::vector<std::pair<int, int>> frames;  // colour, delay
        int loopRepeats;                          // -1: no loop block
        bool delaysRaised = false;
    };
    // Builds default MakeOptions and applies one change to them.
    const auto with = [](auto change) {
        MakeOptions options;
        change(options);
        return options;
    };
    // Worked cases: ping-pong of four frames gives 0 1 2 3 2 1 without repeating the ends. Speed 3
    // turns times 10, 20 and 30 into running ends of 3.33, 10 and 20, rounded to 3, 10 and 20, so
    // the delays are 3, 7 and 10. Step 2 over five frames keeps 0, 2 and 4 with 10+20, 30+40 and
    // 50. Merging adds runs: 10+15, 20 and 5+7. Plays n is expected as a repeat count of n − 1,
    // and one play writes no loop block.
    const std::vector<Case> cases = {
        {"as listed", SolidList(3), {}, {{0, 10}, {1, 20}, {2, 30}}, 0},
        {"plays once", SolidList(2), with([](MakeOptions& o) { o.plays = 1; }), {{0, 10}, {1, 20}}, -1},
        {"plays 3 times", SolidList(2), with([](MakeOptions& o) { o.plays = 3; }), {{0, 10}, {1, 20}}, 2},
        {"plays 65536 times", SolidList(1), with([](MakeOptions& o) { o.plays = 65536; }), {{0, 10}}, 65535},
        {"reverse", SolidList(3), with([](MakeOptions& o) { o.shape.order = Order::Reverse; }),
         {{2, 30}, {1, 20}, {0, 10}}, 0},
        {"ping-pong", SolidList(4), with([](MakeOptions& o) { o.shape.order = Order::PingPong; }),
         {{0, 10}, {1, 20}, {2, 30}, {3, 40}, {2, 30}, {1, 20}}, 0},
        {"speed 3 carries the rounding", SolidList(3), with([](MakeOptions& o) { o.shape.speed = 3; }),
         {{0, 3}, {1, 7}, {2, 10}}, 0},
        {"speed 8 raises to 2 cs", SolidList(3), with([](MakeOptions& o) { o.shape.speed = 8; }),
         {{0, 2}, {1, 3}, {2, 4}}, 0, true},
        {"step 2 sums the times", SolidList(5), with([](MakeOptions& o) { o.shape.step = 2; }),
         {{0, 30}, {2, 70}, {4, 50}}, 0},
        {"duplicates merged",
         {{{kColours[0]}, 10}, {{kColours[0]}, 15}, {{kColours[1]}, 20}, {{kColours[0]}, 5}, {{kColours[0]}, 7}},
         with([](MakeOptions& o) { o.shape.mergeDuplicates = true; }),
         {{0, 25}, {1, 20}, {0, 12}}, 0},
        {"step, ping-pong, plays twice", SolidList(7),
         with([](MakeOptions& o) {
             // Seven frames at step 3 keep 0 (10+20+30=60), 3 (40+50+60=150) and 6 (70). Ping-pong
             // then adds 3 again, and two plays give repeat count 1.
             o.shape.step = 3;
             o.shape.order = Order::PingPong;
             o.plays = 2;
         }),
         {{0, 60}, {3, 150}, {6, 70}, {3, 150}}, 1},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder on each road, and both roads must show the same frames.
        for (bool qualityRoad : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (qualityRoad ? ", quality road" : ", exact road"));
            TempFolder folder;
            const std::vector<ImageEntry> entries = WriteEntries(folder, c.list, 8, 6);
            MakeResult result;
            const std::vector<uint8_t> bytes = Make(entries, 8, 6, c.options, qualityRoad, folder, result);
            ASSERT_TRUE(result.ok) << result.reason;
            // Only the speed-8 case expects a delay to be raised.
            EXPECT_EQ(result.delaysRaised, c.delaysRaised);
            ExpectShown(bytes, SolidFrames(8, 6, c.frames));
            EXPECT_EQ(LoopRepeats(bytes), c.loopRepeats);
        }
    }
}

// A 12x8 picture of four coloured quarters (6x4 each), cut before it is sized to the output.
TEST(ShapeMake, CropCutsEveryPictureBeforeItIsSized)
{
    // Both pictures use the same quarter layout, with colours 0–3 in the first and 4–7 in the
    // second.
    const std::vector<RgbColour> quarters(std::begin(kColours), std::begin(kColours) + 4);
    const std::vector<RgbColour> swapped = {kColours[4], kColours[5], kColours[6], kColours[7]};
    const auto pixels = [](double w, double h, double x, double y) {
        return CropSpec{CropSpec::Unit::Pixels, w, h, x, y};
    };
    const auto percent = [](double w, double h, double x, double y) {
        return CropSpec{CropSpec::Unit::Percent, w, h, x, y};
    };
    struct Case {
        const char* name;
        CropSpec crop;
        int width;
        int height;
        std::vector<RgbColour> firstFrame;  // the quarters the output shows of the first picture
    };
    // On the 12x8 source, 6x4 at (6, 4) is the bottom-right quarter. 6x4 at (3, 2) takes 3x2 of
    // each quarter. 100x100 at (6, 0) clips to the right half, 6x8. 9x4 at (-3, 0) clips to 6x4 at
    // (0, 0). 50% by 50% at (0%, 50%) is 6x4 at (0, 4).
    const Case cases[] = {
        {"inside, one quarter", pixels(6, 4, 6, 4), 6, 4, {kColours[3]}},
        {"inside, across the middle", pixels(6, 4, 3, 2), 6, 4, quarters},
        {"clipped at the right and bottom", pixels(100, 100, 6, 0), 6, 8, {kColours[1], kColours[1], kColours[3], kColours[3]}},
        {"clipped at the left", pixels(9, 4, -3, 0), 6, 4, {kColours[0]}},
        {"percent", percent(50, 50, 0, 50), 6, 4, {kColours[2]}},
    };
    for (const Case& c : cases) {
        for (bool qualityRoad : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (qualityRoad ? ", quality road" : ", exact road"));
            TempFolder folder;
            const std::vector<ImageEntry> entries = WriteEntries(folder, {{quarters, 10}, {swapped, 20}}, 12, 8);
            MakeOptions options;
            options.shape.crop = c.crop;
            MakeResult result;
            const std::vector<uint8_t> bytes = Make(entries, c.width, c.height, options, qualityRoad, folder, result);
            ASSERT_TRUE(result.ok) << result.reason;
            // The same rectangle of the second picture shows its colours in the same places.
            std::vector<RgbColour> second;
            // Finds each shown colour's place among the first picture's quarters and takes the
            // second picture's colour at that place.
            for (const RgbColour& colour : c.firstFrame)
                second.push_back(swapped[static_cast<size_t>(std::find(quarters.begin(), quarters.end(), colour) - quarters.begin())]);
            ExpectShown(bytes, {{Quarters(c.width, c.height, c.firstFrame), 10}, {Quarters(c.width, c.height, second), 20}});
        }
    }
}

TEST(ShapeMake, CropThatLeavesNothingNamesThePicture)
{
    // A 5x5 cut at (10, 10) fits the 20x20 pictures but leaves nothing of the 4x4 one. The failure
    // must name that file and its size, and write no output.
    for (bool qualityRoad : {false, true}) {
        SCOPED_TRACE(qualityRoad ? "quality road" : "exact road");
        TempFolder folder;
        std::vector<ImageEntry> entries = WriteEntries(folder, SolidList(2), 20, 20);
        // A third entry named small0.gif, so that the failure can be traced to it alone.
        entries.push_back(WriteEntries(folder, {{{kColours[5]}, 10}}, 4, 4, "small")[0]);
        MakeOptions options;
        options.shape.crop = CropSpec{CropSpec::Unit::Pixels, 5, 5, 10, 10};
        MakeResult result;
        Make(entries, 8, 8, options, qualityRoad, folder, result);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.cropLeftNothing);
        EXPECT_EQ(result.failedPath, (folder / "small0.gif").string());
        EXPECT_NE(result.reason.find("4x4"), std::string::npos) << result.reason;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.gif"));
    }
}

// An animated GIF of three frames at 20, 7 and 40 cs, expanded as the add command does.
TEST(ShapeMake, KeepGifTimesUsesTheGifsOwnDelays)
{
    TempFolder folder;
    std::vector<std::unique_ptr<CRaster>> frames;
    CRaster* pointers[3];
    // Each frame's own delay, in centiseconds, as written into the animated GIF.
    const int delays[] = {20, 7, 40};
    for (int i = 0; i < 3; ++i) {
        frames.push_back(std::make_unique<CRaster>(kFormatGif));
        FillQuarters(*frames.back(), 8, 6, {kColours[i]});
        frames.back()->frameDelay = delays[i];
        pointers[i] = frames.back().get();
    }
    CFileStream file;
    ASSERT_TRUE(file.OpenStream((folder / "anim.gif").string(), "wb"));
    CRasterGIF writer;
    ASSERT_TRUE(writer.Encode(&file, pointers, 3, true, false)) << writer.lastError;
    file.CloseStream();
    TempFrameFiles temp((folder.Path()).string());
    // Splits the animated GIF into one entry per frame, with the frame files kept by `temp`.
    std::vector<ImageEntry> entries = ExpandGif((folder.Path() / "").string(), "anim.gif", temp).entries;
    ASSERT_EQ(entries.size(), 3u);
    for (bool keep : {false, true}) {
        for (bool qualityRoad : {false, true}) {
            SCOPED_TRACE(std::string(keep ? "kept" : "list time") + (qualityRoad ? ", quality road" : ", exact road"));
            MakeOptions options;
            options.shape.keepGifTimes = keep;
            MakeResult result;
            const std::vector<uint8_t> bytes = Make(entries, 8, 6, options, qualityRoad, folder, result);
            ASSERT_TRUE(result.ok) << result.reason;
            // With the GIF's times kept, the delays are 20, 7 and 40. Without them, every frame is
            // expected at 100.
            ExpectShown(bytes, keep ? SolidFrames(8, 6, {{0, 20}, {1, 7}, {2, 40}})
                                    : SolidFrames(8, 6, {{0, 100}, {1, 100}, {2, 100}}));
        }
    }
}

}  // namespace
