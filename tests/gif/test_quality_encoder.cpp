#include <gtest/gtest.h>

#include "gif/QualityEncoder.h"
#include "gif/QualityTestHelpers.h"
#include "imaging/ByteStream.h"
#include "imaging/PaletteKMeans.h"

namespace {

using qualitytest::ComposeWithGiflib;
using qualitytest::Content;
using qualitytest::MakePicture;
using qualitytest::ShownFrame;

std::vector<ShownFrame> EncodeAndCompose(const std::vector<RgbPicture>& pictures, const std::vector<int>& delays, int level,
                                         std::vector<uint8_t>* bytes = nullptr)
{
    std::vector<uint8_t> gif;
    std::string error;
    EXPECT_TRUE(EncodeQualityAnimation(pictures, delays, level, gif, error)) << error;
    if (bytes != nullptr)
        *bytes = gif;
    return ComposeWithGiflib(gif);
}

TEST(QualityEncoder, RoundTripsStayWithinEachLevelsTolerance)
{
    const int levels[] = {1, 30, 60, 90, 100};
    const Content contents[] = {Content::FewColours, Content::Shapes, Content::Gradient, Content::Noise};
    for (Content content : contents) {
        std::vector<RgbPicture> pictures;
        std::vector<int> delays;
        for (int i = 0; i < 5; ++i) {
            pictures.push_back(MakePicture(content, 48, 32, i));
            delays.push_back(3 + i);
        }
        std::vector<RgbColour> distinct;
        bool fewColours = true;
        for (const RgbPicture& p : pictures)
            fewColours = fewColours && CollectDistinctColours(p, 256, distinct);
        for (int level : levels) {
            SCOPED_TRACE(std::string(qualitytest::ContentName(content)) + " at level " + std::to_string(level));
            const std::vector<ShownFrame> shown = EncodeAndCompose(pictures, delays, level);
            ASSERT_FALSE(shown.empty());
            const std::vector<const RgbPicture*> timeline = qualitytest::Timeline(shown);
            ASSERT_EQ(timeline.size(), 3u + 4 + 5 + 6 + 7);
            size_t t = 0;
            for (size_t i = 0; i < pictures.size(); ++i) {
                const RgbPicture& seen = *timeline[t];
                t += static_cast<size_t>(delays[i]);
                ASSERT_EQ(seen.width, 48);
                ASSERT_EQ(seen.height, 32);
                if (fewColours) {
                    // Mapped without error: only the level's tolerances apart, and equal at 100.
                    EXPECT_LE(qualitytest::WorstDistance(seen, pictures[i]), ExactColourTolerance(ParamsForLevel(level)))
                        << "frame " << i;
                } else {
                    const double floor = level >= 90 ? 30 : level >= 60 ? 26 : 18;
                    EXPECT_GE(qualitytest::Psnr(seen, pictures[i]), content == Content::Noise ? floor - 14 : floor) << "frame " << i;
                }
            }
        }
    }
    EXPECT_EQ(ExactColourTolerance(ParamsForLevel(100)), 0);
}

TEST(QualityEncoder, EqualFramesBecomeOneFrameWithTheSummedDelay)
{
    const RgbPicture still = MakePicture(Content::Gradient, 40, 30, 0);
    std::vector<uint8_t> bytes;
    const std::vector<ShownFrame> shown = EncodeAndCompose({still, still, still}, {10, 20, 30}, 100, &bytes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].delay, 60);

    // A delay past the field's 65535 goes on in a frame of one transparent pixel.
    const std::vector<ShownFrame> longer = EncodeAndCompose({still, still}, {65000, 1000}, 100);
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_EQ(longer[0].delay, 65000);
    EXPECT_EQ(longer[1].delay, 1000);
    EXPECT_EQ(longer[1].picture.pixels, longer[0].picture.pixels);
}

TEST(QualityEncoder, ChangeInOneCornerGivesACroppedFrameThatComposesRight)
{
    const RgbPicture first = MakePicture(Content::FewColours, 64, 48, 0);
    RgbPicture second = first;
    for (int y = 40; y < 45; ++y)
        for (int x = 55; x < 62; ++x)
            second.pixels[static_cast<size_t>(y * 64 + x)] = RgbColour{255, 0, 255};
    // Inside the rectangle, pixel (57, 42) keeps its colour.
    second.pixels[42 * 64 + 57] = first.pixels[42 * 64 + 57];
    std::vector<uint8_t> bytes;
    const std::vector<ShownFrame> shown = EncodeAndCompose({first, second}, {5, 5}, 100, &bytes);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].picture.pixels, first.pixels);
    EXPECT_EQ(shown[1].picture.pixels, second.pixels);

    giftest::GifHandle gif = giftest::SlurpWithGiflib(bytes);
    ASSERT_TRUE(gif);
    const GifImageDesc& d = gif->SavedImages[1].ImageDesc;
    EXPECT_EQ(d.Left, 55);
    EXPECT_EQ(d.Top, 40);
    EXPECT_EQ(d.Width, 7);
    EXPECT_EQ(d.Height, 5);
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), 1, &control), GIF_OK);
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
    EXPECT_NE(control.TransparentColor, NO_TRANSPARENT_COLOR);
    // The new colour joined the global table: no local one.
    EXPECT_EQ(d.ColorMap, nullptr);
}

