/*
 * Tests the GIF decoder by feeding it byte buffers and fixture files, then comparing the composed
 * frames pixel by pixel. Synthetic GIFs are described with TestGif and TestFrame and encoded into
 * memory by WriteGif through giflib's encoder. Decode sets the frame selection on a CRaster and
 * then calls DecodeGif. Hand-built inputs come from ScreenBytes, PutImageDescriptor, LzwData and
 * Concat, which let tests break single fields that the encoder would never write. Expected
 * pictures are drawn as rows of colour letters, turned into RGB by ColourOf and PictureFrom, and
 * checked by ExpectPicture.
 */
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/DecodeGif.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"
#include "support/TestSupport.h"

using testsupport::DecoderFixture;
using testsupport::MaxChannelDifference;
using testsupport::PictureOf;
using testsupport::ReadPpm;
using testsupport::RgbPicture;

namespace {

using Bytes = std::vector<uint8_t>;

// Plain red, green, blue triple in reading order, unlike RGBQuad, whose first member is blue, as
// the background test's {20, 230, 240, 0} for (240,230,20) shows.
struct Rgb {
    uint8_t red, green, blue;
};

// One letter per colour, so that expected frames can be drawn as text.
Rgb ColourOf(char letter)
{
    // Only the letters listed here map to colours. Any other letter fails the running test and
    // yields (1,2,3), which no letter gives, so the picture compare fails as well.
    switch (letter) {
    case 'k': return {0, 0, 0};
    case 'r': return {255, 0, 0};
    case 'g': return {0, 255, 0};
    case 'b': return {0, 0, 255};
    case 'y': return {255, 255, 0};
    case 'w': return {255, 255, 255};
    case 'o': return {255, 128, 0};
    case 'p': return {128, 0, 128};
    case 'e': return {128, 128, 128};
    default: ADD_FAILURE() << "no colour for " << letter; return {1, 2, 3};
    }
}

// Rows of colour letters, top row first.
RgbPicture PictureFrom(const std::vector<std::string>& rows)
{
    RgbPicture picture;
    picture.height = static_cast<int>(rows.size());
    // Rows must be non-empty and all as long as the first, since the width is taken from the first
    // row alone; pixels are packed three bytes each, top row first.
    picture.width = static_cast<int>(rows.front().size());
    for (const std::string& row : rows) {
        for (char letter : row) {
            const Rgb c = ColourOf(letter);
            picture.rgb.insert(picture.rgb.end(), {c.red, c.green, c.blue});
        }
    }
    return picture;
}

// Converts the image with PictureOf and compares it with the letter rows. A size mismatch aborts,
// and only the first differing pixel is reported, with coordinates counted from the top and the
// letter it should have matched.
void ExpectPicture(const CRaster& image, const std::vector<std::string>& rows)
{
    const RgbPicture expected = PictureFrom(rows);
    const RgbPicture actual = PictureOf(image);
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            // Byte offset of pixel (x,y): for width 4, pixel (1,2) starts at 3*(2*4+1) = 27.
            const size_t i = 3 * (static_cast<size_t>(y) * expected.width + x);
            const bool same = std::equal(actual.rgb.begin() + i, actual.rgb.begin() + i + 3, expected.rgb.begin() + i);
            if (!same) {
                ADD_FAILURE() << "pixel " << x << "," << y << " from the top is (" << int(actual.rgb[i]) << ","
                              << int(actual.rgb[i + 1]) << "," << int(actual.rgb[i + 2]) << "), expected '"
                              << rows[y][x] << "'";
                // Stopping after one bad pixel keeps a wholly wrong frame from producing one
                // failure line per pixel.
                return;
            }
        }
    }
}

// --- GIFs written with giflib's encoder --------------------------------------------------------

struct TestFrame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    std::string pixels;  // one index digit per pixel, top row first
    // Colour letters for a local table; empty means the image has none.
    std::string localTable;
    bool interlaced = false;
    // When set, a graphic control extension carrying disposal, delay and transparentIndex is
    // written just before the image; otherwise those three fields are ignored.
    bool withControl = false;
    int disposal = 0;
    int delay = 0;
    // -1 means no transparent index.
    int transparentIndex = -1;
};

// Builds a frame with no local table, no control extension and no interlacing.
TestFrame Image(int left, int top, int width, int height, std::string pixels)
{
    TestFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.pixels = std::move(pixels);
    return frame;
}

struct TestGif {
    int width = 1;
    int height = 1;
    std::string globalTable;  // empty: none
    // Background colour index written into the screen descriptor.
    int background = 0;
    std::vector<TestFrame> frames;
};

// The file's bytes, and where each image's data or extension ends.
struct WrittenGif {
    Bytes bytes;
    // Offsets just past each image's last line, in image order.
    std::vector<size_t> frameEnds;
    // Offsets just past each graphic control extension, recorded only for frames with withControl.
    std::vector<size_t> extensionEnds;
};

// Output callback for giflib: appends each chunk to the Bytes vector given as user data to
// EGifOpen and reports the whole length as written.
int AppendToBytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Builds a giflib colour map from colour letters, or returns nullptr for an empty string, meaning
// no table; the caller frees the map with GifFreeMapObject.
ColorMapObject* MakeMap(const std::string& letters)
{
    if (letters.empty())
        return nullptr;
    std::vector<GifColorType> colours;
    for (char letter : letters) {
        const Rgb c = ColourOf(letter);
        colours.push_back(GifColorType{c.red, c.green, c.blue});
    }
    return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
}

