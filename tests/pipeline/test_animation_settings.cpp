/*
 * Tests for the three settings fields: display time, output width and output height.
 * ReadSettingText turns one text into an outcome and a value, reading a leading integer much like
 * a formatted scan. ReadBackSettings reads the three texts in order into AnimationSettings and
 * stops at the first bad one with a warning. WriteBackSettings gives plain digits. ArrowStep first
 * reads back all three, then steps the display time by one within its range and rewrites every
 * text.
 */
#include "pipeline/AnimationSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ranges the fields are expected to have: display time 1..65535, width and height 8..65535.
constexpr SettingRange kTimeRange{1, 65535};
constexpr SettingRange kSizeRange{8, 65535};

TEST(AnimationSettings, DefaultsAndRanges)
{
    const AnimationSettings settings;
    // The defaults come back in field order, display time, width and height: 100, 256 and 192.
    EXPECT_EQ(WriteBackSettings(settings), (SettingTexts{"100", "256", "192"}));
    EXPECT_EQ(RangeOf(SettingField::DisplayTime).minimum, 1);
    EXPECT_EQ(RangeOf(SettingField::DisplayTime).maximum, 65535);
    EXPECT_EQ(RangeOf(SettingField::OutputWidth).minimum, 8);
    EXPECT_EQ(RangeOf(SettingField::OutputHeight).minimum, 8);
    EXPECT_EQ(RangeOf(SettingField::OutputHeight).maximum, 65535);
}

// One text, the range it is checked against, and the outcome and value expected.
struct TextCase {
    std::string text;
    SettingRange range;
    ReadOutcome outcome;
    int32_t value;  // checked unless NotInteger
};

TEST(AnimationSettings, ReadsTheLeadingIntegerLikeAFormattedScan)
{
    // Blanks and tabs before the number are skipped and one sign is allowed. Digits are read up to
    // the first non-digit, so "300px" gives 300 and "12 34" gives 12, and "007" is decimal 7. An
    // out-of-range number still reports its value (-5, 7, 65536). A sign not followed at once by a
    // digit, as in "+ 5" or "--5", is not an integer.
    const TextCase cases[] = {
        {"300px", kSizeRange, ReadOutcome::Ok, 300},
        {"  42  ", kSizeRange, ReadOutcome::Ok, 42},
        {"\t42", kSizeRange, ReadOutcome::Ok, 42},
        {"+5", kTimeRange, ReadOutcome::Ok, 5},
        {"-5", kTimeRange, ReadOutcome::OutOfRange, -5},
        {"7", kSizeRange, ReadOutcome::OutOfRange, 7},
        {"8", kSizeRange, ReadOutcome::Ok, 8},
        {"0", kTimeRange, ReadOutcome::OutOfRange, 0},
        {"65535", kTimeRange, ReadOutcome::Ok, 65535},
        {"65536", kTimeRange, ReadOutcome::OutOfRange, 65536},
        {"007", kTimeRange, ReadOutcome::Ok, 7},
        {"12 34", kTimeRange, ReadOutcome::Ok, 12},
        {"", kTimeRange, ReadOutcome::NotInteger, 0},
        {"   ", kTimeRange, ReadOutcome::NotInteger, 0},
        {"abc", kTimeRange, ReadOutcome::NotInteger, 0},
        {"x12", kTimeRange, ReadOutcome::NotInteger, 0},
        {"-", kTimeRange, ReadOutcome::NotInteger, 0},
        {"+ 5", kTimeRange, ReadOutcome::NotInteger, 0},
        {"--5", kTimeRange, ReadOutcome::NotInteger, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        const FieldReading reading = ReadSettingText(c.text, c.range);
        EXPECT_EQ(reading.outcome, c.outcome);
        // A NotInteger reading carries no meaningful value, so only the other outcomes check it.
        if (c.outcome != ReadOutcome::NotInteger) {
            EXPECT_EQ(reading.value, c.value);
        }
    }
}

TEST(AnimationSettings, DigitsBeyondThirtyTwoBitsFailTheRangeCheck)
{
    // Numbers past the 32-bit range must still fail, and the value reported must stay outside the
    // range instead of wrapping into it: 2147483648 is one more than the largest 32-bit signed
    // value.
    for (const std::string text :
         {"99999999999", "2147483648", "4294967297", "-99999999999",
          "99999999999999999999999999999999999999999999"}) {
        SCOPED_TRACE(text);
        const FieldReading reading = ReadSettingText(text, kSizeRange);
        EXPECT_EQ(reading.outcome, ReadOutcome::OutOfRange);
        // Whatever the value becomes, it must lie outside 8..65535 so nothing downstream takes it
        // as a valid size.
        EXPECT_TRUE(reading.value < kSizeRange.minimum || reading.value > kSizeRange.maximum);
    }
    // A wrap-around would turn 2^32 + 100 into 100, which is in range.
    EXPECT_EQ(ReadSettingText("4294967396", kTimeRange).outcome, ReadOutcome::OutOfRange);
}

TEST(AnimationSettings, OnlyTheFirstSixtyThreeCharactersAreRead)
{
    // 62 blanks and a 9 fill exactly 63 characters, so the 9 is read. With "95" the 5 is the 64th
    // character and is dropped, giving 9. With 63 blanks the 9 is the 64th character, so only
    // blanks are read and the result is NotInteger.
    const std::string blanks62(62, ' ');
    EXPECT_EQ(ReadSettingText(blanks62 + "9", kTimeRange).value, 9);
    EXPECT_EQ(ReadSettingText(blanks62 + "95", kTimeRange).value, 9);
    EXPECT_EQ(ReadSettingText(std::string(63, ' ') + "9", kTimeRange).outcome,
              ReadOutcome::NotInteger);
}

TEST(AnimationSettings, ReadBackStoresAllThreeInOrder)
{
    AnimationSettings settings;
    // The texts come in the order display time, width, height, and each is read like
    // ReadSettingText, so " 640" and "480px" give 640 and 480.
    const ReadBackResult result = ReadBackSettings(settings, {"50", " 640", "480px"});
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.warning.empty());
    EXPECT_EQ(settings.displayTime, 50);
    EXPECT_EQ(settings.outputWidth, 640);
    EXPECT_EQ(settings.outputHeight, 480);
}

