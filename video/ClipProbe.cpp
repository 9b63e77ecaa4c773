/*
 * Turns ffprobe's flat output into a ClipProbe. ParseProbeOutput splits the text into key=value
 * lines and groups the stream fields by stream index, apart from the container's "format." fields.
 * It takes the first video stream that is not an attached picture. ReadInteger, ReadRatio and
 * ReadSeconds check each number against a range, and unusable values fall back to the struct's
 * defaults. DisplayWidth and DisplayHeight then combine the pixel shape (SquarePixelSize) with the
 * quarter turn from QuarterTurn.
 */
#include "video/ClipProbe.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// Larger sides than any encoder writes; keeps the display size arithmetic far from overflow.
constexpr int64_t kLargestSide = 65535;

using Fields = std::map<std::string, std::string>;

// One value of the flat format: a bare word, or a quoted text with backslash escapes.
std::string FlatValue(const std::string& raw)
{
    // A bare word, or anything shorter than two characters, comes back as it is. If the closing
    // quote is missing, the last character is kept: for the input "ab the result is ab.
    if (raw.size() < 2 || raw.front() != '"')
        return raw;
    std::string value;
    const size_t end = raw.back() == '"' ? raw.size() - 1 : raw.size();
    for (size_t i = 1; i < end; ++i) {
        // A backslash as the last character inside the quotes has nothing after it, so it is
        // copied literally.
        if (raw[i] == '\\' && i + 1 < end) {
            const char next = raw[++i];
            value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            value += raw[i];
        }
    }
    return value;
}

// A whole number in [minimum, maximum]; false for anything else ("N/A", "12abc", overflow).
bool ReadInteger(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value)
{
    // At most 18 characters means at most 18 digits, and 10^18 - 1 stays far below the int64
    // limit, so read * 10 can never overflow.
    if (text.empty() || text.size() > 18)
        return false;
    size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        i = 1;
    // A lone "-" has no digits and is refused.
    if (i == text.size())
        return false;
    int64_t read = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        read = read * 10 + (text[i] - '0');
    }
    read = negative ? -read : read;
    if (read < minimum || read > maximum)
        return false;
    value = read;
    return true;
}

// "30000/1001" or "2:1": both parts positive.
bool ReadRatio(const std::string& text, char separator, int64_t& num, int64_t& den)
{
    const size_t at = text.find(separator);
    if (at == std::string::npos)
        return false;
    // The text is split at its first separator, so "1:2:3" fails because "2:3" is not a whole
    // number.
    return ReadInteger(text.substr(0, at), 1, 1000000000, num) && ReadInteger(text.substr(at + 1), 1, 1000000000, den);
}

// Seconds with decimals, as ffprobe writes durations ("10.000000"); -1 when unusable.
ClipMicroseconds ReadSeconds(const std::string& text)
{
    if (text.empty() || text == "N/A")
        return -1;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "10s" and "1e400" (not finite) both give -1.
    if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
        return -1;
    return static_cast<ClipMicroseconds>(std::llround(seconds * 1e6));
}

int QuarterTurn(int64_t degrees)
{
    // Display matrices give counter-clockwise angles, rotate tags clockwise ones; either way a
    // quarter or three quarters swaps the sides, which is all the size needs. The turn itself is
    // ffmpeg's (it rotates while decoding).
    const int64_t normalised = ((degrees % 360) + 360) % 360;
    // This rounds to the nearest quarter turn. For example, -90 normalises to 270, and (270 + 45)
    // / 90 = 3 gives 270; 330 gives 375 / 90 = 4, and 4 % 4 gives 0.
    return static_cast<int>(((normalised + 45) / 90 % 4) * 90);
}

// Square pixels by widening a wide pixel or heightening a tall one, never by shrinking.
void SquarePixelSize(const ClipProbe& probe, int64_t& width, int64_t& height)
{
    width = probe.width;
    height = probe.height;
    // Adding half the denominator rounds to the nearest pixel. For example, 720 wide at 4:3 gives
    // (2880 + 1) / 3 = 960; 480 high at 3:4 gives (1920 + 1) / 3 = 640.
    if (probe.sampleAspectNum > probe.sampleAspectDen)
        width = (width * probe.sampleAspectNum + probe.sampleAspectDen / 2) / probe.sampleAspectDen;
    if (probe.sampleAspectNum < probe.sampleAspectDen)
        height = (height * probe.sampleAspectDen + probe.sampleAspectNum / 2) / probe.sampleAspectNum;
}

}  // namespace

int ClipProbe::DisplayWidth() const
{
    int64_t squareWidth = 0;
    int64_t squareHeight = 0;
    SquarePixelSize(*this, squareWidth, squareHeight);
    // At 90 or 270 degrees the upright picture's width is the stored picture's height.
    return static_cast<int>(rotation % 180 == 0 ? squareWidth : squareHeight);
}

int ClipProbe::DisplayHeight() const
{
    int64_t squareWidth = 0;
    int64_t squareHeight = 0;
    SquarePixelSize(*this, squareWidth, squareHeight);
    return static_cast<int>(rotation % 180 == 0 ? squareHeight : squareWidth);
}

std::string ProbeProgram() { return "ffprobe"; }