// Encodes spec into memory with giflib's encoder. Encoder failures are reported as test failures,
// but writing goes on.
WrittenGif WriteGif(const TestGif& spec)
{
    WrittenGif written;
    int error = 0;
    GifFileType* gif = EGifOpen(&written.bytes, AppendToBytes, &error);
    EXPECT_NE(gif, nullptr);
    // Asks for a GIF89a header, so graphic control extensions may be written.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(spec.globalTable);
    // Colour resolution 8; the global table, if any, goes into the screen descriptor with
    // spec.background as its background index.
    EXPECT_EQ(EGifPutScreenDesc(gif, spec.width, spec.height, 8, spec.background, global), GIF_OK);
    GifFreeMapObject(global);
    for (const TestFrame& frame : spec.frames) {
        if (frame.withControl) {
            // The user input flag is always off.
            GraphicsControlBlock control{frame.disposal, false, frame.delay, frame.transparentIndex};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
            // Recorded right after the extension, so the truncation test can treat this offset as
            // a place where a block ends.
            written.extensionEnds.push_back(written.bytes.size());
        }
        ColorMapObject* local = MakeMap(frame.localTable);
        // giflib's encoder drops, without freeing, the previous image's table when an image
        // without one follows.
        if (local == nullptr && gif->Image.ColorMap != nullptr) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local),
                  GIF_OK);
        GifFreeMapObject(local);
        // pixels must hold one digit per pixel, width times height of them.
        EXPECT_EQ(frame.pixels.size(), static_cast<size_t>(frame.width * frame.height));
        std::vector<int> order;
        // Interlaced images are sent in the four GIF passes: every 8th row from 0, every 8th row
        // from 4, every 4th row from 2, then every 2nd row from 1. For height 4 that gives rows 0,
        // 2, 1, 3.
        if (frame.interlaced) {
            for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int row = start; row < frame.height; row += step)
                    order.push_back(row);
        } else {
            for (int row = 0; row < frame.height; ++row)
                order.push_back(row);
        }
        for (int row : order) {
            std::vector<GifPixelType> line(static_cast<size_t>(frame.width));
            for (int x = 0; x < frame.width; ++x)
                line[x] = static_cast<GifPixelType>(frame.pixels[static_cast<size_t>(row * frame.width + x)] - '0');
            EXPECT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
        }
        // File size after the image's last line, taken as that image's end.
        written.frameEnds.push_back(written.bytes.size());
    }
    // Closing writes the trailer byte, so the finished file is one byte longer than the last frame
    // end.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return written;
}

// The LZW part of an image (minimum code size, sub-blocks, terminator) of `bits` bits per index,
// for GIFs put together byte by byte.
Bytes LzwData(int width, int height, const std::string& pixels, int bits)
{
    // A one-image file whose global table has exactly 2^bits black entries, so the offset of the
    // image data is known in advance.
    TestGif spec{width, height, std::string(size_t(1) << bits, 'k'), 0, {}};
    spec.frames.push_back(Image(0, 0, width, height, pixels));
    const Bytes file = WriteGif(spec).bytes;
    // Skips the 6-byte header, the 7-byte screen descriptor, 3 bytes per global table entry and
    // the 10-byte image descriptor; for bits 2 that is 6 + 7 + 12 + 10 = 35.
    const size_t start = 6 + 7 + 3 * (size_t(1) << bits) + 10;
    // end() - 1 leaves off the trailer byte, so the result ends with the data's zero-length
    // terminator sub-block.
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.end() - 1);
}

// Little-endian 16-bit word, as GIF stores sizes and positions; bits above the low 16 are dropped.
void PutWord(Bytes& out, int value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Header and logical screen descriptor, with a global table of 2^tableBits black entries
// (tableBits 0: none).
Bytes ScreenBytes(int width, int height, int tableBits, int background = 0)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, width);
    PutWord(out, height);
    // The high bit flags a global table and the low three bits hold tableBits - 1. For example,
    // tableBits 2 gives 0x81 and four entries, so only values 1 to 8 fit.
    out.push_back(static_cast<uint8_t>(tableBits > 0 ? 0x80 | (tableBits - 1) : 0));  // packed fields
    out.push_back(static_cast<uint8_t>(background));
    out.push_back(0);  // pixel aspect ratio
    // Every table entry is zero, so any index in range shows black.
    out.insert(out.end(), 3 * (tableBits > 0 ? size_t(1) << tableBits : 0), 0);
    return out;
}

void PutImageDescriptor(Bytes& out, int left, int top, int width, int height, uint8_t packed = 0)
{
    // 0x2C introduces an image descriptor; packed 0 means no local table and no interlacing.
    out.push_back(0x2C);
    PutWord(out, left);
    PutWord(out, top);
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(packed);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Outcome of one DecodeGif call: its return value and the raster it filled.
struct Decoded {
    bool ok = false;
    CRaster image{kFormatUnknown};
};

// Sets frameIndex and decodeAllFrames on the raster before decoding, because DecodeGif takes the
// selection from it. maxMemory defaults to the ceiling used outside tests for kept frames.
void Decode(const Bytes& bytes, Decoded& result, int frameIndex = 0, bool allFrames = false,
            uint64_t maxMemory = kGifDecodedFramesMaxMemory)
{
    CMemoryStream stream(bytes);
    result.image.frameIndex = frameIndex;
    result.image.decodeAllFrames = allFrames;
    result.ok = DecodeGif(stream, result.image, maxMemory);
}

// --- the conformance images --------------------------------------------------------------------

RgbPicture Expected(const std::string& name) { return ReadPpm(DecoderFixture("expected/" + name + ".ppm")); }

TEST(DecodeGifFixtures, SingleImagesMatchTheirExpectedPixels)
{
    struct Case {
        const char* name;
        int transparentIndex;
    };
    const Case cases[] = {
        {"gif_global_table", -1},
        {"gif_local_table_only", -1},
        {"gif_interlaced", -1},
        {"gif_transparent_index", 7},
        {"gif_bilevel_2colours", -1},
    };
    // Each fixture is decoded with the default selection, so only the first frame reaches the
    // raster.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRaster image;
        ASSERT_TRUE(image.LoadFile(DecoderFixture(std::string(c.name) + ".gif").string(), kFormatGif))
            << image.lastError;
        EXPECT_EQ(MaxChannelDifference(PictureOf(image), Expected(c.name)), 0);
        // One table serves each of them, so they stay palette images.
        EXPECT_EQ(image.BitsPerPixel(), 8);
        EXPECT_EQ(image.formatType, kFormatGif);
        EXPECT_EQ(image.frameCount, 1);
        EXPECT_EQ(image.transparentIndex, c.transparentIndex);
        // With decodeAllFrames left unset, no frame list is filled.
        EXPECT_TRUE(image.decodedFrames.empty());
    }
}

