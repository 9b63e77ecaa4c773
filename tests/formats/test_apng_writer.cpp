/*
 * Tests the APNG writer by driving CApngWriter through Begin, one AddFrame per frame and Finish,
 * then checking the bytes it produces. PngChunks walks the file chunk by chunk, and
 * ReadFrameControl decodes each fcTL. The pixels are compared after decoding with ffmpeg or with
 * libpng's simplified reader. Pixels are compared through WithoutHiddenColour, because a decoder
 * may give a fully transparent pixel any colour. The frame sets differ in how many colours and how
 * much alpha they hold, which steers the writer towards palette, RGB or RGBA output.
 */
#include <gtest/gtest.h>

#include <png.h>

#include "formats/ApngWriter.h"
#include "formats/FormatTestHelpers.h"
#include "support/TestSupport.h"

using formattest::DecodeWithFfmpeg;
using formattest::MakePicture;
using formattest::PngChunk;
using formattest::PngChunks;
using formattest::ReadU32;
using formattest::WithoutHiddenColour;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

namespace {

using Colour = std::array<uint8_t, 4>;

// Four 8x6 frames: a gradient; two pixels turned white; one pixel made transparent; the same again.
std::vector<RgbaPicture> SmallChanges()
{
    // Every channel stays within a byte: red is x*30, so 0..210 for x up to 7, and green is y*40,
    // so 0..200 for y up to 5.
    const auto gradient = [](int x, int y) { return Colour{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 40), 100, 255}; };
    std::vector<RgbaPicture> frames{MakePicture(8, 6, gradient)};
    frames.push_back(frames.back());
    // Sets all four bytes of (3,2) and (5,4) to 255, so the change from the previous frame covers
    // the 3x3 box from (3,2) to (5,4).
    std::memset(&frames.back().pixels[(2 * 8 + 3) * 4], 255, 4);
    std::memset(&frames.back().pixels[(4 * 8 + 5) * 4], 255, 4);
    frames.push_back(frames.back());
    // Only the alpha of (1,1) drops to 0, which is a 1x1 change that cannot be drawn by blending
    // over the canvas.
    frames.back().pixels[(1 * 8 + 1) * 4 + 3] = 0;
    // The fourth frame repeats the third, which tests a frame with no change at all.
    frames.push_back(frames.back());
    return frames;
}

// Every pixel its own colour: no palette can hold them.
std::vector<RgbaPicture> ManyColours(bool translucent)
{
    std::vector<RgbaPicture> frames;
    for (int f = 0; f < 3; ++f) {
        // Red x*8+f is different for each column and green y*8 for each row, so all 1024 pixels of
        // a frame differ, far more than 256. The highest red is 31*8+2 = 250.
        frames.push_back(MakePicture(32, 32, [&](int x, int y) {
            // Only in the translucent form do the four left columns get alpha y*8, which is 0 on
            // the top row.
            const uint8_t alpha = translucent && x < 4 ? static_cast<uint8_t>(y * 8) : 255;
            return Colour{static_cast<uint8_t>(x * 8 + f), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(x ^ y), alpha};
        }));
    }
    return frames;
}

// Stripes of four colours moving down, one frame half transparent: what a palette holds.
std::vector<RgbaPicture> FewColours()
{
    std::vector<RgbaPicture> frames;
    for (int f = 0; f < 3; ++f) {
        frames.push_back(MakePicture(40, 30, [&](int x, int y) {
            // Each stripe is three rows high and the pattern shifts by one row per frame. There
            // are four colours, plus their alpha-128 forms in frame 1, so at most eight RGBA
            // values occur.
            const int stripe = ((y + f) / 3) % 4;
            return Colour{static_cast<uint8_t>(stripe * 60), 20, static_cast<uint8_t>(255 - stripe * 60),
                          static_cast<uint8_t>(f == 1 && x < 20 ? 128 : 255)};
        }));
    }
    return frames;
}

// The frame count passed to Begin is frames.size(), and durations must have one entry per frame.
// The failures are EXPECTs, so a broken write still returns whatever Finish left in the file.
std::vector<uint8_t> WriteApng(const std::vector<RgbaPicture>& frames, const std::vector<int>& durations,
                               const ApngOptions& options = {})
{
    CApngWriter writer;
    EXPECT_TRUE(writer.Begin(frames[0].width, frames[0].height, static_cast<int>(frames.size()), options)) << writer.lastError;
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(writer.AddFrame(frames[i], durations[i])) << writer.lastError;
    std::vector<uint8_t> file;
    EXPECT_TRUE(writer.Finish(file)) << writer.lastError;
    return file;
}

// Chunk type names in file order, so the chunk sequence can be compared as a whole.
std::vector<std::string> Types(const std::vector<PngChunk>& chunks)
{
    std::vector<std::string> types;
    for (const PngChunk& chunk : chunks)
        types.push_back(chunk.type);
    return types;
}

