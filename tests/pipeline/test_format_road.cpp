/*
 * Tests for the roads to WebP, APNG, MP4 and WebM output, mostly run through MakeAnimationFile on
 * fixture pictures or generated alpha pictures. They check which format a target name picks, and
 * that the number of jobs does not change the bytes written. Lossless WebP and APNG must keep each
 * frame's pixels, delay, alpha and crop. A play count must reach WebP's ANIM loop count and APNG's
 * acTL num_plays. Failure and cancel leave an old target untouched, a WebP size limit either finds
 * a fitting quality or writes nothing, and a video sample has key frames exactly where asked.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <png.h>

#include "formats/FormatTestHelpers.h"
#include "formats/VideoWriter.h"
#include "imaging/ChildProcess.h"
#include "pipeline/FormatRoad.h"
#include "pipeline/MakeAnimation.h"
#include "pipeline/OutputFormat.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using formattest::DecodeWebp;
using formattest::DecodeWithFfmpeg;
using testsupport::DecoderFixture;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

namespace {

ImageEntry Fixture(const std::string& name)
{
    // DecoderFixture with an empty name gives the fixture folder, which becomes the entry's folder
    // beside the file name.
    return ImageEntry{DecoderFixture("").string(), name};
}

std::vector<ImageEntry> MixedEntries()
{
    // Five fixtures of different formats and pixel layouts (8-bit RGB PNG, baseline JPEG,
    // 16-colour BMP, palette TIFF, 4-bit grey PNG), so one list goes through several decoders.
    return {Fixture("png_rgb_8bit.png"), Fixture("jpeg_baseline_420.jpg"), Fixture("bmp_4bit_pal16.bmp"),
            Fixture("tiff_palette_8bit.tif"), Fixture("png_grey_4bit.png")};
}

AnimationSettings Settings(int width, int height, int displayTime = 10)
{
    AnimationSettings settings;
    settings.outputWidth = width;
    settings.outputHeight = height;
    settings.displayTime = displayTime;
    return settings;
}

MakeOptions Options(OutputFormat format, int jobs = 1)
{
    MakeOptions options;
    options.format = format;
    options.jobs = jobs;
    return options;
}

// A 30x20 RGBA PNG: the left third transparent, the middle half opaque, the right opaque; the
// colour is a red-green ramp under all of it.
std::vector<uint8_t> AlphaRamp()
{
    std::vector<uint8_t> rgba(30 * 20 * 4);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            uint8_t* p = &rgba[(y * 30 + x) * 4];
            // Red is 8 times the column and green 12 times the row, at most 232 and 228, so every
            // value fits a byte and a check can predict red from the column: column 25 gives 200.
            p[0] = static_cast<uint8_t>(x * 8);
            p[1] = static_cast<uint8_t>(y * 12);
            p[2] = 60;
            p[3] = x < 10 ? 0 : x < 20 ? 128 : 255;
        }
    }
    return rgba;
}

fs::path WriteAlphaPng(const fs::path& path)
{
    const std::vector<uint8_t> rgba = AlphaRamp();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 30;
    image.height = 20;
    image.format = PNG_FORMAT_RGBA;
    // png_image_write_to_file returns nonzero on success; a row stride of 0 means rows packed with
    // no gap, and no colour map is given.
    EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr), 0);
    return path;
}

}  // namespace

TEST(FormatRoad, TargetNamesPickTheFormat)
{
    const struct {
        const char* name;
        std::optional<OutputFormat> format;
    } cases[] = {
        {"a.gif", OutputFormat::Gif},   {"dir.d/anim", OutputFormat::Gif}, {".hidden", OutputFormat::Gif},
        {"a.WebP", OutputFormat::Webp}, {"a.png", OutputFormat::Apng},     {"a.apng", OutputFormat::Apng},
        {"a.MP4", OutputFormat::Mp4},   {"x/a.webm", OutputFormat::Webm},  {"a.jpg", std::nullopt},
        {"a.gif.txt", std::nullopt},
    };
    // The extension picks the format regardless of case (".WebP", ".MP4"). A name with no
    // extension, a dot only in the folder ("dir.d/anim") or only a leading dot (".hidden") gives
    // GIF. An unknown last extension, as in ".jpg" or ".gif.txt", gives no format.
    for (const auto& c : cases)
        EXPECT_EQ(FormatOfTargetName(c.name), c.format) << c.name;
    for (OutputFormat format : {OutputFormat::Gif, OutputFormat::Webp, OutputFormat::Apng, OutputFormat::Mp4, OutputFormat::Webm}) {
        // Each format's text reads back to the same format, and its extension, dot included, picks
        // that format again.
        EXPECT_EQ(ReadFormatText(FormatText(format)), format);
        EXPECT_EQ(FormatOfTargetName(std::string("x") + FormatExtension(format)), format);
    }
    // "png" is not a format text, although a ".png" name picks APNG.
    EXPECT_EQ(ReadFormatText("png"), std::nullopt);
}

TEST(FormatRoad, JobCountsGiveTheSameBytes)
{
    TempFolder folder;
    for (OutputFormat format : {OutputFormat::Webp, OutputFormat::Apng}) {
        SCOPED_TRACE(FormatText(format));
        std::vector<std::vector<uint8_t>> files;
        // The same input made with 1 and with 3 jobs must give identical bytes, so parallel work
        // may change neither frame order nor content.
        for (int jobs : {1, 3}) {
            const fs::path target = folder / ("jobs" + std::to_string(jobs));
            const MakeResult result = MakeAnimationFile(MixedEntries(), Settings(40, 30), target.string(), {}, Options(format, jobs));
            ASSERT_TRUE(result.ok) << result.reason;
            files.push_back(ReadFileBytes(target));
        }
        EXPECT_EQ(files[0], files[1]);
    }
}

TEST(FormatRoad, WebpAndApngKeepTheFramesTimesAndTransparency)
{
    TempFolder folder;
    const fs::path alphaPng = WriteAlphaPng(folder / "alpha.png");
    std::vector<ImageEntry> entries{ImageEntry{folder.Path().string() + "/", "alpha.png"}, Fixture("png_rgb_8bit.png")};
    // The first entry takes the settings' 12 hundredths and this one its own 33, so the expected
    // delays are 120 and 330 ms.
    entries[1].displayTime = 33;
    const AnimationSettings settings = Settings(30, 20, 12);

    MakeOptions webp = Options(OutputFormat::Webp);
    // Lossless, so the decoded pixels can be compared exactly with the road's own frames.
    webp.lossless = true;
    const fs::path webpFile = folder / "a.webp";
    ASSERT_TRUE(MakeAnimationFile(entries, settings, webpFile.string(), {}, webp).ok);
    const auto webpFrames = DecodeWebp(ReadFileBytes(webpFile));
    ASSERT_TRUE(webpFrames.ok);
    EXPECT_EQ(webpFrames.durationsMs, (std::vector<int>{120, 330}));

    const fs::path apngFile = folder / "a.png";
    ASSERT_TRUE(MakeAnimationFile(entries, settings, apngFile.string(), {}, Options(OutputFormat::Apng)).ok);
    const auto apngFrames = DecodeWithFfmpeg(apngFile, 30, 20);
    ASSERT_EQ(apngFrames.size(), 2u);

    // Both lossless: the same pixels as the road's own frames, alpha and all.
    for (size_t i = 0; i < entries.size(); ++i) {
        RgbaPicture expected;
        std::string reason;
        // LoadRgbaFrame produces the frame the road itself encodes, the reference both decoded
        // files are compared with after WithoutHiddenColour.
        ASSERT_TRUE(LoadRgbaFrame(entries[i], settings, webp, true, expected, reason)) << reason;
        const auto source = formattest::WithoutHiddenColour(expected.pixels);
        EXPECT_EQ(formattest::WithoutHiddenColour(webpFrames.frames[i]), source) << "WebP frame " << i;
        EXPECT_EQ(formattest::WithoutHiddenColour(apngFrames[i]), source) << "APNG frame " << i;
    }
    // The alpha picture's three areas, in the first row.
    const auto& first = apngFrames[0];
    // Columns 5, 15 and 25 of the first row lie in the 0, 128 and 255 alpha areas; at column 25
    // the red must be 25 * 8 = 200, untouched by the alpha.
    EXPECT_EQ(first[5 * 4 + 3], 0);
    EXPECT_EQ(first[15 * 4 + 3], 128);
    EXPECT_EQ(first[25 * 4 + 3], 255);
    EXPECT_EQ(first[25 * 4], 25 * 8);
}

// A TIFF's alpha sample, either kind, reaches the lossless formats with the colours themselves,
// not the colours multiplied by their alpha that the GIF roads show.
TEST(FormatRoad, ATiffsAlphaReachesWebpAndApng)
{
    TempFolder folder;
    const std::vector<uint8_t> ramp = AlphaRamp();
    const AnimationSettings settings = Settings(30, 20);
    // Both kinds of TIFF alpha: unassociated stores plain colours, associated stores colours
    // already multiplied by their alpha.
    for (const bool associated : {false, true}) {
        SCOPED_TRACE(associated ? "associated alpha" : "unassociated alpha");
        ASSERT_TRUE(formattest::WriteRgbaTiff(folder / "alpha.tif", 30, 20, ramp, associated));
        const std::vector<ImageEntry> entries{ImageEntry{folder.Path().string() + "/", "alpha.tif"}};
        MakeOptions webp = Options(OutputFormat::Webp);
        webp.lossless = true;
        ASSERT_TRUE(MakeAnimationFile(entries, settings, (folder / "a.webp").string(), {}, webp).ok);
        const auto webpFrames = DecodeWebp(ReadFileBytes(folder / "a.webp"));
        ASSERT_TRUE(webpFrames.ok);
        ASSERT_TRUE(MakeAnimationFile(entries, settings, (folder / "a.png").string(), {}, Options(OutputFormat::Apng)).ok);
        const auto apngFrames = DecodeWithFfmpeg(folder / "a.png", 30, 20);
        ASSERT_EQ(apngFrames.size(), 1u);
        ASSERT_EQ(webpFrames.frames.size(), 1u);
        for (const auto* frame : {&webpFrames.frames[0], &apngFrames[0]}) {
            for (size_t i = 0; i < ramp.size(); i += 4) {
                const int alpha = ramp[i + 3];
                // Alpha must match exactly; a fully transparent pixel's colour is skipped because
                // it shows nothing.
                ASSERT_EQ((*frame)[i + 3], alpha) << "pixel " << i / 4;
                if (alpha == 0)
                    continue;
                // Colours stored multiplied by half an opacity lose their lowest bit.
                const int tolerance = associated && alpha < 255 ? 1 : 0;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR((*frame)[i + c], ramp[i + c], tolerance) << "pixel " << i / 4 << " channel " << c;
            }
        }
    }
}

TEST(FormatRoad, PlaysReachTheLoopCountOfWebpAndApng)
{
    TempFolder folder;
    const std::vector<ImageEntry> entries = MixedEntries();
    const AnimationSettings settings = Settings(24, 16);
    // The ANIM chunk's loop count and the acTL chunk's num_plays both count plays, 0 for ever;
    // WebP's field has 16 bits, so the most plays come out as the most it holds, never as 0.
    const struct {
        int32_t plays;
        int webp;
        uint32_t apng;
    } cases[] = {{MakeOptions::kPlayForever, 0, 0}, {1, 1, 1}, {3, 3, 3}, {MakeOptions::kMostPlays, 65535, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plays);
        MakeOptions webp = Options(OutputFormat::Webp);
        webp.plays = c.plays;
        const fs::path webpFile = folder / "plays.webp";
        const MakeResult webpResult = MakeAnimationFile(entries, settings, webpFile.string(), {}, webp);
        ASSERT_TRUE(webpResult.ok) << webpResult.reason;
        EXPECT_EQ(DecodeWebp(ReadFileBytes(webpFile)).loopCount, c.webp);

        MakeOptions apng = Options(OutputFormat::Apng);
        apng.plays = c.plays;
        const fs::path apngFile = folder / "plays.png";
        const MakeResult apngResult = MakeAnimationFile(entries, settings, apngFile.string(), {}, apng);
        ASSERT_TRUE(apngResult.ok) << apngResult.reason;
        const auto chunks = formattest::PngChunks(ReadFileBytes(apngFile));
        const auto acTL = std::find_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.type == "acTL"; });
        ASSERT_NE(acTL, chunks.end());
        // acTL holds two 4-byte numbers, the frame count then num_plays, so the play count is read
        // from offset 4.
        ASSERT_EQ(acTL->data.size(), 8u);
        EXPECT_EQ(formattest::ReadU32(&acTL->data[4]), c.apng);
    }
}

TEST(FormatRoad, TheCropReachesTheOtherFormatsWithItsAlpha)
{
    TempFolder folder;
    WriteAlphaPng(folder / "alpha.png");
    const std::vector<ImageEntry> entries{ImageEntry{folder.Path().string() + "/", "alpha.png"}};
    MakeOptions apng = Options(OutputFormat::Apng);
    // The crop and the output size agree at 10 by 4, so the cropped area reaches the file
    // unscaled.
    apng.shape.crop = CropSpec{CropSpec::Unit::Pixels, 10, 4, 10, 0};
    const fs::path file = folder / "crop.png";
    ASSERT_TRUE(MakeAnimationFile(entries, Settings(10, 4), file.string(), {}, apng).ok);
    const auto frames = DecodeWithFfmpeg(file, 10, 4);
    ASSERT_EQ(frames.size(), 1u);
    // Columns 10..19 of the picture, unscaled: its 50 % alpha area with the red ramp it carries.
    for (int x = 0; x < 10; ++x) {
        SCOPED_TRACE(x);
        // Column x of the output is column 10 + x of the picture, so red is (10 + x) * 8, from 80
        // at x = 0 to 152 at x = 9, with alpha 128 throughout.
        EXPECT_EQ(frames[0][x * 4], (10 + x) * 8);
        EXPECT_EQ(frames[0][x * 4 + 3], 128);
    }
}

TEST(FormatRoad, FailureAndCancelKeepTheOldTarget)
{
    TempFolder folder;
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    std::vector<ImageEntry> broken = MixedEntries();
    // The missing file comes last, after frames that do decode, and the failure must name its full
    // path.
    broken.push_back(ImageEntry{folder.Path().string() + "/", "missing.png"});
    for (OutputFormat format : {OutputFormat::Webp, OutputFormat::Apng, OutputFormat::Mp4}) {
        SCOPED_TRACE(FormatText(format));
        const fs::path target = folder / (std::string("t") + FormatExtension(format));
        WriteFileBytes(target, old);
        const MakeResult failed = MakeAnimationFile(broken, Settings(20, 20), target.string(), {}, Options(format, 2));
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.failedPath, folder.Path().string() + "/missing.png");
        // The progress callback returns false once two frames are done, which cancels the make
        // part way through.
        const MakeResult cancelled = MakeAnimationFile(MixedEntries(), Settings(20, 20), target.string(),
                                                       [](int done, int) { return done < 2; }, Options(format, 2));
        EXPECT_TRUE(cancelled.cancelled);
        // Neither the failure nor the cancel changed the old target's three bytes.
        EXPECT_EQ(ReadFileBytes(target), old);
    }
    // Only the three targets remain, so no failed or cancelled make left a partial file.
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), (std::vector<std::string>{"t.mp4", "t.png", "t.webp"}));
}

TEST(FormatRoad, WebpSizeLimitFindsAFittingQualityOrWritesNothing)
{
    TempFolder folder;
    const fs::path free = folder / "free.webp";
    ASSERT_TRUE(MakeAnimationFile(MixedEntries(), Settings(64, 48), free.string(), {}, Options(OutputFormat::Webp)).ok);
    const size_t unlimited = ReadFileBytes(free).size();

    MakeOptions limited = Options(OutputFormat::Webp);
    // A limit of two-thirds of the unlimited size; an unlimited file of 9000 bytes would give
    // 6000.
    limited.quality.maxFileBytes = unlimited * 2 / 3;
    const fs::path fitted = folder / "fitted.webp";
    const MakeResult result = MakeAnimationFile(MixedEntries(), Settings(64, 48), fitted.string(), {}, limited);
    ASSERT_TRUE(result.ok) << result.reason;
    const std::vector<uint8_t> bytes = ReadFileBytes(fitted);
    EXPECT_LE(bytes.size(), limited.quality.maxFileBytes);
    EXPECT_GT(bytes.size(), limited.quality.maxFileBytes / 2);  // the best that fits, not the least
    EXPECT_TRUE(DecodeWebp(bytes).ok);

    // 100 bytes cannot hold these frames at any quality, so the make must fail, quote the limit
    // and create no file.
    limited.quality.maxFileBytes = 100;
    const fs::path none = folder / "none.webp";
    const MakeResult impossible = MakeAnimationFile(MixedEntries(), Settings(64, 48), none.string(), {}, limited);
    EXPECT_FALSE(impossible.ok);
    EXPECT_NE(impossible.reason.find("limit of 100 bytes"), std::string::npos) << impossible.reason;
    EXPECT_FALSE(fs::exists(none));
}

// The size estimate's video sample: key frames stand exactly where they were asked for (and
// nowhere else in a still picture), and ffprobe's packets carry each frame's start time, by which
// the estimate tells a run's key frame from the frames after it.
TEST(FormatRoad, AVideoSampleHasKeyFramesWhereAsked)
{
    // Both programs are needed: ffmpeg to encode the sample and ffprobe to read its packets.
    if (FindProgramOnPath("ffmpeg").empty() || FindProgramOnPath("ffprobe").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder;
    std::vector<ImageEntry> entries;
    for (int i = 0; i < 12; ++i) {
        entries.push_back(Fixture("png_rgb_8bit.png"));
        // Delays of 3, 4, 5, 6 hundredths, repeating, so each frame's start differs from an even
        // spacing.
        entries.back().displayTime = 3 + i % 4;
    }
    const AnimationSettings settings = Settings(32, 24);
    const FrameSequence sequence = ShapeFrameSequence(entries, settings, {});
    const std::vector<int> keyFrames{0, 5, 9};
    std::vector<int> everyFrame;
    for (int i = 0; i < 12; ++i)
        everyFrame.push_back(i);
    const std::vector<int64_t> starts = VideoFrameStartsMs(sequence, everyFrame);
    ASSERT_EQ(starts.size(), 12u);
    // Frame 1 starts after frame 0's 3 hundredths, at 30 ms; frame 5 after 3 + 4 + 5 + 6 + 3
    // hundredths, at 210 ms.
    EXPECT_EQ(starts[1], 30);
    EXPECT_EQ(starts[5], 30 + 40 + 50 + 60 + 30);
    for (OutputFormat format : {OutputFormat::Mp4, OutputFormat::Webm}) {
        SCOPED_TRACE(FormatText(format));
        const fs::path target = folder / "sample";
        const MakeResult made = MakeVideoSample(entries, sequence, settings, target.string(), {}, Options(format), keyFrames);
        ASSERT_TRUE(made.ok) << made.reason;
        std::vector<VideoPacket> packets;
        std::string reason;
        ASSERT_TRUE(ReadVideoPackets(target.string(), packets, reason)) << reason;
        std::vector<int64_t> keyTimes, times;
        for (const VideoPacket& packet : packets) {
            times.push_back(packet.ptsMs);
            if (packet.key)
                keyTimes.push_back(packet.ptsMs);
        }
        // Packets need not come in time order and may repeat a time, so the times are sorted and
        // made unique before comparing.
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        EXPECT_EQ(keyTimes, VideoFrameStartsMs(sequence, keyFrames));
        // Every frame's start, then the repeat of the last frame that ends the video.
        std::vector<int64_t> expected = starts;
        // The video ends with the last frame once more, its delay later: frame 11 starts at 480 ms
        // and shows for 6 hundredths, so the repeat stands at 540 ms.
        expected.push_back(starts.back() + 10 * sequence.frames.back().delay);
        EXPECT_EQ(times, expected);
    }
}