// disposals and transparentIndices list one value per frame in file order, and their length is the
// expected frame count.
struct AnimationCase {
    const char* name;
    std::vector<int> disposals;
    std::vector<int> transparentIndices;
};

const AnimationCase kAnimations[] = {
    {"gif_anim_dispose0_offsets", {0, 0, 0, 0}, {-1, -1, 6, 3}},
    {"gif_anim_dispose1_offsets", {1, 1, 1, 1}, {-1, -1, 12, 12}},
    {"gif_anim_dispose3_offsets", {1, 3, 3, 1, 3}, {-1, -1, 20, 33, -1}},
};

TEST(DecodeGifFixtures, EveryComposedFrameMatchesItsExpectedPixels)
{
    for (const AnimationCase& c : kAnimations) {
        SCOPED_TRACE(c.name);
        CRaster image;
        image.decodeAllFrames = true;
        ASSERT_TRUE(image.LoadFile(DecoderFixture(std::string(c.name) + ".gif").string(), kFormatGif))
            << image.lastError;
        // The number of frames is taken from the disposal list.
        const int count = static_cast<int>(c.disposals.size());
        EXPECT_EQ(image.frameCount, count);
        ASSERT_EQ(image.decodedFrames.size(), static_cast<size_t>(count));
        for (int j = 0; j < count; ++j) {
            SCOPED_TRACE(j);
            const CRaster& frame = *image.decodedFrames[j];
            EXPECT_EQ(MaxChannelDifference(PictureOf(frame), Expected(std::string(c.name) + ".frame" + std::to_string(j))),
                      0);
            EXPECT_EQ(frame.disposalMethod, c.disposals[j]);
            EXPECT_EQ(frame.transparentIndex, c.transparentIndices[j]);
            // The first image of the disposal 0 file has no graphic control extension.
            EXPECT_EQ(frame.frameDelay, (j == 0 && c.disposals[0] == 0) ? 0 : 10);
            EXPECT_EQ(frame.frameCount, count);
            // Composed frames cover the whole screen, so their offsets are 0 whatever the image
            // rectangle was.
            EXPECT_EQ(frame.offsetX, 0);
            EXPECT_EQ(frame.offsetY, 0);
        }
        // With frameIndex 0, the main raster holds frame 0 even when all frames are decoded.
        EXPECT_EQ(MaxChannelDifference(PictureOf(image), PictureOf(*image.decodedFrames[0])), 0);
    }
}

// Decodes each fixture once per frame, selecting it by frameIndex. The selected frame must match
// the same expected picture as in the all-frames run, and no frame list is kept.
TEST(DecodeGifFixtures, FrameIndexSelectsOneComposedFrame)
{
    for (const AnimationCase& c : kAnimations) {
        for (int j = 0; j < static_cast<int>(c.disposals.size()); ++j) {
            SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(j));
            CRaster image;
            image.frameIndex = j;
            ASSERT_TRUE(image.LoadFile(DecoderFixture(std::string(c.name) + ".gif").string(), kFormatGif))
                << image.lastError;
            EXPECT_EQ(MaxChannelDifference(PictureOf(image), Expected(std::string(c.name) + ".frame" + std::to_string(j))),
                      0);
            EXPECT_EQ(image.frameIndex, j);
            EXPECT_EQ(image.frameCount, static_cast<int>(c.disposals.size()));
            EXPECT_EQ(image.disposalMethod, c.disposals[j]);
            EXPECT_EQ(image.transparentIndex, c.transparentIndices[j]);
            EXPECT_TRUE(image.decodedFrames.empty());
        }
    }
}

TEST(DecodeGifFixtures, RestoreToBackgroundFillsTheRectangleWithTheBackgroundColour)
{
    // Images at (0,0) 43x29, (4,4) 14x10 disposal 2, (10,8) 16x12 disposal 2, (28,16) 10x8;
    // background index 4 = (240,230,20).
    CRaster image;
    image.decodeAllFrames = true;
    ASSERT_TRUE(image.LoadFile(DecoderFixture("gif_anim_dispose2_offsets.gif").string(), kFormatGif)) << image.lastError;
    ASSERT_EQ(image.frameCount, 4);
    ASSERT_EQ(image.decodedFrames.size(), 4u);
    // RGBQuad lists blue first, so (240,230,20) is written {20, 230, 240, 0}.
    const RGBQuad background{20, 230, 240, 0};
    const RgbPicture frame0 = PictureOf(*image.decodedFrames[0]);
    const RgbPicture frame3 = PictureOf(*image.decodedFrames[3]);
    auto inside = [](int x, int y, int left, int top, int width, int height) {
        return x >= left && x < left + width && y >= top && y < top + height;
    };
    for (int y = 0; y < 29; ++y) {
        for (int x = 0; x < 43; ++x) {
            // PixelColour counts rows from the bottom, so top-based row y of the 29-row screen is
            // 28 - y.
            const RGBQuad shown = image.decodedFrames[3]->PixelColour(x, 28 - y);
            // Pixels inside frame 3's own rectangle are drawn over and are not checked here.
            if (inside(x, y, 28, 16, 10, 8))
                continue;
            // Frames 1 and 2 both had disposal 2, so by frame 3 their rectangles hold the
            // background; everywhere else frame 3 must equal frame 0.
            if (inside(x, y, 4, 4, 14, 10) || inside(x, y, 10, 8, 16, 12)) {
                ASSERT_EQ(shown, background) << x << "," << y;
            } else {
                const size_t i = 3 * (static_cast<size_t>(y) * 43 + x);
                ASSERT_TRUE(std::equal(frame0.rgb.begin() + i, frame0.rgb.begin() + i + 3, frame3.rgb.begin() + i))
                    << x << "," << y;
            }
        }
    }
    // Frame 1 disposed: the part of its rectangle that frame 2 does not reach shows the background.
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 18; ++x)
            EXPECT_EQ(image.decodedFrames[2]->PixelColour(x, 28 - y), background) << x << "," << y;
}