// The fields of an fcTL chunk as APNG lays them out: width and height come before the offsets.
struct FrameControl {
    uint32_t sequence, width, height, x, y;
    uint16_t delayNumerator, delayDenominator;
    uint8_t dispose, blend;
};

// Reads big-endian values at fixed offsets 0 to 25 of the chunk data.
FrameControl ReadFrameControl(const PngChunk& chunk)
{
    const uint8_t* d = chunk.data.data();
    return FrameControl{ReadU32(d),
                        ReadU32(d + 4),
                        ReadU32(d + 8),
                        ReadU32(d + 12),
                        ReadU32(d + 16),
                        static_cast<uint16_t>(d[20] << 8 | d[21]),
                        static_cast<uint16_t>(d[22] << 8 | d[23]),
                        d[24],
                        d[25]};
}

// ffmpeg returns frames already composed onto the canvas. Matching every frame therefore also
// checks the partial rectangles, the blend modes and the disposal.
void ExpectFramesDecodeTo(const std::vector<uint8_t>& file, const std::vector<RgbaPicture>& frames)
{
    TempFolder folder;
    WriteFileBytes(folder / "a.apng", file);
    const auto decoded = DecodeWithFfmpeg(folder / "a.apng", frames[0].width, frames[0].height);
    ASSERT_EQ(decoded.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(WithoutHiddenColour(decoded[i]), WithoutHiddenColour(frames[i].pixels));
    }
}

}  // namespace

TEST(ApngWriter, ChunksCarryTheFrameRectanglesOpsDelaysAndSequence)
{
    // The options' first member, 3, comes back as the play count in acTL. The delays cover 0 ms
    // and 1234 ms, which is not a multiple of 10.
    const std::vector<uint8_t> file = WriteApng(SmallChanges(), {70, 1234, 100, 0}, ApngOptions{3});
    const std::vector<PngChunk> chunks = PngChunks(file);
    ASSERT_FALSE(chunks.empty());
    // Each CRC is recomputed with zlib, so a wrong length or a wrong CRC in the writer shows up
    // here.
    for (const PngChunk& chunk : chunks)
        EXPECT_TRUE(chunk.crcMatches) << chunk.type;

    std::vector<std::string> types = Types(chunks);
    // A palette form puts PLTE (and tRNS) before the image data; what follows is the same.
    std::erase_if(types, [](const std::string& t) { return t == "PLTE" || t == "tRNS"; });
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL", "fdAT", "fcTL",
                                               "fdAT", "IEND"}));
    // IHDR begins with the width and then the height.
    EXPECT_EQ(ReadU32(&chunks[0].data[0]), 8u);
    EXPECT_EQ(ReadU32(&chunks[0].data[4]), 6u);
    EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0, 0, 0, 4, 0, 0, 0, 3}));  // 4 frames, 3 plays

    // fcTL and fdAT share one sequence counter, and IDAT carries none. The expected numbers are
    // therefore 0, then 1 and 2, 3 and 4, 5 and 6.
    std::vector<FrameControl> controls;
    std::vector<uint32_t> dataSequence;
    for (const PngChunk& chunk : chunks) {
        if (chunk.type == "fcTL")
            controls.push_back(ReadFrameControl(chunk));
        if (chunk.type == "fdAT")
            dataSequence.push_back(ReadU32(chunk.data.data()));
    }
    ASSERT_EQ(controls.size(), 4u);
    struct Expected {
        uint32_t sequence, x, y, width, height;
        uint16_t numerator, denominator;
        uint8_t blend;
    };
    // The delays show the fractions used: 70 ms becomes 7/100, 100 ms becomes 10/100, 0 ms becomes
    // 0/100, and 1234 ms, which 10 does not divide, becomes 1234/1000.
    const Expected expected[] = {
        {0, 0, 0, 8, 6, 7, 100, 0},     // the default image: the whole canvas
        {1, 3, 2, 3, 3, 1234, 1000, 1}, // the two white pixels' box, opaque: over the canvas
        {3, 1, 1, 1, 1, 10, 100, 0},    // a pixel made transparent must replace what is there
        {5, 0, 0, 1, 1, 0, 100, 1},     // nothing changed: one unchanged pixel keeps the frame's time
    };
    for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(controls[i].sequence, expected[i].sequence);
        EXPECT_EQ(controls[i].x, expected[i].x);
        EXPECT_EQ(controls[i].y, expected[i].y);
        EXPECT_EQ(controls[i].width, expected[i].width);
        EXPECT_EQ(controls[i].height, expected[i].height);
        EXPECT_EQ(controls[i].delayNumerator, expected[i].numerator);
        EXPECT_EQ(controls[i].delayDenominator, expected[i].denominator);
        // No frame asks for its region to be cleared or restored after display.
        EXPECT_EQ(controls[i].dispose, 0);
        EXPECT_EQ(controls[i].blend, expected[i].blend);
    }
    EXPECT_EQ(dataSequence, (std::vector<uint32_t>{2, 4, 6}));
}