// A failing read-back: the field it stops at, its warning and all three settings afterwards.
struct ReadBackCase {
    const char* name;
    SettingTexts texts;
    SettingField failedField;
    std::string warning;
    int32_t displayTime, outputWidth, outputHeight;
};

TEST(AnimationSettings, ReadBackStopsAtTheFirstBadField)
{
    // The not-integer warning is the same text for every field, so one string serves the height
    // and width cases too.
    const std::string notInteger = NotIntegerWarning(SettingField::DisplayTime);
    const ReadBackCase cases[] = {
        // The display time keeps its old value; width and height are not read.
        {"empty display time", {"", "640", "480"}, SettingField::DisplayTime, notInteger,
         100, 256, 192},
        // The range failure stores -5 but nothing after it is read.
        {"negative display time", {"-5", "640", "480"}, SettingField::DisplayTime,
         RangeWarning(SettingField::DisplayTime), -5, 256, 192},
        // The display time read before the width keeps its new value; the height is not read.
        {"width of 7", {"50", "7", "480"}, SettingField::OutputWidth,
         RangeWarning(SettingField::OutputWidth), 50, 7, 192},
        {"letters for height", {"50", "640", "abc"}, SettingField::OutputHeight, notInteger,
         50, 640, 192},
        {"two bad fields", {"50", "x", "1"}, SettingField::OutputWidth, notInteger,
         50, 256, 192},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationSettings settings;
        // Fresh settings start at the defaults 100, 256 and 192, so a field the read-back never
        // reached shows its default.
        const ReadBackResult result = ReadBackSettings(settings, c.texts);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failedField, c.failedField);
        EXPECT_EQ(result.warning, c.warning);
        EXPECT_EQ(settings.displayTime, c.displayTime);
        EXPECT_EQ(settings.outputWidth, c.outputWidth);
        EXPECT_EQ(settings.outputHeight, c.outputHeight);
    }
}