// --- composition ---------------------------------------------------------------------------------

TEST(DecodeGifComposition, ImagesOffTheScreenAreNotFramesAndPartlyOffOnesAreClipped)
{
    // A 4x3 screen whose table maps index 0 to black, 1 to red, 2 to green and 3 to blue.
    TestGif spec{4, 3, "krgb", 0, {}};
    spec.frames.push_back(Image(0, 0, 4, 3, "1111"
                                                "1111"
                                                "1111"));
    spec.frames.push_back(Image(4, 0, 2, 2, "2222"));  // starts right of the screen
    spec.frames.push_back(Image(0, 3, 1, 1, "2"));     // starts below the screen
    spec.frames.push_back(Image(2, 1, 3, 4, "223"
                                                "323"
                                                "333"
                                                "333"));  // interlaced: rows arrive 0, 2, 1, 3
    spec.frames.back().interlaced = true;
    spec.frames.push_back(Image(1, 0, 1, 1, "3"));
    // Of the five images, the two starting at or past an edge are dropped, leaving three frames.
    // The interlaced one is clipped to columns 2-3 and rows 1-2, so only its first two rows, cut
    // to two columns, land as "gg" and "bg".
    const Bytes bytes = WriteGif(spec).bytes;

    Decoded all;
    Decode(bytes, all, 0, true);
    ASSERT_TRUE(all.ok) << all.image.lastError;
    EXPECT_EQ(all.image.frameCount, 3);
    ASSERT_EQ(all.image.decodedFrames.size(), 3u);
    ExpectPicture(*all.image.decodedFrames[0], {"rrrr", "rrrr", "rrrr"});
    ExpectPicture(*all.image.decodedFrames[1], {"rrrr", "rrgg", "rrbg"});
    ExpectPicture(*all.image.decodedFrames[2], {"rbrr", "rrgg", "rrbg"});

    Decoded last;
    // Index 2 selects the third on-screen image, which is the fifth image in the file.
    Decode(bytes, last, 2);
    ASSERT_TRUE(last.ok) << last.image.lastError;
    EXPECT_EQ(last.image.frameCount, 3);
    ExpectPicture(last.image, {"rbrr", "rrgg", "rrbg"});
}

TEST(DecodeGifComposition, DisposalsRestoreBackgroundOrWhatWasUnderneath)
{
    // Background index 3 (blue); the screen starts blue where no image covers it.
    TestGif spec{4, 2, "krgb", 3, {}};
    // Every image gets a control extension, so each carries its own disposal and, optionally, a
    // transparent index.
    auto frame = [](int left, int top, int width, int height, std::string pixels, int disposal, int transparent = -1) {
        TestFrame f = Image(left, top, width, height, std::move(pixels));
        f.withControl = true;
        f.disposal = disposal;
        f.transparentIndex = transparent;
        return f;
    };
    spec.frames.push_back(frame(0, 0, 3, 2, "111111", 1));
    spec.frames.push_back(frame(1, 0, 2, 2, "2222", 3));
    spec.frames.push_back(frame(2, 0, 2, 2, "0000", 3));
    spec.frames.push_back(frame(0, 1, 2, 1, "22", 2));
    spec.frames.push_back(frame(0, 0, 4, 2, "00000000", 0, 0));  // all transparent: shows the canvas
    spec.frames.push_back(frame(3, 0, 1, 1, "0", 0));
    Decoded all;
    Decode(WriteGif(spec).bytes, all, 0, true);
    ASSERT_TRUE(all.ok) << all.image.lastError;
    ASSERT_EQ(all.image.decodedFrames.size(), 6u);
    // Frame 1 (green, disposal 3) is undone before frame 2 is drawn, and frame 2 (black, disposal
    // 3) is likewise undone before frame 3; frame 3's disposal 2 then turns its two bottom-left
    // pixels blue.
    const std::vector<std::vector<std::string>> expected = {
        {"rrrb", "rrrb"},
        {"rggb", "rggb"},
        {"rrkk", "rrkk"},  // frame 1 put back what it covered, then frame 2 drawn
        {"rrrb", "ggrb"},  // frame 2 put back too
        {"rrrb", "bbrb"},  // restored to the background colour
        {"rrrk", "bbrb"},
    };
    for (size_t j = 0; j < expected.size(); ++j) {
        SCOPED_TRACE(j);
        ExpectPicture(*all.image.decodedFrames[j], expected[j]);
    }
}

