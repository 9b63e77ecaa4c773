/*
 * Builds an animated WebP in memory from RGBA frames through libwebp's animation encoder. Begin
 * checks the size, copies the options and sets up an Encoder that holds the WebPAnimEncoder and
 * the one WebPConfig every frame is coded with. AddFrame imports each picture and hands it over at
 * a running start time. Finish closes the timeline, assembles the file and drops the encoder. Any
 * failure goes through Fail, which records the reason and discards the encoder, so later calls
 * fail until Begin runs again.
 */
#include "formats/WebpWriter.h"

#include <algorithm>
#include <new>

#include <webp/encode.h>
#include <webp/mux.h>

// Owns the libwebp encoder and deletes it on destruction, so resetting the unique_ptr in Fail or
// Finish releases all libwebp state.
struct CWebpWriter::Encoder {
    WebPAnimEncoder* anim = nullptr;
    WebPConfig config{};
    ~Encoder()
    {
        if (anim != nullptr)
            WebPAnimEncoderDelete(anim);
    }
};

CWebpWriter::CWebpWriter() = default;
CWebpWriter::~CWebpWriter() = default;

// AddFrame and Finish pass a non-empty lastError back in when there is no encoder, so the reason
// that dropped the encoder is repeated rather than replaced.
bool CWebpWriter::Fail(const std::string& reason)
{
    lastError = reason;
    encoder.reset();
    return false;
}

bool CWebpWriter::Begin(int frameWidth, int frameHeight, const WebpOptions& chosen)
{
    // Any earlier encoder goes first, so a Begin that fails leaves no half-built animation behind.
    encoder.reset();
    if (frameWidth <= 0 || frameHeight <= 0)
        return Fail("the animation has no pixels");
    if (frameWidth > WEBP_MAX_DIMENSION || frameHeight > WEBP_MAX_DIMENSION)
        return Fail("WebP allows at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels a side, not " +
                    std::to_string(frameWidth) + "x" + std::to_string(frameHeight));
    width = frameWidth;
    height = frameHeight;
    framesAdded = 0;
    timestampMs = 0;
    options = chosen;
    auto made = std::make_unique<Encoder>();
    WebPAnimEncoderOptions animOptions;
    if (!WebPAnimEncoderOptionsInit(&animOptions))
        return Fail("the WebP library does not match its headers");
    // The loop count is a 16-bit field in the WebP file, hence the clamp.
    animOptions.anim_params.loop_count = std::clamp(options.loopCount, 0, 65535);
    animOptions.anim_params.bgcolor = 0x00000000;
    animOptions.kmin = options.keyFrameMin;
    animOptions.kmax = options.keyFrameMax;
    // With mixing off, every frame is coded only as the config's lossless flag says.
    animOptions.allow_mixed = 0;
    if (!WebPConfigInit(&made->config))
        return Fail("the WebP library does not match its headers");
    made->config.lossless = options.lossless ? 1 : 0;
    made->config.quality = static_cast<float>(std::clamp(options.quality, 0, 100));
    // libwebp's second thread splits the analysis from the coding of one frame; its output is
    // the same as with one thread.
    made->config.thread_level = 1;
    if (!WebPValidateConfig(&made->config))
        return Fail("the WebP settings were refused");
    // A null encoder is reported as a lack of memory.
    made->anim = WebPAnimEncoderNew(width, height, &animOptions);
    if (made->anim == nullptr)
        return Fail("out of memory");
    encoder = std::move(made);
    return true;
}

bool CWebpWriter::AddFrame(const RgbaPicture& picture, int durationMs)
{
    if (!encoder)
        return Fail(lastError.empty() ? "the animation was not begun" : lastError);
    // The four-bytes-per-pixel check makes the buffer match the stride of width * 4 used by the
    // import below.
    if (picture.width != width || picture.height != height || picture.pixels.size() != picture.PixelCount() * 4)
        return Fail("frame " + std::to_string(framesAdded + 1) + " is " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height) + ", not the animation's " + std::to_string(width) + "x" +
                    std::to_string(height));
    WebPPicture frame;
    if (!WebPPictureInit(&frame))
        return Fail("the WebP library does not match its headers");
    frame.width = width;
    frame.height = height;
    frame.use_argb = 1;
    bool imported;
    // Without keepAlpha the fourth byte of each pixel is dropped into a packed RGB copy, so every
    // pixel imports as opaque: bytes 10,20,30,0 become 10,20,30.
    if (options.keepAlpha) {
        imported = WebPPictureImportRGBA(&frame, picture.pixels.data(), width * 4) != 0;
    } else {
        std::vector<uint8_t> rgb(picture.PixelCount() * 3);
        for (size_t i = 0, o = 0; i < picture.pixels.size(); i += 4, o += 3) {
            rgb[o] = picture.pixels[i];
            rgb[o + 1] = picture.pixels[i + 1];
            rgb[o + 2] = picture.pixels[i + 2];
        }
        imported = WebPPictureImportRGB(&frame, rgb.data(), width * 3) != 0;
    }
    // The picture is freed here too, as the import may already have allocated.
    if (!imported) {
        WebPPictureFree(&frame);
        return Fail("out of memory");
    }
    // timestampMs is this frame's start time; the check after the previous frame keeps it within
    // int.
    const bool added = WebPAnimEncoderAdd(encoder->anim, &frame, static_cast<int>(timestampMs), &encoder->config) != 0;
    WebPPictureFree(&frame);
    if (!added) {
        const char* reason = WebPAnimEncoderGetError(encoder->anim);
        return Fail(std::string("the WebP encoder refused frame ") + std::to_string(framesAdded + 1) + ": " +
                    (reason != nullptr && *reason != '\0' ? reason : "no reason given"));
    }
    // libwebp takes start times in milliseconds in an int; a frame of zero time would be merged
    // into the next, so every frame shows for at least one millisecond.
    timestampMs += std::max(durationMs, 1);
    // INT32_MAX milliseconds is about 24.8 days. The check runs after the sum, so any start time
    // handed to libwebp fits an int.
    if (timestampMs > INT32_MAX)
        return Fail("the animation is longer than WebP's timeline of 24 days");
    ++framesAdded;
    return true;
}

bool CWebpWriter::Finish(std::vector<uint8_t>& file)
{
    // Cleared first, so every failure leaves the caller with an empty file.
    file.clear();
    if (!encoder)
        return Fail(lastError.empty() ? "the animation was not begun" : lastError);
    if (framesAdded == 0)
        return Fail("the animation has no frames");
    // The end time gives the last frame its duration.
    if (!WebPAnimEncoderAdd(encoder->anim, nullptr, static_cast<int>(timestampMs), nullptr))
        return Fail("the WebP encoder could not end the animation");
    // Initialised so WebPDataClear is valid on every path below.
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder->anim, &data)) {
        const char* reason = WebPAnimEncoderGetError(encoder->anim);
        return Fail(std::string("the WebP encoder could not assemble the file: ") + (reason != nullptr ? reason : ""));
    }
    // A bad_alloc while copying is caught so libwebp's buffer is still freed before failing.
    try {
        file.assign(data.bytes, data.bytes + data.size);
    } catch (const std::bad_alloc&) {
        WebPDataClear(&data);
        return Fail("out of memory");
    }
    WebPDataClear(&data);
    // A second Finish or AddFrame now fails until Begin is called again.
    encoder.reset();
    return true;
}