TEST(ApngWriter, EveryFormDecodesToTheExactFrames)
{
    struct Case {
        const char* name;
        std::vector<RgbaPicture> frames;
        ApngOptions options;
        uint8_t colourType;
    };
    ApngOptions opaque;
    opaque.keepAlpha = false;
    ApngOptions noPalette;
    noPalette.allowPalette = false;
    // The last member is the IHDR colour type: 3 is palette, 2 is RGB and 6 is RGBA.
    const Case cases[] = {
        {"few colours: palette", FewColours(), {}, 3},
        {"few colours, palette not allowed: RGBA", FewColours(), noPalette, 6},
        {"small changes", SmallChanges(), {}, 6},
        {"many colours with alpha: RGBA", ManyColours(true), {}, 6},
        {"many opaque colours: RGB", ManyColours(false), opaque, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = WriteApng(c.frames, std::vector<int>(c.frames.size(), 50), c.options);
        const std::vector<PngChunk> chunks = PngChunks(file);
        ASSERT_FALSE(chunks.empty());
        // Byte 9 of the IHDR data is the colour type, after the width and height (4 bytes each)
        // and the bit depth.
        EXPECT_EQ(chunks[0].data[9], c.colourType);
        ExpectFramesDecodeTo(file, c.frames);
    }
}

// A plain PNG reader reads only IHDR and IDAT, so the default image must already be the first
// frame, alpha included.
TEST(ApngWriter, AViewerThatDoesNotAnimateShowsTheFirstFrame)
{
    const std::vector<RgbaPicture> frames = ManyColours(true);
    const std::vector<uint8_t> file = WriteApng(frames, {10, 10, 10});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0) << image.message;
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE gives width*height*4 for the RGBA format chosen just above.
    std::vector<uint8_t> still(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for packed rows, and no colour map is needed for RGBA output.
    ASSERT_NE(png_image_finish_read(&image, nullptr, still.data(), 0, nullptr), 0) << image.message;
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(WithoutHiddenColour(still), WithoutHiddenColour(frames[0].pixels));
}

TEST(ApngWriter, StreamFormHandsOnTheFileAsItGoesAndHoldsToTheAnnouncedCount)
{
    const std::vector<RgbaPicture> frames = SmallChanges();
    std::vector<uint8_t> streamed;
    size_t piecesBeforeFinish = 0;
    // Counts each call, so the test can see how the writer splits its output. Returning true lets
    // the writer go on.
    const ApngSink sink = [&](const uint8_t* bytes, size_t length) {
        streamed.insert(streamed.end(), bytes, bytes + length);
        ++piecesBeforeFinish;
        return true;
    };
    ApngOptions opaque;
    opaque.keepAlpha = false;
    CApngWriter writer;
    ASSERT_TRUE(writer.Begin(8, 6, 4, opaque, sink));
    for (const RgbaPicture& frame : frames)
        ASSERT_TRUE(writer.AddFrame(frame, 40)) << writer.lastError;
    // Begin sends the head and each AddFrame sends its own piece, so four frames give five calls
    // before Finish.
    EXPECT_EQ(piecesBeforeFinish, 5u);  // the head, then one piece a frame
    std::vector<uint8_t> nothing;
    ASSERT_TRUE(writer.Finish(nothing)) << writer.lastError;
    // With a sink, Finish writes its trailer to the sink and leaves the output vector untouched.
    EXPECT_TRUE(nothing.empty());
    EXPECT_EQ(PngChunks(streamed).back().type, "IEND");
    std::vector<RgbaPicture> opaqueFrames = frames;
    // keepAlpha=false drops alpha, so the expected frames show every pixel opaque with its stored
    // colour, including (1,1) in frames 2 and 3.
    for (RgbaPicture& frame : opaqueFrames) {
        for (size_t i = 3; i < frame.pixels.size(); i += 4)
            frame.pixels[i] = 255;
    }
    ExpectFramesDecodeTo(streamed, opaqueFrames);

    CApngWriter shortOne;
    // Five frames are announced but only one is added, so Finish must fail and say why.
    ASSERT_TRUE(shortOne.Begin(8, 6, 5, opaque, [](const uint8_t*, size_t) { return true; }));
    ASSERT_TRUE(shortOne.AddFrame(frames[0], 40));
    EXPECT_FALSE(shortOne.Finish(nothing));
    EXPECT_NE(shortOne.lastError.find("announced"), std::string::npos) << shortOne.lastError;
}

TEST(ApngWriter, RefusesAFrameOfAnotherSize)
{
    CApngWriter writer;
    ASSERT_TRUE(writer.Begin(8, 6, 1, {}));
    // A 32x32 frame against an 8x6 canvas must be refused, and the error text names the wrong
    // size.
    EXPECT_FALSE(writer.AddFrame(ManyColours(false)[0], 10));
    EXPECT_NE(writer.lastError.find("32x32"), std::string::npos) << writer.lastError;
}