TEST(QualityEncoder, FullPalettesStillComposeExactly)
{
    // The same 256 colours in both frames, the lower half of the second in another order: the
    // global table is full and every entry is drawn, so no index is left for transparency, yet
    // the upper half is kept from the first frame.
    auto colour = [](int i) { return RgbColour{static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i % 7)}; };
    RgbPicture first, second;
    first.width = second.width = 32;
    first.height = second.height = 16;
    for (int i = 0; i < 512; ++i) {
        first.pixels.push_back(colour(i % 256));
        second.pixels.push_back(i < 256 ? colour(i) : colour((i * 37 + 11) % 256));
    }
    const std::vector<ShownFrame> shown = EncodeAndCompose({first, second}, {4, 4}, 100);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].picture.pixels, first.pixels);
    EXPECT_EQ(shown[1].picture.pixels, second.pixels);
}

TEST(QualityEncoder, RefusesPicturesOfAnotherSizeAndDelaysOutsideTheField)
{
    const RgbPicture small = MakePicture(Content::Shapes, 20, 10, 0);
    struct Case {
        std::vector<RgbPicture> pictures;
        std::vector<int> delays;
        const char* reason;
    };
    const Case cases[] = {
        {{small, MakePicture(Content::Shapes, 10, 20, 1)}, {1, 1}, "picture 2 does not have the size"},
        {{}, {}, "at least one picture"},
        {{small, small}, {5}, "one delay per picture"},
        {{small, small}, {5, 0}, "delay 0 of picture 2 is outside 1..65535"},
        {{small}, {65536}, "delay 65536 of picture 1"},
        {{small}, {-3}, "delay -3 of picture 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<uint8_t> gif;
        std::string lastError;
        EXPECT_FALSE(EncodeQualityAnimation(c.pictures, c.delays, 90, gif, lastError));
        EXPECT_NE(lastError.find(c.reason), std::string::npos) << lastError;
        EXPECT_TRUE(gif.empty());
    }
    std::vector<uint8_t> gif;
    std::string lastError;
    EXPECT_TRUE(EncodeQualityAnimation({small, small}, {1, 65535}, 90, gif, lastError)) << lastError;
}

TEST(QualityEncoder, AddFrameRefusesWhatItCannotWriteWithItsOwnReason)
{
    const QualityLevelParams params = ParamsForLevel(90);
    PreparedFrame good;
    good.picture = MakePicture(Content::FewColours, 16, 8, 0);
    good.delay = 4;
    PreparePalette(good, params);
    struct Case {
        const char* name;
        void (*spoil)(PreparedFrame&);
        const char* reason;
    };
    const Case cases[] = {
        {"no palette", [](PreparedFrame& f) { f.palette.clear(); }, "no palette"},
        {"other size", [](PreparedFrame& f) { f.picture = MakePicture(Content::FewColours, 8, 16, 0); }, "size of the animation"},
        {"delay past the field", [](PreparedFrame& f) { f.delay = 65536; }, "delay 65536"},
        {"negative delay", [](PreparedFrame& f) { f.delay = -1; }, "delay -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryStream stream;
        CQualityEncoder encoder(16, 8, params);
        ASSERT_TRUE(encoder.Begin(stream)) << encoder.lastError;
        PreparedFrame frame = good;
        c.spoil(frame);
        EXPECT_FALSE(encoder.AddFrame(frame, stream));
        EXPECT_NE(encoder.lastError.find(c.reason), std::string::npos) << encoder.lastError;
        // The encoder is still usable: nothing of the refused frame was kept.
        EXPECT_TRUE(encoder.AddFrame(good, stream)) << encoder.lastError;
        EXPECT_TRUE(encoder.Finish(stream)) << encoder.lastError;
        EXPECT_EQ(ComposeWithGiflib(stream.Contents()).size(), 1u);
    }
}

TEST(QualityEncoder, LocalTableHoldsTheTransparentIndexPastItsColours)
{
    // At level 1 a picture of many colours gets 16. The first frame (reds) gives the global
    // table; the second paints its upper half blue, which the reds serve badly, so it takes its own
    // 16 colours as a local table. Every third pixel of the upper half stays red, transparent
    // with index 16, past a full power of two: the table must grow to 32 entries.
    std::mt19937 random(3);
    RgbPicture first;
    first.width = 40;
    first.height = 20;
    for (int i = 0; i < 40 * 20; ++i)
        first.pixels.push_back(RgbColour{static_cast<uint8_t>(100 + random() % 150), static_cast<uint8_t>(random() % 40), 0});
    RgbPicture second = first;
    for (int i = 0; i < 40 * 10; ++i)
        if (i % 3 != 0)
            second.pixels[static_cast<size_t>(i)] = RgbColour{0, static_cast<uint8_t>(random() % 60), static_cast<uint8_t>(100 + random() % 150)};
    std::vector<uint8_t> bytes;
    const std::vector<ShownFrame> shown = EncodeAndCompose({first, second}, {5, 5}, 1, &bytes);
    ASSERT_EQ(shown.size(), 2u);
    for (int i = 0; i < 40 * 20; i += 3)
        ASSERT_EQ(shown[1].picture.pixels[static_cast<size_t>(i)], shown[0].picture.pixels[static_cast<size_t>(i)]) << i;
    giftest::GifHandle gif = giftest::SlurpWithGiflib(bytes);
    ASSERT_TRUE(gif);
    const ColorMapObject* local = gif->SavedImages[1].ImageDesc.ColorMap;
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->ColorCount, 32);
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), 1, &control), GIF_OK);
    EXPECT_EQ(control.TransparentColor, 16);
}

