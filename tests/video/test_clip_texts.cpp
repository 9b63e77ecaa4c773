/*
 * Table-driven tests for the clip helpers that need no ffmpeg. They cover reading times and rates
 * typed by the user, writing times back as clock text, and spreading frame delays so their
 * rounding does not drift. They also cover planning a frame range against a probed clip and
 * parsing ffprobe's flat key=value output. SCOPED_TRACE names the failing row. Refusals are
 * checked by a fragment of the reason, and successes by exact field values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/ClipProbe.h"
#include "video/ClipReader.h"
#include "video/TimeText.h"

namespace {

TEST(TimeText, ReadsSecondsAndClockForms)
{
    struct Case {
        const char* text;
        ClipMicroseconds expected;  // -1: refused
    };
    // Times are microseconds: 1:02.25 is 62.25 s, or 62250000, and 2:03:04 is 7384 s. The refused
    // rows show what is not read: a sign, an exponent, a space, a unit, a dot without digits on
    // both sides, more than six decimals, sixty in a minutes or seconds field, or more than three
    // fields. 16666666:40 is exactly 1000000000 s and passes. 16666666:41 and 277777:46:41 are
    // each 1000000001 s, one over.
    const Case cases[] = {
        {"12.5", 12500000},        {"0", 0},
        {"7", 7000000},            {"1:02.25", 62250000},
        {"90:00", 5400000000},     {"01:00:00.000001", 3600000001},
        {"0.123456", 123456},      {"2:03:04", 7384000000},
        {"", -1},                  {"-1", -1},
        {"1.", -1},                {".5", -1},
        {"1:60", -1},              {"1:60:00", -1},
        {"1:2:3:4", -1},           {"0.1234567", -1},
        {"1e3", -1},               {" 5", -1},
        {"5s", -1},                {"1::2", -1},
        {"99999999999999", -1},    {"+3", -1},
        // The bound holds in the clock forms too, so ffmpeg's seconds argument reads back.
        {"1000000000", 1000000000000000}, {"16666666:40", 1000000000000000},
        {"16666666:41", -1},       {"277777:46:41", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from -7 shows whether a successful read wrote the time. On refusal, the reason
        // must quote the text that was given.
        ClipMicroseconds time = -7;
        std::string reason;
        const bool read = ParseTimeText(c.text, time, reason);
        EXPECT_EQ(read, c.expected >= 0);
        if (c.expected >= 0)
            EXPECT_EQ(time, c.expected);
        else
            EXPECT_NE(reason.find(c.text), std::string::npos) << reason;
    }
    // SecondsArgument always writes six decimals. TimeForMessage gives the clock form for 62.25 s
    // but plain seconds for 4 s.
    EXPECT_EQ(SecondsArgument(62250000), "62.250000");
    EXPECT_EQ(TimeForMessage(62250000), "1:02.25");
    EXPECT_EQ(TimeForMessage(4000000), "4 s");
}

TEST(TimeText, ClockTextRoundsAndReadsBack)
{
    // Trailing zeros are dropped, so 4500000 at six decimals is still 0:04.5. 59960000 at one
    // decimal is 59.96 s rounded to 60.0, which is written as 1:00. 1234567 at three decimals
    // rounds to 1.235.
    const struct {
        ClipMicroseconds time;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 6, "0:00"},
        {4500000, 1, "0:04.5"},
        {4500000, 6, "0:04.5"},
        {59960000, 1, "1:00"},  // the rounding carries into the minutes
        {62250000, 2, "1:02.25"},
        {3723250000, 6, "1:02:03.25"},
        {1234567, 6, "0:01.234567"},
        {1234567, 3, "0:01.235"},
        {1234567, 0, "0:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClockText(c.time, c.decimals), c.text);
    }
    // Default clock text must read back exactly, from one microsecond up to more than a day
    // (86400.123456 s), including the last microsecond before a minute and before an hour.
    for (const ClipMicroseconds time : {ClipMicroseconds{0}, ClipMicroseconds{1}, ClipMicroseconds{59999999},
                                        ClipMicroseconds{3599999999}, ClipMicroseconds{86400123456}}) {
        ClipMicroseconds read = -1;
        std::string reason;
        ASSERT_TRUE(ParseTimeText(ClockText(time), read, reason)) << ClockText(time) << ": " << reason;
        EXPECT_EQ(read, time) << ClockText(time);
    }
}

TEST(TimeText, ReadsRatesAsFractions)
{
    struct Case {
        const char* text;
        int64_t num;  // 0: refused
        int64_t den;
    };
    // Decimal rates become fractions (12.5 is 25/2, 0.5 is 1/2), and 200/2 is reduced to 100/1.
    // 100 passes and 101 is refused, as are zero, a zero denominator, a sign and an unfinished
    // fraction.
    const Case cases[] = {
        {"15", 15, 1},  {"12.5", 25, 2}, {"30000/1001", 30000, 1001}, {"100", 100, 1}, {"0.5", 1, 2},
        {"0", 0, 0},    {"101", 0, 0},   {"15/0", 0, 0},              {"-5", 0, 0},    {"1/", 0, 0},
        {"abc", 0, 0},  {"", 0, 0},      {"200/2", 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FrameRate rate;
        std::string reason;
        EXPECT_EQ(ParseRateText(c.text, rate, reason), c.num != 0) << reason;
        if (c.num != 0) {
            EXPECT_EQ(rate.num, c.num);
            EXPECT_EQ(rate.den, c.den);
        }
    }
}

TEST(ClipPlan, DelaysCarryTheRoundingSoTheTotalMatchesTheRange)
{
    // Delays are in hundredths of a second. At 15 frames a second each frame lasts 6.67, and 7, 7,
    // 6 sum to 20 every three frames, exactly three frames' worth.
    std::vector<int32_t> fifteen;
    for (int i = 0; i < 6; ++i)
        fifteen.push_back(ClipFrameDelay({15, 1}, i));
    EXPECT_EQ(fifteen, (std::vector<int32_t>{7, 7, 6, 7, 7, 6}));

    for (const FrameRate rate : {FrameRate{15, 1}, FrameRate{30000, 1001}, FrameRate{25, 2}, FrameRate{7, 1},
                                 FrameRate{100, 1}}) {
        SCOPED_TRACE(rate.Value());
        int64_t total = 0;
        const int frames = 1234;
        for (int i = 0; i < frames; ++i)
            total += ClipFrameDelay(rate, i);
        // Over 1234 frames the summed delays may exceed the exact total by less than one
        // hundredth, but never fall below it.
        const double exact = frames * 100.0 / rate.Value();
        EXPECT_LT(total - exact, 1.0);
        EXPECT_GE(total - exact, 0.0);
    }
}

TEST(ClipPlan, ResolvesTheRangeAgainstTheClip)
{
    ClipProbe probe;
    probe.width = 64;
    probe.height = 48;
    probe.rate = {30, 1};
    probe.duration = 2000000;
    struct Case {
        const char* name;
        ClipRange range;
        int frames;  // 0: refused
        FrameRate rate;
        const char* reasonPart;
    };
    // Ranges give start, end, length and rate, with -1 leaving a field unset. The whole 2 s clip
    // at 30 is capped to 25, giving 50 frames. An end of 5 s is cut at 2 s, leaving 1 s or 10
    // frames at 10. 0 to 1.05 s at 10 is 10.5 frames, counted as 11.
    const Case cases[] = {
        {"whole clip at its own rate, capped at 25", {}, 50, {25, 1}, ""},
        {"from and to at 15", {500000, 1500000, -1, {15, 1}}, 15, {15, 1}, ""},
        {"a length instead of an end", {500000, -1, 1000000, {10, 1}}, 10, {10, 1}, ""},
        {"an end past the clip is cut there", {1000000, 5000000, -1, {10, 1}}, 10, {10, 1}, ""},
        {"a part frame at the end counts", {0, 1050000, -1, {10, 1}}, 11, {10, 1}, ""},
        {"start at the end", {2000000, -1, -1, {}}, 0, {}, "starts at 2 s, but the clip ends at 2 s"},
        {"empty range", {1000000, 1000000, -1, {}}, 0, {}, "holds no time"},
        {"reversed range", {1500000, 500000, -1, {}}, 0, {}, "holds no time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipPlan plan;
        std::string reason;
        EXPECT_EQ(PlanClip(probe, c.range, plan, reason), c.frames != 0) << reason;
        if (c.frames != 0) {
            EXPECT_EQ(plan.frameCount, c.frames);
            EXPECT_EQ(plan.rate, c.rate);
        } else {
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        }
    }
    // A clip of slow frames keeps its own rate.
    probe.rate = {12, 1};
    ClipPlan plan;
    std::string reason;
    ASSERT_TRUE(PlanClip(probe, {}, plan, reason));
    EXPECT_EQ(plan.rate, (FrameRate{12, 1}));
    // Hours of clip at a high rate are refused before any decoding.
    probe.duration = 20LL * 3600 * 1000000;
    // 20 hours at 100 frames a second is 72000 s x 100 = 7200000 frames, and the refusal must name
    // that count.
    EXPECT_FALSE(PlanClip(probe, {0, -1, -1, {100, 1}}, plan, reason));
    EXPECT_NE(reason.find("7200000 frames"), std::string::npos) << reason;
    // Without a known length the end must be given.
    probe.duration = -1;
    // With duration -1 an open range is refused, while an explicit end of 1 s can be planned.
    EXPECT_FALSE(PlanClip(probe, {}, plan, reason));
    EXPECT_TRUE(PlanClip(probe, {0, 1000000, -1, {}}, plan, reason));
}

// ffprobe's flat output: the fields of one stream, with the prefix added per line.
std::string Stream(int index, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "streams.stream." + std::to_string(index) + "." + line + "\n";
    return text;
}

TEST(ClipProbe, ReadsTheFirstVideoStream)
{
    // The audio stream and the attached cover picture must be passed over for stream 2. The
    // average rate 30000/1001 is kept over r_frame_rate, and the stream duration over the
    // container's 99 s. The -90 rotation is reported as 270, so the display sides swap to 1080 by
    // 1920.
    const std::string audio = Stream(0, {"codec_type=\"audio\"", "duration=\"9.0\""});
    const std::string cover = Stream(1, {"codec_type=\"video\"", "width=600", "height=600", "disposition.attached_pic=1"});
    const std::string camera = Stream(2, {
                                             "codec_name=\"h264\"",
                                             "codec_type=\"video\"",
                                             "width=1920",
                                             "height=1080",
                                             "sample_aspect_ratio=\"1:1\"",
                                             "r_frame_rate=\"60/1\"",
                                             "avg_frame_rate=\"30000/1001\"",
                                             "duration=\"12.345678\"",
                                             "nb_frames=\"370\"",
                                             "color_space=\"bt709\"",
                                             "color_range=\"tv\"",
                                             "side_data_list.side_data.0.side_data_type=\"Display Matrix\"",
                                             "side_data_list.side_data.0.displaymatrix=\"\\n00000000: 0 -65536 0\\n\"",
                                             "side_data_list.side_data.0.rotation=-90",
                                         });
    ClipProbe probe;
    std::string reason;
    ASSERT_TRUE(ParseProbeOutput(audio + cover + camera + "format.duration=\"99.0\"\n", probe, reason)) << reason;
    EXPECT_EQ(probe.width, 1920);
    EXPECT_EQ(probe.height, 1080);
    EXPECT_EQ(probe.rate, (FrameRate{30000, 1001}));
    EXPECT_EQ(probe.duration, 12345678);
    EXPECT_EQ(probe.frameCount, 370);
    EXPECT_EQ(probe.rotation, 270);
    EXPECT_EQ(probe.colorSpace, "bt709");
    EXPECT_EQ(probe.colorRange, "tv");
    EXPECT_EQ(probe.codecName, "h264");
    EXPECT_EQ(probe.DisplayWidth(), 1080);
    EXPECT_EQ(probe.DisplayHeight(), 1920);
}

TEST(ClipProbe, FieldsAndTheirFallbacks)
{
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::string container;
        int displayWidth;  // 0: refused
        int displayHeight;
        ClipMicroseconds duration;
        const char* reasonPart;
    };
    // A 16:11 sample aspect widens 720 to 720 x 16 / 11 = 1047.3, shown as 1047. An aspect of 1:2
    // doubles the height instead, and 0:1 or 1000:1 counts as square. A duration of N/A falls back
    // to format.duration.
    const Case cases[] = {
        {"wide pixels widen the picture", {"width=720", "height=576", "sample_aspect_ratio=\"16:11\""}, "", 1047, 576, -1, ""},
        {"tall pixels heighten it", {"width=100", "height=100", "sample_aspect_ratio=\"1:2\""}, "", 100, 200, -1, ""},
        {"unknown shape is square", {"width=64", "height=48", "sample_aspect_ratio=\"0:1\""}, "", 64, 48, -1, ""},
        {"absurd shape is ignored", {"width=64", "height=48", "sample_aspect_ratio=\"1000:1\""}, "", 64, 48, -1, ""},
        {"rotate tag", {"width=64", "height=48", "tags.rotate=\"90\""}, "", 48, 64, -1, ""},
        {"half turn keeps the sides", {"width=64", "height=48", "tags.rotate=\"180\""}, "", 64, 48, -1, ""},
        {"container duration when the stream has none", {"width=8", "height=8", "duration=\"N/A\""},
         "format.duration=\"3.5\"\n", 8, 8, 3500000, ""},
        {"no size", {"width=0", "height=48"}, "", 0, 0, -1, "no usable picture size"},
        {"size past the limit", {"width=70000", "height=48"}, "", 0, 0, -1, "no usable picture size"},
        {"size is no number", {"width=\"64x\"", "height=48"}, "", 0, 0, -1, "no usable picture size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fields = c.fields;
        // Every row is marked as video so that its stream is chosen and only the listed fields
        // vary.
        fields.push_back("codec_type=\"video\"");
        ClipProbe probe;
        std::string reason;
        EXPECT_EQ(ParseProbeOutput(Stream(0, fields) + c.container, probe, reason), c.displayWidth != 0) << reason;
        if (c.displayWidth != 0) {
            EXPECT_EQ(probe.DisplayWidth(), c.displayWidth);
            EXPECT_EQ(probe.DisplayHeight(), c.displayHeight);
            EXPECT_EQ(probe.duration, c.duration);
        } else {
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        }
    }
}

TEST(ClipProbe, NoVideoStreamIsSaid)
{
    // Empty output, audio alone with a container duration, and lines that are not key=value must
    // all give the same reason.
    for (const std::string& output : {std::string(), Stream(0, {"codec_type=\"audio\""}) + "format.duration=\"3\"\n",
                                      std::string("garbage without equals\n\n=\n")}) {
        ClipProbe probe;
        std::string reason;
        EXPECT_FALSE(ParseProbeOutput(output, probe, reason));
        EXPECT_EQ(reason, "it holds no video stream");
    }
}

}  // namespace
