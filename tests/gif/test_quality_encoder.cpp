#include <gtest/gtest.h>

#include "gif/QualityEncoder.h"
#include "gif/QualityTestHelpers.h"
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

TEST(QualityEncoder, RefusesPicturesOfAnotherSize)
{
    std::vector<uint8_t> gif;
    std::string error;
    EXPECT_FALSE(EncodeQualityAnimation({MakePicture(Content::Shapes, 20, 10, 0), MakePicture(Content::Shapes, 10, 20, 1)}, {1, 1},
                                        90, gif, error));
    EXPECT_NE(error.find("picture 2"), std::string::npos) << error;
    EXPECT_FALSE(EncodeQualityAnimation({}, {}, 90, gif, error));
    EXPECT_TRUE(gif.empty());
}

}  // namespace
