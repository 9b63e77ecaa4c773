/*
 * Feeds frames to an external encoder as an uncompressed Matroska stream over a pipe, and lists
 * the packets of encoded files. RawVideoStreamHead and RawVideoFrameHead build the container
 * bytes. Begin starts the child with arguments for H.264 in MP4 or VP9 in WebM and writes the
 * stream head. AddFrame converts each picture to packed RGB and writes it as one cluster at a
 * running millisecond time, and Finish repeats the last frame, closes the pipe and waits for exit.
 * Calls go Begin, at least one AddFrame, then Finish; a failure kills the child and sets
 * lastError.
 */
#include "formats/VideoWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "imaging/ChildProcess.h"

namespace {

// Matroska element ids, with their length markers as they are written.
constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kEbmlVersion = 0x4286;
constexpr uint32_t kEbmlReadVersion = 0x42F7;
constexpr uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kDocTypeVersion = 0x4287;
constexpr uint32_t kDocTypeReadVersion = 0x4285;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackUid = 0x73C5;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kVideo = 0xE0;
constexpr uint32_t kPixelWidth = 0xB0;
constexpr uint32_t kPixelHeight = 0xBA;
constexpr uint32_t kColourSpace = 0x2EB524;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimestamp = 0xE7;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kBlockDuration = 0x9B;

void PutId(std::vector<uint8_t>& out, uint32_t id)
{
    // Writes the id in as few bytes as its value needs, most significant first; 0x4286 goes out as
    // two bytes and 0x1A45DFA3 as four.
    int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    while (bytes-- > 0)
        out.push_back(static_cast<uint8_t>(id >> (8 * bytes)));
}

// Every size is written in eight bytes (a marker byte then seven), so a parent's size is known
// before its children are laid out.
void PutSize(std::vector<uint8_t>& out, uint64_t size)
{
    out.push_back(0x01);
    // Seven bytes big-endian hold sizes up to 2^56 - 1. Example: 17 becomes 01 00 00 00 00 00 00
    // 11.
    for (int shift = 48; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(size >> shift));
}

void PutElement(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& payload)
{
    PutId(out, id);
    PutSize(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

// Always eight bytes, big-endian, whatever the value; readers take the length from the size field.
std::vector<uint8_t> Unsigned(uint64_t value)
{
    std::vector<uint8_t> bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    return bytes;
}

std::vector<uint8_t> Text(const char* text)
{
    // Copies the characters without the terminating zero.
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// Lays out each (id, payload) pair in the order given, so a parent's payload is its children
// joined end to end.
std::vector<uint8_t> Children(std::initializer_list<std::pair<uint32_t, std::vector<uint8_t>>> elements)
{
    std::vector<uint8_t> out;
    for (const auto& [id, payload] : elements)
        PutElement(out, id, payload);
    return out;
}

// The constant-quality value for the level: 1..100 onto x264's CRF 40..20 and VP9's 50..25, so
// that the default 90 gives what each encoder's users take as visually good (22 and 28).
int ConstantQuality(VideoCodec codec, int quality)
{
    const int level = std::clamp(quality, 1, 100);
    // Example for H.264: level 90 gives 40 - 1850/100 = 22, level 1 gives 40 and level 100 gives
    // 20. For VP9, level 100 gives 25. A higher level always gives a lower value.
    return codec == VideoCodec::H264 ? 40 - (level * 20 + 50) / 100 : 50 - (level * 25 + 50) / 100;
}

}  // namespace

std::vector<uint8_t> RawVideoStreamHead(int width, int height)
{
    std::vector<uint8_t> out;
    PutElement(out, kEbml,
               Children({{kEbmlVersion, Unsigned(1)},
                         {kEbmlReadVersion, Unsigned(1)},
                         {kEbmlMaxIdLength, Unsigned(4)},
                         {kEbmlMaxSizeLength, Unsigned(8)},
                         {kDocType, Text("matroska")},
                         {kDocTypeVersion, Unsigned(4)},
                         {kDocTypeReadVersion, Unsigned(2)}}));
    // A segment of unknown size: the stream ends when the pipe does.
    PutId(out, kSegment);
    out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // With a scale of 1000000, the cluster timestamps that RawVideoFrameHead writes are read as
    // milliseconds.
    PutElement(out, kInfo, Children({{kTimestampScale, Unsigned(1000000)}}));
    // The colour space is the four-character code of packed 24-bit RGB.
    const std::vector<uint8_t> video = Children({{kPixelWidth, Unsigned(static_cast<uint64_t>(width))},
                                                 {kPixelHeight, Unsigned(static_cast<uint64_t>(height))},
                                                 {kColourSpace, {'R', 'G', 'B', 24}}});
    // Track number 1 matches the track number each block head carries.
    PutElement(out, kTracks,
               Children({{kTrackEntry, Children({{kTrackNumber, Unsigned(1)},
                                                 {kTrackUid, Unsigned(1)},
                                                 {kTrackType, Unsigned(1)},
                                                 {kCodecId, Text("V_UNCOMPRESSED")},
                                                 {kVideo, video}})}}));
    return out;
}

std::vector<uint8_t> RawVideoFrameHead(int64_t timestampMs, int durationMs, size_t pixelBytes)
{
    // Block: track number 1 as a one-byte vint, timestamp 0 relative to the cluster, no flags.
    const std::vector<uint8_t> blockHead{0x81, 0x00, 0x00, 0x00};
    std::vector<uint8_t> duration;
    // A duration below 1 ms is raised to 1.
    PutElement(duration, kBlockDuration, Unsigned(static_cast<uint64_t>(std::max(durationMs, 1))));
    const uint64_t blockSize = blockHead.size() + pixelBytes;
    // Example for a 2x2 frame of 12 pixel bytes: blockSize 16; the duration element is 17 bytes (1
    // id, 8 size, 8 value); groupSize 9 + 16 + 17 = 42; with the 17-byte timestamp, clusterSize 17
    // + 9 + 42 = 68.
    const uint64_t groupSize = 1 + 8 + blockSize + duration.size();  // id 0xA1 is one byte, its size eight
    std::vector<uint8_t> timestamp;
    PutElement(timestamp, kClusterTimestamp, Unsigned(static_cast<uint64_t>(timestampMs)));
    const uint64_t clusterSize = timestamp.size() + 1 + 8 + groupSize;

    // Each frame is its own cluster timed at the frame's time, so the block's own offset is 0. The
    // pixels are not included: the caller writes them right after these bytes, and the sizes
    // already count them.
    std::vector<uint8_t> out;
    PutId(out, kCluster);
    PutSize(out, clusterSize);
    out.insert(out.end(), timestamp.begin(), timestamp.end());
    PutId(out, kBlockGroup);
    PutSize(out, groupSize);
    out.insert(out.end(), duration.begin(), duration.end());
    PutId(out, kBlock);
    PutSize(out, blockSize);
    out.insert(out.end(), blockHead.begin(), blockHead.end());
    return out;
}

struct CVideoWriter::Child {
    CChildProcess process;
};

CVideoWriter::CVideoWriter() = default;

// Kills an encoder still running, so destroying a writer mid-video does not leave the child
// running.
CVideoWriter::~CVideoWriter()
{
    Abandon();
}

bool CVideoWriter::Fail(const std::string& reason)
{
    lastError = reason;
    return false;
}

// Kills only a running child; the child object is released either way, so later calls see none.
void CVideoWriter::Abandon()
{
    if (child && child->process.Running())
        child->process.Kill();
    child.reset();
}

bool CVideoWriter::Begin(const std::string& outputPath, int frameWidth, int frameHeight, const VideoOptions& chosen,
                         std::function<bool()> stopTest)
{
    // Ends any earlier run first, so Begin can be called again.
    Abandon();
    cancelled = false;
    programMissing = false;
    if (frameWidth <= 0 || frameHeight <= 0)
        return Fail("the animation has no pixels");
    width = frameWidth;
    height = frameHeight;
    timestampMs = 0;
    lastFrame.clear();
    options = chosen;
    const bool h264 = options.codec == VideoCodec::H264;
    std::vector<std::string> arguments{options.program, "-hide_banner", "-nostdin", "-loglevel", "error",
                                       "-f", "matroska", "-i", "pipe:0",
                                       // 4:2:0 chroma covers two by two pixels: odd sides get one more.
                                       "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2",
                                       "-pix_fmt", "yuv420p",
                                       // The frames' own times, in the stream's milliseconds.
                                       "-fps_mode", "vfr", "-enc_time_base", "-1",
                                       "-crf", std::to_string(ConstantQuality(options.codec, options.quality))};
    if (h264) {
        arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "medium", "-movflags", "+faststart", "-f", "mp4"});
    } else {
        // Constant quality in VP9 needs the bit rate left open; row threads use both cores.
        arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-row-mt", "1", "-f", "webm"});
    }
    // Key frame times go out as seconds with three decimals, comma-separated: 1500 and 3250 ms
    // become 1.500,3.250.
    if (!options.keyFramesAtMs.empty()) {
        std::string times;
        for (const int64_t at : options.keyFramesAtMs) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%lld.%03lld", times.empty() ? "" : ",", static_cast<long long>(at / 1000),
                          static_cast<long long>(at % 1000));
            times += text;
        }
        arguments.insert(arguments.end(), {"-force_key_frames", times});
    }
    arguments.insert(arguments.end(), {"-map_metadata", "-1", "-y", outputPath});
    child = std::make_unique<Child>();
    child->process.SetStopTest(std::move(stopTest));
    // A large frame may keep the encoder from reading for a while.
    child->process.SetIdleTimeout(std::chrono::minutes(2));
    // On failure, programNotFound picks between an install hint and the process's own error text.
    if (!child->process.Start(arguments, ChildPipes{true, false})) {
        programMissing = child->process.programNotFound;
        const std::string reason = programMissing ? "the program " + options.program +
                                                        " is needed for MP4 and WebM output but was not found; install "
                                                        "the package \"ffmpeg\" (apt install ffmpeg)"
                                                  : child->process.lastError;
        child.reset();
        return Fail(reason);
    }
    const std::vector<uint8_t> head = RawVideoStreamHead(width, height);
    // A failed head write goes through SendFrame with no pixels, which only works out the reason
    // and abandons the child.
    if (child->process.Write(head.data(), head.size()) != PipeOutcome::Done)
        return SendFrame({}, 0, 0);
    return true;
}