TEST(AnimationSettings, WarningsAskForAnIntegerAndNameTheRange)
{
    // Only the range warning names the field's range; the not-integer warning does not.
    EXPECT_EQ(NotIntegerWarning(SettingField::OutputWidth), "Please enter an integer.");
    EXPECT_EQ(RangeWarning(SettingField::DisplayTime),
              "Please enter an integer between 1 and 65535.");
    EXPECT_EQ(RangeWarning(SettingField::OutputWidth),
              "Please enter an integer between 8 and 65535.");
    EXPECT_EQ(RangeWarning(SettingField::OutputHeight),
              "Please enter an integer between 8 and 65535.");
}

TEST(AnimationSettings, WriteBackGivesPlainDigits)
{
    AnimationSettings settings;
    settings.displayTime = 1;
    settings.outputWidth = 65535;
    settings.outputHeight = 8;
    // The extremes of the ranges are written without padding, sign or units.
    EXPECT_EQ(WriteBackSettings(settings), (SettingTexts{"1", "65535", "8"}));
}

struct ArrowCase {
    const char* displayTime;
    int delta;
    int32_t after;
};

TEST(AnimationSettings, ArrowStepsByOneWithinTheRange)
{
    // Only the sign of the delta matters: +25 and -25 step by one like +1 and -1, 0 leaves the
    // value, and the steps stop at 1 and 65535.
    const ArrowCase cases[] = {
        {"100", 1, 101}, {"100", -1, 99}, {"100", 0, 100},
        {"100", 25, 101},  // an accelerated arrow still steps by one
        {"100", -25, 99},
        {"65535", 1, 65535}, {"1", -1, 1}, {"65534", 1, 65535}, {"2", -1, 1},
    };
    for (const ArrowCase& c : cases) {
        SCOPED_TRACE(std::string(c.displayTime) + " by " + std::to_string(c.delta));
        AnimationSettings settings;
        // Width and height are given their default texts so the read-back succeeds and only the
        // display time changes.
        const ArrowStepResult result = ArrowStep(settings, {c.displayTime, "256", "192"}, c.delta);
        EXPECT_TRUE(result.readBack.ok);
        EXPECT_TRUE(result.rewrite);
        EXPECT_EQ(settings.displayTime, c.after);
        // texts[0] is the rewritten display time text, plain digits of the stepped value.
        EXPECT_EQ(result.texts[0], std::to_string(c.after));
    }
}

TEST(AnimationSettings, ArrowRewritesAllThreeFieldsInPlainForm)
{
    AnimationSettings settings;
    // " 20" steps to 21, while "300px" and "+200" are only read and come back as plain "300" and
    // "200".
    const ArrowStepResult result = ArrowStep(settings, {" 20", "300px", "+200"}, 1);
    EXPECT_TRUE(result.rewrite);
    EXPECT_EQ(result.texts, (SettingTexts{"21", "300", "200"}));
    EXPECT_EQ(settings.outputWidth, 300);
}

TEST(AnimationSettings, ArrowAfterAFailedReadBackStepsAndRewritesNothing)
{
    AnimationSettings settings;
    const SettingTexts texts{"20", "300", "abc"};
    // The height fails, so the read-back stops there and no step or rewrite happens.
    const ArrowStepResult result = ArrowStep(settings, texts, 1);
    EXPECT_FALSE(result.readBack.ok);
    EXPECT_EQ(result.readBack.failedField, SettingField::OutputHeight);
    EXPECT_EQ(result.readBack.warning, NotIntegerWarning(SettingField::OutputHeight));
    EXPECT_FALSE(result.rewrite);
    // Read before the height, and not stepped.
    EXPECT_EQ(settings.displayTime, 20);
    EXPECT_EQ(settings.outputWidth, 300);
    EXPECT_EQ(settings.outputHeight, 192);

    // A range failure in the display time itself is not stepped back into range either.
    AnimationSettings other;
    // 70000 is stored as read and left there, neither clamped to 65535 nor stepped to 69999.
    const ArrowStepResult tooLong = ArrowStep(other, {"70000", "256", "192"}, -1);
    EXPECT_FALSE(tooLong.readBack.ok);
    EXPECT_FALSE(tooLong.rewrite);
    EXPECT_EQ(other.displayTime, 70000);
}

}  // namespace