TEST(DecodeGifComposition, GraphicControlFieldsBelongToTheNextImageOnly)
{
    TestGif spec{2, 1, "krgb", 0, {}};
    TestFrame first = Image(0, 0, 2, 1, "12");
    first.withControl = true;
    first.disposal = 2;
    first.delay = 250;
    first.transparentIndex = 3;
    spec.frames.push_back(first);
    // The second image has no control extension, so it must get delay 0, disposal 0 and no
    // transparent index rather than inherit the first image's values.
    spec.frames.push_back(Image(0, 0, 1, 1, "3"));
    Decoded all;
    Decode(WriteGif(spec).bytes, all, 1, true);
    ASSERT_TRUE(all.ok) << all.image.lastError;
    ASSERT_EQ(all.image.decodedFrames.size(), 2u);
    const CRaster& f0 = *all.image.decodedFrames[0];
    const CRaster& f1 = *all.image.decodedFrames[1];
    EXPECT_EQ(f0.frameDelay, 250);
    EXPECT_EQ(f0.disposalMethod, 2);
    EXPECT_EQ(f0.transparentIndex, 3);
    // transparentColour is the table entry at the transparent index, 3 (blue), in RGBQuad's
    // blue-first order.
    EXPECT_EQ(f0.transparentColour, (RGBQuad{255, 0, 0, 0}));
    EXPECT_EQ(f0.frameIndex, 0);
    EXPECT_EQ(f1.frameDelay, 0);
    EXPECT_EQ(f1.disposalMethod, 0);
    EXPECT_EQ(f1.transparentIndex, -1);
    EXPECT_EQ(f1.frameIndex, 1);
    // The image itself is frame 1, with the caller's settings kept.
    EXPECT_EQ(all.image.frameIndex, 1);
    EXPECT_TRUE(all.image.decodeAllFrames);
    EXPECT_EQ(all.image.transparentIndex, -1);
    // Frame 0's disposal 2 clears both pixels to background index 0 (black) before the blue pixel
    // is drawn.
    ExpectPicture(all.image, {"bk"});
}