// Sends one frame; with no pixels, only works out why the pipe failed.
bool CVideoWriter::SendFrame(const std::vector<uint8_t>& rgb, int64_t at, int durationMs)
{
    // Stays End when there are no pixels, so that call falls straight through to the exit
    // diagnosis.
    PipeOutcome outcome = PipeOutcome::End;
    if (!rgb.empty()) {
        const std::vector<uint8_t> head = RawVideoFrameHead(at, durationMs, rgb.size());
        outcome = child->process.Write(head.data(), head.size());
        // The pixels are written only after the head went through, since they must follow it
        // directly.
        if (outcome == PipeOutcome::Done)
            outcome = child->process.Write(rgb.data(), rgb.size());
        if (outcome == PipeOutcome::Done)
            return true;
    }
    if (outcome == PipeOutcome::Cancelled) {
        cancelled = true;
        Abandon();
        return Fail("cancelled");
    }
    std::string reason;
    if (outcome == PipeOutcome::TimedOut) {
        reason = options.program + " stopped taking frames";
    } else {
        // The child went away: its exit and its last words say why.
        child->process.WaitForExit(std::chrono::seconds(5));
        reason = options.program + " " + child->process.EndDescription();
        const std::string tail = child->process.ErrorTail();
        if (!tail.empty())
            reason += ": " + tail;
    }
    Abandon();
    return Fail(reason);
}

