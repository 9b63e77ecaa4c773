#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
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

struct Streamed {
    bool ok = false;
    int frameCount = -1;
    std::string error;
    std::vector<std::unique_ptr<CRaster>> frames;
};

// Decodes frame by frame; each frame is kept by copying its pixels, or by taking them over.
Streamed DecodeFrames(const Bytes& bytes, bool takeOver, int stopAfter = -1)
{
    Streamed result;
    CMemoryStream stream(bytes);
    const GifFrameCallback keep = [&](CRaster& frame, int index) {
        auto kept = std::make_unique<CRaster>();
        if (takeOver) {
            kept->TakeOver(frame, false);
        } else {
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
    result.ok = DecodeGifFrames(stream, keep, result.frameCount, result.error);
    return result;
}

void DecodeAll(const Bytes& bytes, CRaster& image)
{
    CMemoryStream stream(bytes);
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
    for (const char* file : files) {
        const Bytes bytes = ReadFileBytes(DecoderFixture(file));
        CRaster whole;
        DecodeAll(bytes, whole);
        for (bool takeOver : {false, true}) {
            SCOPED_TRACE(std::string(file) + (takeOver ? ", taken over" : ", copied"));
            const Streamed streamed = DecodeFrames(bytes, takeOver);
            ASSERT_TRUE(streamed.ok) << streamed.error;
            EXPECT_EQ(streamed.frameCount, whole.frameCount);
            ASSERT_EQ(streamed.frames.size(), whole.decodedFrames.size());
            for (size_t j = 0; j < streamed.frames.size(); ++j) {
                SCOPED_TRACE(j);
                const CRaster& a = *streamed.frames[j];
                const CRaster& b = *whole.decodedFrames[j];
                ASSERT_EQ(a.PixelBlockSize(), b.PixelBlockSize());
                EXPECT_EQ(std::memcmp(a.PixelBlock(), b.PixelBlock(), a.PixelBlockSize()), 0);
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
    const Bytes cutInLastFrame(anim.begin(), anim.end() - 4);
    const Bytes png = ReadFileBytes(DecoderFixture("png_rgb_8bit.png"));
    struct Case {
        const char* what;
        const Bytes& bytes;
        int stopAfter;
        const char* inError;
        size_t framesHandedOver;
        int frameCount;
    };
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