TEST(DecodeGifComposition, TheFirstFrameKeepsItsTransparentPixelsAndLaterFramesSeeTheBackground)
{
    struct Case {
        const char* what;
        TestGif spec;
        int bits;
        std::vector<std::string> frame0, frame1;
    };
    // A 2x2 image, red green / black red, whose green pixel (index 2) is transparent.
    TestFrame onGlobal = Image(0, 0, 2, 2, "1201");
    onGlobal.withControl = true;
    onGlobal.transparentIndex = 2;
    TestFrame partialLocal = Image(0, 0, 1, 2, "02");
    partialLocal.localTable = "yope";
    partialLocal.withControl = true;
    partialLocal.transparentIndex = 2;
    TestFrame smallLocal = Image(1, 1, 1, 1, "1");
    smallLocal.localTable = "yope";
    // In frame 0 the transparent pixel still shows its own table colour. In frame 1 it shows the
    // background instead: blue (index 3) in the palette case, and black when there is no global
    // table.
    const Case cases[] = {
        {"palette canvas, background index 3", TestGif{2, 2, "krgb", 3, {onGlobal, Image(0, 0, 1, 1, "1")}}, 8,
         {"rg", "kr"}, {"rb", "kr"}},
        {"true-colour canvas, black background", TestGif{2, 2, "", 0, {partialLocal, smallLocal}}, 24,
         {"yk", "pk"}, {"yk", "ko"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = WriteGif(c.spec).bytes;
        Decoded all;
        Decode(bytes, all, 0, true);
        ASSERT_TRUE(all.ok) << all.image.lastError;
        ASSERT_EQ(all.image.decodedFrames.size(), 2u);
        EXPECT_EQ(all.image.decodedFrames[0]->BitsPerPixel(), c.bits);
        EXPECT_EQ(all.image.decodedFrames[0]->transparentIndex, 2);
        ExpectPicture(*all.image.decodedFrames[0], c.frame0);
        ExpectPicture(*all.image.decodedFrames[1], c.frame1);
        ExpectPicture(all.image, c.frame0);
        // Selecting each frame alone must give the same pixels as the all-frames run.
        for (int index : {0, 1}) {
            Decoded one;
            Decode(bytes, one, index);
            ASSERT_TRUE(one.ok) << one.image.lastError;
            ExpectPicture(one.image, index == 0 ? c.frame0 : c.frame1);
        }
    }
}

// The background is put into the start canvas only when the first frame is composed, and only
// where that frame does not draw: each case shows it wherever it can be seen.
TEST(DecodeGifComposition, TheStartCanvasShowsTheBackgroundWhereverTheFirstFrameLeavesIt)
{
    struct Case {
        const char* what;
        TestFrame first;
        std::vector<std::string> frame0, frame1;
    };
    TestFrame restoring = Image(1, 0, 1, 1, "1");
    restoring.withControl = true;
    restoring.disposal = 3;
    TestFrame local = Image(1, 0, 1, 1, "1");
    local.localTable = "yo";
    // Each first image leaves screen pixels uncovered. Those pixels, and all pixels the second
    // image does not draw, must be blue in both frames. With disposal 3, the first image's red is
    // removed again in frame 1.
    const Case cases[] = {
        {"inside the screen", Image(1, 0, 1, 1, "1"), {"brb", "bbb"}, {"brb", "gbb"}},
        {"partly off the screen", Image(2, 1, 2, 2, "1111"), {"bbb", "bbr"}, {"bbb", "gbr"}},
        {"put back by disposal 3", restoring, {"brb", "bbb"}, {"bbb", "gbb"}},
        {"with a local table: true colour", local, {"bob", "bbb"}, {"bob", "gbb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Background index 3 (blue) of a global table.
        const Bytes bytes = WriteGif(TestGif{3, 2, "krgb", 3, {c.first, Image(0, 1, 1, 1, "2")}}).bytes;
        Decoded all;
        Decode(bytes, all, 1, true);
        ASSERT_TRUE(all.ok) << all.image.lastError;
        ASSERT_EQ(all.image.decodedFrames.size(), 2u);
        ExpectPicture(*all.image.decodedFrames[0], c.frame0);
        ExpectPicture(*all.image.decodedFrames[1], c.frame1);
        for (int index : {0, 1}) {
            Decoded one;
            Decode(bytes, one, index);
            ASSERT_TRUE(one.ok) << one.image.lastError;
            ExpectPicture(one.image, index == 0 ? c.frame0 : c.frame1);
        }
    }
}

// --- depth ---------------------------------------------------------------------------------------

TEST(DecodeGifDepth, ALocalTableSwitchesThatFrameAndLaterOnesToTrueColour)
{
    // Frame 0 uses only the global table; frame 1's local table brings orange, which the global
    // table lacks, and from that frame on the canvas is true colour.
    TestGif spec{3, 1, "krgb", 3, {}};
    spec.frames.push_back(Image(0, 0, 3, 1, "123"));
    TestFrame local = Image(1, 0, 1, 1, "1");
    local.localTable = "yo";
    local.withControl = true;
    local.disposal = 2;
    spec.frames.push_back(local);
    spec.frames.push_back(Image(2, 0, 1, 1, "1"));
    Decoded all;
    Decode(WriteGif(spec).bytes, all, 0, true);
    ASSERT_TRUE(all.ok) << all.image.lastError;
    ASSERT_EQ(all.image.decodedFrames.size(), 3u);
    EXPECT_EQ(all.image.decodedFrames[0]->BitsPerPixel(), 8);
    EXPECT_EQ(all.image.decodedFrames[1]->BitsPerPixel(), 24);
    EXPECT_EQ(all.image.decodedFrames[2]->BitsPerPixel(), 24);
    ExpectPicture(*all.image.decodedFrames[0], {"rgb"});
    ExpectPicture(*all.image.decodedFrames[1], {"rob"});
    ExpectPicture(*all.image.decodedFrames[2], {"rbr"});  // disposed to the background, index 3
    // The palette image carries the global table, zeros past its end.
    const RGBQuad* palette = all.image.decodedFrames[0]->Palette();
    EXPECT_EQ(palette[3], (RGBQuad{255, 0, 0, 0}));
    EXPECT_EQ(palette[4], RGBQuad{});
    EXPECT_EQ(palette[255], RGBQuad{});
}

TEST(DecodeGifDepth, TablesThatDescribeTheWholeCanvasKeepIndices)
{
    struct Case {
        const char* what;
        TestGif spec;
        int bits;
        std::vector<std::string> expected;
    };
    TestFrame sameAsGlobal = Image(0, 0, 2, 1, "31");
    sameAsGlobal.localTable = "krgb";
    TestFrame coveringLocal = Image(0, 0, 2, 2, "0123");
    coveringLocal.localTable = "yope";
    TestFrame partialLocal = Image(1, 0, 1, 2, "01");
    partialLocal.localTable = "yope";
    TestFrame transparentLocal = coveringLocal;
    transparentLocal.withControl = true;
    transparentLocal.transparentIndex = 2;
    // A local table equal to the global one keeps 8 bits, and so does a local table whose image
    // covers the whole screen when there is no global table. When black start pixels stay visible
    // beside a local-table image, the frame needs 24 bits. In the last case the transparent pixel
    // keeps its index colour, as first frames do.
    const Case cases[] = {
        {"local table equal to the global one", TestGif{2, 1, "krgb", 0, {sameAsGlobal}}, 8, {"br"}},
        {"no global table, first image covers the screen", TestGif{2, 2, "", 0, {coveringLocal}}, 8, {"yo", "pe"}},
        {"no global table, black start shows", TestGif{2, 2, "", 0, {partialLocal}}, 24, {"ky", "ko"}},
        {"no global table, first image covers the screen with a transparent index",
         TestGif{2, 2, "", 0, {transparentLocal}}, 8, {"yo", "pe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded decoded;
        Decode(WriteGif(c.spec).bytes, decoded);
        ASSERT_TRUE(decoded.ok) << decoded.image.lastError;
        EXPECT_EQ(decoded.image.BitsPerPixel(), c.bits);
        ExpectPicture(decoded.image, c.expected);
    }
}

TEST(DecodeGifDepth, IndicesPastTheTableAndImagesWithoutATableShowBlack)
{
    // A 4-entry table cut to 2 entries after the file was written: indices 2 and 3 point past it.
    TestGif spec{4, 1, "rgby", 0, {}};
    spec.frames.push_back(Image(0, 0, 4, 1, "0123"));
    Bytes cut = WriteGif(spec).bytes;
    // Clears the size field's low three bits, so the table is read as 2 entries.
    cut[10] = static_cast<uint8_t>((cut[10] & ~0x07) | 0x00);  // global table size field: 2 entries
    // Removes entries 2 and 3: the table starts at byte 13 and each entry is 3 bytes, so bytes 19
    // to 24 go.
    cut.erase(cut.begin() + 13 + 6, cut.begin() + 13 + 12);

    // No global table and no local one.
    Bytes tableless = ScreenBytes(2, 1, 0);
    PutImageDescriptor(tableless, 0, 0, 2, 1);
    // Indices 1 and 3, coded with 2 bits, then the 0x3B trailer.
    tableless = Concat({tableless, LzwData(2, 1, "13", 2), {0x3B}});

    struct Case {
        const char* what;
        const Bytes& bytes;
        std::vector<std::string> expected;
    };
    // Both files are decoded as a single frame and as all frames; any index with no table entry
    // must show black.
    for (const Case& c : {Case{"index past the table", cut, {"rgkk"}}, Case{"no table at all", tableless, {"kk"}}}) {
        SCOPED_TRACE(c.what);
        for (bool allFrames : {false, true}) {
            Decoded decoded;
            Decode(c.bytes, decoded, 0, allFrames);
            ASSERT_TRUE(decoded.ok) << decoded.image.lastError;
            ExpectPicture(decoded.image, c.expected);
        }
    }
}

// --- limits, truncation and hostile input ----------------------------------------------------------

TEST(DecodeGifLimits, TensOfThousandsOfFramesAreCountedAndKept)
{
    // 20000 one-pixel images cycling through indices 0 to 3, so frame j shows j % 4: the last
    // (19999) is blue and the one before it green.
    constexpr int kFrames = 20000;
    TestGif spec{1, 1, "krgb", 0, {}};
    for (int j = 0; j < kFrames; ++j)
        spec.frames.push_back(Image(0, 0, 1, 1, std::string(1, char('0' + j % 4))));
    const Bytes bytes = WriteGif(spec).bytes;

    Decoded last;
    Decode(bytes, last, kFrames - 1);
    ASSERT_TRUE(last.ok) << last.image.lastError;
    EXPECT_EQ(last.image.frameCount, kFrames);
    ExpectPicture(last.image, {"b"});

    Decoded all;
    Decode(bytes, all, 0, true);
    ASSERT_TRUE(all.ok) << all.image.lastError;
    ASSERT_EQ(all.image.decodedFrames.size(), static_cast<size_t>(kFrames));
    ExpectPicture(*all.image.decodedFrames[kFrames - 2], {"g"});
}

TEST(DecodeGifLimits, DecodedFramesAreRefusedBeyondTheMemoryCeiling)
{
    TestGif spec{4, 4, "krgb", 0, {}};
    for (int j = 0; j < 3; ++j)
        spec.frames.push_back(Image(0, 0, 1, 1, "1"));
    const Bytes bytes = WriteGif(spec).bytes;
    // Memory the test expects the decoder to charge for each kept 4x4 palette frame. The ceiling
    // is set first to exactly three such frames, then to one byte less.
    const uint64_t frameBlock = 40 + 256 * 4 + 4 * 4;

    Decoded fits;
    Decode(bytes, fits, 0, true, 3 * frameBlock);
    ASSERT_TRUE(fits.ok) << fits.image.lastError;
    EXPECT_EQ(fits.image.decodedFrames.size(), 3u);

    Decoded refused;
    Decode(bytes, refused, 0, true, 3 * frameBlock - 1);
    EXPECT_FALSE(refused.ok);
    // The refusal names a byte amount and leaves neither pixels nor kept frames behind.
    EXPECT_NE(refused.image.lastError.find("bytes"), std::string::npos) << refused.image.lastError;
    EXPECT_FALSE(refused.image.HasPixels());
    EXPECT_TRUE(refused.image.decodedFrames.empty());

    // Without decodeAllFrames no frames are kept, so the ceiling does not apply.
    Decoded single;
    Decode(bytes, single, 2, false, 1);
    EXPECT_TRUE(single.ok) << single.image.lastError;
}

TEST(DecodeGifTruncation, EveryPrefixFailsUnlessItEndsBetweenWholeBlocks)
{
    // Three images: a full-screen one after a control extension, then an interlaced one with
    // disposal 3 after another extension, then a bare last one.
    TestGif spec{5, 4, "krgb", 1, {}};
    TestFrame first = Image(0, 0, 5, 4, "01230123012301230123");
    first.withControl = true;
    first.delay = 7;
    spec.frames.push_back(first);
    TestFrame second = Image(1, 1, 3, 3, "333222111");
    second.interlaced = true;
    second.withControl = true;
    second.disposal = 3;
    spec.frames.push_back(second);
    spec.frames.push_back(Image(2, 0, 2, 2, "2121"));
    const WrittenGif written = WriteGif(spec);

    // A file may stop where the next block would start, once one image is whole.
    std::set<size_t> wholeBlockEnds;
    for (size_t end : written.frameEnds)
        if (end >= written.frameEnds.front())
            wholeBlockEnds.insert(end);
    for (size_t end : written.extensionEnds)
        if (end >= written.frameEnds.front())
            wholeBlockEnds.insert(end);

    // Every prefix shorter than the full file is tried. Length size - 1 is the file without its
    // trailer, which is the last frame end.
    for (size_t length = 0; length < written.bytes.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes prefix(written.bytes.begin(), written.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        Decoded decoded;
        Decode(prefix, decoded, 0, true);
        if (wholeBlockEnds.count(length) != 0) {
            ASSERT_TRUE(decoded.ok) << decoded.image.lastError;
            int wholeFrames = 0;
            for (size_t end : written.frameEnds)
                wholeFrames += end <= length ? 1 : 0;
            EXPECT_EQ(decoded.image.frameCount, wholeFrames);
            EXPECT_EQ(decoded.image.decodedFrames.size(), static_cast<size_t>(wholeFrames));
        } else {
            ASSERT_FALSE(decoded.ok);
            EXPECT_FALSE(decoded.image.lastError.empty());
            EXPECT_FALSE(decoded.image.HasPixels());
            EXPECT_TRUE(decoded.image.decodedFrames.empty());
        }
    }

    Decoded cutInLastImage;
    // Four bytes short ends inside the last image. All three images have been met, so frameCount
    // is 3, and the error names giflib and says the data ends too soon.
    Decode(Bytes(written.bytes.begin(), written.bytes.end() - 4), cutInLastImage, 0, true);
    EXPECT_FALSE(cutInLastImage.ok);
    EXPECT_NE(cutInLastImage.image.lastError.find("giflib"), std::string::npos) << cutInLastImage.image.lastError;
    EXPECT_NE(cutInLastImage.image.lastError.find("ends too soon"), std::string::npos) << cutInLastImage.image.lastError;
    EXPECT_EQ(cutInLastImage.image.frameCount, 3);
}

TEST(DecodeGifHostile, BrokenInputsAreRefusedWithAReasonAndNoPixels)
{
    // LZW data for a 2x2 image with 2-bit indices, reused below under broken headers.
    const Bytes goodLzw = LzwData(2, 2, "0110", 2);
    auto singleImage = [&](int screenW, int screenH, int left, int top, int width, int height, const Bytes& data) {
        Bytes out = ScreenBytes(screenW, screenH, 2);
        PutImageDescriptor(out, left, top, width, height);
        return Concat({out, data, {0x3B}});
    };
    // Replaces the LZW minimum code size, which is the first byte of the data.
    auto withCodeSize = [&](int codeSize) {
        Bytes data = goodLzw;
        data[0] = static_cast<uint8_t>(codeSize);
        return singleImage(2, 2, 0, 0, 2, 2, data);
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
    Bytes gif88 = singleImage(2, 2, 0, 0, 2, 2, goodLzw);
    // Turns the GIF89a signature into GIF88a.
    gif88[4] = '8';
    Bytes unknownBlock = singleImage(2, 2, 0, 0, 2, 2, goodLzw);
    // The trailer becomes 0x00, a block type that is neither an image, an extension nor a trailer,
    // and a real trailer follows it.
    unknownBlock.back() = 0x00;
    unknownBlock.push_back(0x3B);

    struct Case {
        const char* what;
        Bytes bytes;
        const char* inError;
        int frameCount;  // images on the screen met before the failure
    };
    // Faults in the signature, screen, image size or code size are found before any image counts,
    // so frameCount stays 0. Faults met inside an image's data count that image.
    const Case cases[] = {
        {"empty", {}, "GIF87a or GIF89a", 0},
        {"PNG signature", png, "GIF87a or GIF89a", 0},
        {"GIF88a signature", gif88, "GIF87a or GIF89a", 0},
        {"signature only", {'G', 'I', 'F', '8', '9', 'a'}, "giflib", 0},
        {"screen width 0", singleImage(0, 2, 0, 0, 2, 2, goodLzw), "logical screen is 0x2", 0},
        {"screen height 0", singleImage(2, 0, 0, 0, 2, 2, goodLzw), "logical screen is 2x0", 0},
        {"image width 0", singleImage(2, 2, 0, 0, 0, 2, goodLzw), "0x2 pixels", 0},
        {"image height 0", singleImage(2, 2, 0, 0, 2, 0, goodLzw), "2x0 pixels", 0},
        {"LZW code size 0", withCodeSize(0), "code size 0", 0},
        {"LZW code size 9", withCodeSize(9), "code size 9", 0},
        {"LZW code size 255", withCodeSize(255), "code size 255", 0},
        // Clear (4) followed by code 7, which nothing has defined yet.
        {"undefined LZW code", singleImage(2, 2, 0, 0, 2, 2, {2, 1, 0x3C, 0}), "giflib", 1},
        // Clear, index 0, end of information: three pixels short.
        {"end code before the last pixel", singleImage(2, 2, 0, 0, 2, 2, {2, 2, 0x44, 0x01, 0}), "giflib", 1},
        {"no data sub-blocks", singleImage(2, 2, 0, 0, 2, 2, {2, 0}), "giflib", 1},
        {"screen beyond the raster limit", singleImage(65535, 65535, 0, 0, 2, 2, goodLzw), "RASTER_MAX_MEMORY exceeded", 0},
        {"huge image without data", singleImage(2, 2, 0, 0, 65535, 65535, {8}), "giflib", 1},
        {"huge image, one sub-block", singleImage(2, 2, 0, 0, 65535, 65535, {8, 1, 0, 0}), "giflib", 1},
        {"no image", Concat({ScreenBytes(2, 2, 2), {0x3B}}), "no image", 0},
        {"only an image off the screen", singleImage(2, 2, 2, 0, 2, 2, goodLzw), "no image", 0},
        {"unknown block type", unknownBlock, "giflib", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each input must fail the same way whether one frame or all frames are asked for.
        for (bool allFrames : {false, true}) {
            Decoded decoded;
            Decode(c.bytes, decoded, 0, allFrames);
            EXPECT_FALSE(decoded.ok);
            EXPECT_NE(decoded.image.lastError.find(c.inError), std::string::npos) << decoded.image.lastError;
            EXPECT_FALSE(decoded.image.HasPixels());
            EXPECT_TRUE(decoded.image.decodedFrames.empty());
            EXPECT_EQ(decoded.image.frameCount, c.frameCount);
        }
    }
}

TEST(DecodeGifSelection, AFrameIndexPastTheEndIsRefusedWithTheFrameCount)
{
    TestGif spec{2, 1, "krgb", 0, {}};
    spec.frames.push_back(Image(0, 0, 2, 1, "12"));
    spec.frames.push_back(Image(0, 0, 1, 1, "3"));
    const Bytes bytes = WriteGif(spec).bytes;
    // -1 is refused just like indices past the end.
    for (int index : {2, 7, -1}) {
        for (bool allFrames : {false, true}) {
            SCOPED_TRACE(std::to_string(index) + (allFrames ? " all frames" : ""));
            CMemoryStream stream(bytes);
            CRaster image;
            image.frameIndex = index;
            image.decodeAllFrames = allFrames;
            // Through the container, which passes a refusing GIF decoder's frame count on.
            EXPECT_FALSE(image.Decode(stream, kFormatGif));
            EXPECT_EQ(image.frameCount, 2);
            EXPECT_NE(image.lastError.find("frame " + std::to_string(index)), std::string::npos) << image.lastError;
            EXPECT_FALSE(image.HasPixels());
            EXPECT_TRUE(image.decodedFrames.empty());
        }
    }
}

TEST(DecodeGifSelection, Gif87aFilesAndFilesWithoutTrailerDecode)
{
    TestGif spec{2, 1, "krgb", 0, {}};
    spec.frames.push_back(Image(0, 0, 2, 1, "21"));
    Bytes old = WriteGif(spec).bytes;
    // Byte 4 of "GIF89a" becomes '7', giving the GIF87a signature.
    old[4] = '7';
    Bytes noTrailer = WriteGif(spec).bytes;
    // Drops the trailer byte that closing the encoder wrote.
    noTrailer.pop_back();
    for (const Bytes& bytes : {old, noTrailer}) {
        Decoded decoded;
        Decode(bytes, decoded);
        ASSERT_TRUE(decoded.ok) << decoded.image.lastError;
        EXPECT_EQ(decoded.image.frameCount, 1);
        ExpectPicture(decoded.image, {"gr"});
    }
}

}  // namespace