bool CVideoWriter::AddFrame(const RgbaPicture& picture, int durationMs)
{
    // A failed Begin or an earlier failure leaves no child; its lastError is kept and reported
    // again.
    if (!child)
        return Fail(lastError.empty() ? "the video was not begun" : lastError);
    if (picture.width != width || picture.height != height || picture.pixels.size() != picture.PixelCount() * 4)
        return Fail("frame is " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                    ", not the video's " + std::to_string(width) + "x" + std::to_string(height));
    try {
        // Drops alpha: three bytes a pixel, matching the packed RGB colour space in the stream
        // head.
        lastFrame.resize(picture.PixelCount() * 3);
        for (size_t i = 0, o = 0; o < lastFrame.size(); i += 4, o += 3) {
            lastFrame[o] = picture.pixels[i];
            lastFrame[o + 1] = picture.pixels[i + 1];
            lastFrame[o + 2] = picture.pixels[i + 2];
        }
    } catch (const std::bad_alloc&) {
        Abandon();
        return Fail("out of memory");
    }
    // Each frame lasts at least 1 ms, so times strictly increase. Example: durations 100, 0 and 50
    // give times 0, 100 and 101, and timestampMs ends at 151.
    const int duration = std::max(durationMs, 1);
    if (!SendFrame(lastFrame, timestampMs, duration))
        return false;
    // Advances only after a successful write.
    timestampMs += duration;
    return true;
}