std::vector<std::string> ProbeArguments(const std::string& path)
{
    // "-v error" limits stderr to errors, which the caller reports. "flat" gives one key=value
    // line per field.
    return {ProbeProgram(), "-v", "error", "-of", "flat", "-show_streams", "-show_format", "file:" + path};
}

bool ParseProbeOutput(const std::string& output, ClipProbe& probe, std::string& reason)
{
    std::map<int64_t, Fields> streams;
    Fields container;
    size_t start = 0;
    // Lines without '=' are skipped. A last line with no newline is still read, because end falls
    // back to the output's size.
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = FlatValue(line.substr(equals + 1));
        static const std::string kStreamPrefix = "streams.stream.";
        static const std::string kFormatPrefix = "format.";
        // For example, "streams.stream.0.codec_type" files "codec_type" under stream 0. An index
        // that is not a number in 0..100000 drops the line.
        if (key.compare(0, kStreamPrefix.size(), kStreamPrefix) == 0) {
            const size_t dot = key.find('.', kStreamPrefix.size());
            int64_t index = 0;
            if (dot == std::string::npos ||
                !ReadInteger(key.substr(kStreamPrefix.size(), dot - kStreamPrefix.size()), 0, 100000, index))
                continue;
            streams[index][key.substr(dot + 1)] = value;
        } else if (key.compare(0, kFormatPrefix.size(), kFormatPrefix) == 0) {
            container[key.substr(kFormatPrefix.size())] = value;
        }
    }

    const Fields* video = nullptr;
    // The map is ordered by index, so the lowest-numbered qualifying video stream wins.
    for (const auto& [index, fields] : streams) {
        const auto type = fields.find("codec_type");
        const auto cover = fields.find("disposition.attached_pic");
        if (type != fields.end() && type->second == "video" && (cover == fields.end() || cover->second != "1")) {
            video = &fields;
            break;
        }
    }
    if (video == nullptr) {
        reason = "it holds no video stream";
        return false;
    }
    // A missing field reads as an empty string, which every reader below refuses.
    const auto field = [video](const char* name) {
        const auto found = video->find(name);
        return found == video->end() ? std::string() : found->second;
    };

    ClipProbe read;
    int64_t width = 0;
    int64_t height = 0;
    if (!ReadInteger(field("width"), 1, kLargestSide, width) || !ReadInteger(field("height"), 1, kLargestSide, height)) {
        reason = "its video stream has no usable picture size (" + field("width") + " x " + field("height") + ")";
        return false;
    }
    read.width = static_cast<int>(width);
    read.height = static_cast<int>(height);
    int64_t num = 0;
    int64_t den = 0;
    // 0:1 and N/A mean the pixels' shape is unknown: square. Shapes beyond 100:1 are damage.
    if (ReadRatio(field("sample_aspect_ratio"), ':', num, den) && num <= 100 * den && den <= 100 * num) {
        read.sampleAspectNum = static_cast<int>(num);
        read.sampleAspectDen = static_cast<int>(den);
        // A 2:1 shape on a picture 65535 wide would show at 131070, so the pixels are taken as
        // square instead.
        if (read.DisplayWidth() > kLargestSide || read.DisplayHeight() > kLargestSide) {
            read.sampleAspectNum = 1;
            read.sampleAspectDen = 1;
        }
    }
    // The average rate describes variable-rate clips better; r_frame_rate is the fallback when the
    // container gives no average.
    for (const char* name : {"avg_frame_rate", "r_frame_rate"}) {
        // "0/0" fails because both parts must be positive, so r_frame_rate is tried. Rates above
        // 1000 a second are refused.
        if (ReadRatio(field(name), '/', num, den) && num <= 1000 * den) {
            read.rate = {num, den};
            break;
        }
    }
    read.duration = ReadSeconds(field("duration"));
    // The stream's duration is used when usable; otherwise the container's, which may also stay
    // -1.
    if (read.duration < 0) {
        const auto found = container.find("duration");
        if (found != container.end())
            read.duration = ReadSeconds(found->second);
    }
    int64_t frames = 0;
    if (ReadInteger(field("nb_frames"), 1, INT64_C(1000000000000), frames))
        read.frameCount = frames;
    int64_t degrees = 0;
    bool turned = false;
    // Side data rotation keys look like "side_data_list.N.rotation". The first readable one in key
    // order is used ahead of tags.rotate.
    for (const auto& [key, value] : *video) {
        const bool sideDataRotation = key.rfind("side_data_list.", 0) == 0 && key.size() >= 9 &&
                                      key.compare(key.size() - 9, 9, ".rotation") == 0;
        if (sideDataRotation && ReadInteger(value, -100000, 100000, degrees)) {
            turned = true;
            break;
        }
    }
    if (!turned && ReadInteger(field("tags.rotate"), -100000, 100000, degrees))
        turned = true;
    read.rotation = turned ? QuarterTurn(degrees) : 0;
    read.codecName = field("codec_name");
    if (const auto found = container.find("format_name"); found != container.end())
        read.containerName = found->second;
    // ffprobe's "unknown" is stored as empty, as the header promises.
    read.colorSpace = field("color_space") == "unknown" ? std::string() : field("color_space");
    read.colorRange = field("color_range") == "unknown" ? std::string() : field("color_range");
    // The caller's probe is written only on success; every failure above leaves it untouched.
    probe = read;
    return true;
}
