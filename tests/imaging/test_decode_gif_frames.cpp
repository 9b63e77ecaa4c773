/*
 * Checks the frame-by-frame GIF decoder against a whole-file decode. Each frame handed to the
 * callback, whether copied or taken over, must match the stored frame of a decode run with
 * decodeAllFrames set, in pixels and in frame metadata. DecodeFrames gathers the handed frames
 * into a Streamed record along with the reported success, frame count and error text. DecodeAll
 * fills a CRaster to compare against. A second test checks that a callback stop, a truncated file
 * and a non-GIF input all return false with a reason, and counts how many frames had been handed
 * over by then.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/ByteStream.h"
#include "imaging/DecodeGif.h"
#include "imaging/Decoders.h"
#include "imaging/Raster.h"
#include "support/TestSupport.h"

using testsupport::DecoderFixture;
using testsupport::ReadFileBytes;

namespace {

using Bytes = std::vector<uint8_t>;

// frameCount stays at -1 until DecodeGifFrames writes it through its reference parameter. frames
// holds one raster per callback call, in call order.
struct Streamed {
    bool ok = false;
    int frameCount = -1;
    std::string error;
    std::vector<std::unique_ptr<CRaster>> frames;
};

// Decodes frame by frame; each frame is kept by copying its pixels, or by taking them over.
Streamed DecodeFrames(const Bytes& bytes, bool takeOver, int stopAfter = -1,
                      GifLoneFrame loneFrame = GifLoneFrame::HandOver)
{
    Streamed result;
    CMemoryStream stream(bytes);
    // The callback captures result and takeOver by reference, so it must not outlive this call.
    // Returning false asks the decoder to stop right after the frame whose index equals stopAfter,
    // so the default -1 never stops it. For example, stopAfter 1 keeps frames 0 and 1.
    const GifFrameCallback keep = [&](CRaster& frame, int index) {
        auto kept = std::make_unique<CRaster>();
        if (takeOver) {
            // Takes over the frame's pixels instead of copying them; both routes are compared
            // against the same whole decode.
            kept->TakeOver(frame, false);
        } else {
            // The copy route rebuilds the raster with the same size, depth and format, then copies
            // the pixel block and each metadata field the first test compares. A field left out
            // here would show up there as a mismatch.
            kept->Create(frame.Width(), frame.Height(), frame.BitsPerPixel(), frame.formatType);
            std::memcpy(kept->PixelBlock(), frame.PixelBlock(), frame.PixelBlockSize());
            kept->transparentIndex = frame.transparentIndex;
            kept->transparentColour = frame.transparentColour;
            kept->frameDelay = frame.frameDelay;
            kept->disposalMethod = frame.disposalMethod;
            kept->frameIndex = frame.frameIndex;
        }
        result.frames.push_back(std::move(kept));
        return index != stopAfter;
    };
    // frameCount and error are read even when the call returns false, as the second test relies
    // on.
    result.ok = DecodeGifFrames(stream, keep, result.frameCount, result.error, loneFrame);
    return result;
}

void DecodeAll(const Bytes& bytes, CRaster& image)
{
    CMemoryStream stream(bytes);
    // With decodeAllFrames set, the frames land in decodedFrames, which the first test indexes in
    // step with the streamed frames.
    image.decodeAllFrames = true;
    EXPECT_TRUE(DecodeGif(stream, image)) << image.lastError;
}

}  // namespace

TEST(DecodeGifFrames, FramesMatchTheKeptFramesOfAWholeDecode)
{
    const char* files[] = {"gif_anim_dispose0_offsets.gif", "gif_anim_dispose1_offsets.gif",
                           "gif_anim_dispose2_offsets.gif", "gif_anim_dispose3_offsets.gif",
                           "gif_transparent_index.gif",     "gif_local_table_only.gif",
                           "gif_interlaced.gif"};
    std::vector<std::pair<std::string, Bytes>> gifs;
    for (const char* file : files)
        gifs.emplace_back(file, ReadFileBytes(DecoderFixture(file)));
    // The first frame's one pixel is transparent; the second frame, beside it, leaves it in view,
    // where the screen now shows the background (green), while the first frame keeps its index.
    gifs.emplace_back("transparent first frame",
                      Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x81, 2, 0,  // 2 x 1, table of 4, background 2
                            0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,             // black, red, green, blue
                            0x21, 0xF9, 4, 0x01, 0, 0, 1, 0,                      // transparent index 1
                            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, // 1 x 1 at 0,0: index 1
                            0x2C, 1, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x5C, 0x01, 0, // 1 x 1 at 1,0: index 3
                            0x3B});
    for (const auto& [file, bytes] : gifs) {
        CRaster whole;
        DecodeAll(bytes, whole);
        // Three runs per file: copied, taken over, and copied with GifLoneFrame::Leave.
        for (const auto& [takeOver, loneFrame] : {std::pair{false, GifLoneFrame::HandOver},
                                                 std::pair{true, GifLoneFrame::HandOver},
                                                 std::pair{false, GifLoneFrame::Leave}}) {
            SCOPED_TRACE(std::string(file) + (takeOver ? ", taken over" : ", copied") +
                         (loneFrame == GifLoneFrame::Leave ? ", lone frame left" : ""));
            const Streamed streamed = DecodeFrames(bytes, takeOver, -1, loneFrame);
            ASSERT_TRUE(streamed.ok) << streamed.error;
            EXPECT_EQ(streamed.frameCount, whole.frameCount);
            // With Leave, a single-frame file hands nothing to the callback yet still reports the
            // same frameCount, so only the count is compared.
            if (loneFrame == GifLoneFrame::Leave && whole.frameCount == 1) {
                EXPECT_TRUE(streamed.frames.empty());
                continue;
            }
            ASSERT_EQ(streamed.frames.size(), whole.decodedFrames.size());
            for (size_t j = 0; j < streamed.frames.size(); ++j) {
                SCOPED_TRACE(j);
                const CRaster& a = *streamed.frames[j];
                const CRaster& b = *whole.decodedFrames[j];
                ASSERT_EQ(a.PixelBlockSize(), b.PixelBlockSize());
                EXPECT_EQ(std::memcmp(a.PixelBlock(), b.PixelBlock(), a.PixelBlockSize()), 0);
                // frameIndex is checked against the position in call order rather than against the
                // whole decode, so it must count from 0.
                EXPECT_EQ(a.frameIndex, static_cast<int>(j));
                EXPECT_EQ(a.transparentIndex, b.transparentIndex);
                EXPECT_EQ(a.transparentColour, b.transparentColour);
                EXPECT_EQ(a.frameDelay, b.frameDelay);
                EXPECT_EQ(a.disposalMethod, b.disposalMethod);
            }
        }
    }
}

TEST(DecodeGifFrames, StoppedDamagedAndForeignFilesEndWithAReason)
{
    const Bytes anim = ReadFileBytes(DecoderFixture("gif_anim_dispose3_offsets.gif"));  // five frames
    // Dropping the last 4 bytes cuts into the fifth frame. The case below expects four frames
    // handed over while frameCount still reports 5.
    const Bytes cutInLastFrame(anim.begin(), anim.end() - 4);
    const Bytes png = ReadFileBytes(DecoderFixture("png_rgb_8bit.png"));
    struct Case {
        const char* what;
        // A reference, so each case points at the vectors declared above, which outlive the array.
        const Bytes& bytes;
        int stopAfter;
        const char* inError;
        size_t framesHandedOver;
        int frameCount;
    };
    // Stopping after index 1 leaves two frames and frameCount 2. The PNG fails at the signature
    // with no frames and frameCount 0.
    const Case cases[] = {
        {"stopped by the callback", anim, 1, "stopped at frame 1", 2, 2},
        {"cut inside the last frame", cutInLastFrame, -1, "ends too soon", 4, 5},
        {"not a GIF", png, -1, "GIF87a or GIF89a", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Streamed streamed = DecodeFrames(c.bytes, false, c.stopAfter);
        EXPECT_FALSE(streamed.ok);
        EXPECT_NE(streamed.error.find(c.inError), std::string::npos) << streamed.error;
        EXPECT_EQ(streamed.frames.size(), c.framesHandedOver);
        EXPECT_EQ(streamed.frameCount, c.frameCount);
    }
}