bool CVideoWriter::Finish()
{
    if (!child)
        return Fail(lastError.empty() ? "the video was not begun" : lastError);
    // Begin clears lastFrame and each successful AddFrame fills it, so empty means no frame was
    // sent.
    if (lastFrame.empty()) {
        Abandon();
        return Fail("the video has no frames");
    }
    // The encoders give the last frame no time of its own: the same picture once more at the end
    // time holds it on screen for its whole duration.
    if (!SendFrame(lastFrame, timestampMs, 1))
        return false;
    // Closing input ends the stream, whose segment has no size, so the encoder can finish and
    // exit.
    child->process.CloseInput();
    // Waits up to 30 minutes for the encoder to finish the file.
    const PipeOutcome ended = child->process.WaitForExit(std::chrono::minutes(30));
    if (ended == PipeOutcome::Cancelled) {
        cancelled = true;
        Abandon();
        return Fail("cancelled");
    }
    if (ended != PipeOutcome::Done || !child->process.ExitedCleanly()) {
        std::string reason = options.program + " " + child->process.EndDescription();
        const std::string tail = child->process.ErrorTail();
        if (!tail.empty())
            reason += ": " + tail;
        Abandon();
        return Fail(reason);
    }
    // The child has exited cleanly, so it is released without being killed.
    child.reset();
    return true;
}

bool ReadVideoPackets(const std::string& path, std::vector<VideoPacket>& packets, std::string& reason,
                      const std::string& program)
{
    // packets is cleared first and again on a parse error, so it holds entries only on success.
    packets.clear();
    CChildProcess probe;
    // One line a packet: its time in seconds, its size in bytes and its flags (K for a key frame).
    if (!probe.Start({program, "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,size,flags",
                      "-of", "csv=p=0", path})) {
        reason = probe.programNotFound ? "the program " + program + " was not found" : probe.lastError;
        return false;
    }
    std::string text;
    // Caps the text read at 64 MiB.
    constexpr size_t kMostText = size_t{64} << 20;
    if (probe.ReadAll(text, kMostText) != PipeOutcome::Done ||
        probe.WaitForExit(std::chrono::minutes(1)) != PipeOutcome::Done || !probe.ExitedCleanly()) {
        reason = program + " could not list the packets: " + probe.ErrorTail();
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        double seconds = 0;
        unsigned long long size = 0;
        char flags[16] = {};
        if (std::sscanf(line.c_str(), "%lf,%llu,%15s", &seconds, &size, flags) != 3) {
            reason = program + " gave an unexpected packet line: " + line.substr(0, 80);
            packets.clear();
            return false;
        }
        // Seconds are rounded to the nearest millisecond.
        packets.push_back(VideoPacket{static_cast<int64_t>(std::llround(seconds * 1000)), size, flags[0] == 'K'});
    }
    return true;
}