TEST(QualityEncoder, FramesThatFillTheCodeTableRoundTripThroughGiflib)
{
    // 256 colours of noise: every string is new, so each frame fills the 4096 codes several times
    // and crosses every code width; lossless levels must come back exactly, the others within
    // their tolerance.
    std::mt19937 random(11);
    std::vector<RgbColour> colours(256);
    for (RgbColour& c : colours)
        c = RgbColour{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
    std::vector<RgbPicture> pictures(3);
    for (RgbPicture& picture : pictures) {
        picture.width = 160;
        picture.height = 120;
        for (int i = 0; i < 160 * 120; ++i)
            picture.pixels.push_back(colours[random() % 256]);
    }
    // The middle frame changes only a band, so the later frames are cropped and partly transparent.
    pictures[2] = pictures[1];
    for (int i = 40 * 160; i < 90 * 160; ++i)
        pictures[2].pixels[static_cast<size_t>(i)] = colours[random() % 256];
    for (int level : {100, 90, 40, 1}) {
        SCOPED_TRACE(level);
        const std::vector<ShownFrame> shown = EncodeAndCompose(pictures, {2, 3, 4}, level);
        ASSERT_EQ(shown.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_LE(qualitytest::WorstDistance(shown[i].picture, pictures[i]), ExactColourTolerance(ParamsForLevel(level)))
                << "frame " << i;
    }
}

TEST(FrameOptimiser, KeepsPixelsWithinToleranceOfWhatIsShownOrWhatItWasDrawnFor)
{
    // One pixel shows palette colour (100, 100, 100), drawn for source colour (100, 106, 100):
    // green 6 away, PerceivedDistance 144. The next target moves green by `step` from the
    // source it was drawn for.
    struct Case {
        int step;       // green offset from the drawn-for colour
        int tolerance;
        bool drawn;
    };
    const Case cases[] = {
        {0, 0, false},    // the drawn-for colour itself
        {-6, 0, false},   // what is shown
        {1, 0, true},     // nothing else without tolerance
        {3, 36, false},   // 4 * 3^2 = 36 from the drawn-for colour: just within
        {4, 63, true},    // 64 from the drawn-for colour, 400 from what is shown
        {-9, 36, false},  // 36 from what is shown, 324 from the drawn-for colour
        {-10, 63, true},  // 64 from what is shown, 400 from the drawn-for colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + ", tolerance " + std::to_string(c.tolerance));
        CFrameOptimiser optimiser(2, 1);
        optimiser.Start();
        RgbPicture source;
        source.width = 2;
        source.height = 1;
        source.pixels = {RgbColour{100, 106, 100}, RgbColour{0, 0, 0}};
        const RgbColour palette[] = {{100, 100, 100}, {0, 0, 0}};
        const uint8_t indices[] = {0, 1};
        optimiser.Apply(source, ScreenRect{0, 0, 2, 1}, indices, palette, -1);
        RgbPicture target = source;
        target.pixels[0].g = static_cast<uint8_t>(106 + c.step);
        std::vector<uint8_t> draw;
        const ScreenRect rect = optimiser.FindChanges(target, c.tolerance, draw);
        EXPECT_EQ(!rect.Empty(), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(rect.left, 0);
            EXPECT_EQ(rect.width, 1);
            EXPECT_EQ(draw, std::vector<uint8_t>{1});
        }
    }
}

}  // namespace
