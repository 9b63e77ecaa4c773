/*
 * Checks the readers and writers of option texts: fit names, colours, output sides, byte sizes,
 * and sizes rounded for display. Readers give nullopt or a non-Ok outcome for text they refuse,
 * and each writer must read back through its reader to the same value.
 */
#include <gtest/gtest.h>

#include "pipeline/OptionTexts.h"

TEST(OptionTexts, FitNamesAndColours)
{
    EXPECT_EQ(ReadFitText("stretch"), FitMode::Stretch);
    EXPECT_EQ(ReadFitText("contain"), FitMode::Contain);
    EXPECT_EQ(ReadFitText("cover"), FitMode::Cover);
    // Matching is exact: no case folding and no trimming of spaces.
    for (const char* bad : {"", "Cover", "fill", "contain "})
        EXPECT_EQ(ReadFitText(bad), std::nullopt) << bad;
    for (FitMode fit : {FitMode::Stretch, FitMode::Contain, FitMode::Cover})
        EXPECT_EQ(ReadFitText(FitText(fit)), fit);

    EXPECT_EQ(ReadColourText("#000000"), 0x000000u);
    EXPECT_EQ(ReadColourText("#FF8000"), 0xFF8000u);
    EXPECT_EQ(ReadColourText("#a0b1C2"), 0xA0B1C2u);
    // A colour needs the # and exactly six hex digits, in either case.
    for (const char* bad : {"", "#", "FF8000", "#FF800", "#FF80000", "#GG0000", "#ff 000", "red"})
        EXPECT_EQ(ReadColourText(bad), std::nullopt) << bad;
}

TEST(OptionTexts, SidesAndAutoSizes)
{
    EXPECT_TRUE(ReadSideText("auto", SettingField::OutputWidth).isAuto);
    const SideReading number = ReadSideText("300px", SettingField::OutputHeight);
    EXPECT_FALSE(number.isAuto);
    EXPECT_EQ(number.reading.outcome, ReadOutcome::Ok);
    EXPECT_EQ(number.reading.value, 300);
    // 7 is below the side range, and Auto is refused because only lower-case auto is read.
    EXPECT_EQ(ReadSideText("7", SettingField::OutputWidth).reading.outcome, ReadOutcome::OutOfRange);
    EXPECT_EQ(ReadSideText("Auto", SettingField::OutputWidth).reading.outcome, ReadOutcome::NotInteger);

    struct Case {
        std::optional<int32_t> width, height;
        int32_t firstWidth, firstHeight;
        int32_t expectedWidth, expectedHeight;
    };
    // A missing side follows the first picture's aspect, rounded to the nearest: 300 * 480 / 640 =
    // 225. With both missing, the first picture's size is taken. Either way the result is kept
    // within 8 to 65535, so 400 * 10 / 4000 = 1 becomes 8; two given sides are kept as given.
    const Case cases[] = {
        {300, std::nullopt, 640, 480, 300, 225},
        {std::nullopt, 100, 640, 480, 133, 100},    // 133.33 rounds down
        {std::nullopt, 100, 500, 300, 167, 100},    // 166.67 rounds up
        {std::nullopt, std::nullopt, 37, 23, 37, 23},
        {std::nullopt, std::nullopt, 3, 100000, 8, 65535},  // kept within the side range
        {400, std::nullopt, 4000, 10, 400, 8},
        {50, 60, 640, 480, 50, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstWidth) + "x" + std::to_string(c.firstHeight));
        const OutputSize size = ResolveAutoSize(c.width, c.height, c.firstWidth, c.firstHeight);
        EXPECT_EQ(size.width, c.expectedWidth);
        EXPECT_EQ(size.height, c.expectedHeight);
    }
}

TEST(OptionTexts, ByteSizesInBinaryUnitsReadBackAsWritten)
{
    EXPECT_EQ(ReadByteSizeText("500000"), 500000u);
    EXPECT_EQ(ReadByteSizeText("800K"), 800u * 1024);
    EXPECT_EQ(ReadByteSizeText("2m"), 2u * 1024 * 1024);
    // K and M, in either case, are multiples of 1024; zero, fractions, spaces, G, signs and
    // numbers too long are refused.
    for (const char* bad : {"", "0", "0K", "K", "1.5M", "12 K", "1G", "-5", "1234567890123456"})
        EXPECT_EQ(ReadByteSizeText(bad), std::nullopt) << bad;
    for (uint64_t bytes : {uint64_t{1}, uint64_t{1000}, uint64_t{1024}, uint64_t{1536 * 1024}, uint64_t{3} << 20}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(ReadByteSizeText(ByteSizeText(bytes)), bytes);
    }
    // The writer uses the largest unit that divides exactly, so 1.5 M is written 1536K and 1000
    // stays in bytes.
    EXPECT_EQ(ByteSizeText(3u << 20), "3M");
    EXPECT_EQ(ByteSizeText(1536 * 1024), "1536K");
    EXPECT_EQ(ByteSizeText(1000), "1000");
}

// Shown sizes count in the units --max-size reads, so "800 KB" in the window is "800K" on the command line.
TEST(OptionTexts, RoundedSizesUseTheBinaryUnits)
{
    // Sizes are divided by powers of 1024 and rounded to three digits, with one decimal under 100:
    // 73486 / 1024 = 71.76 gives 71.8, and 1048064 / 1024 = 1023.5 rounds to 1024, which moves up
    // to 1.0 MB. GB is the top unit, so 3000 GB stays in GB.
    const struct {
        uint64_t bytes;
        const char* number;
        ByteUnit unit;
    } cases[] = {
        {0, "0", ByteUnit::Bytes},
        {1023, "1023", ByteUnit::Bytes},
        {1024, "1.0", ByteUnit::KB},
        {73486, "71.8", ByteUnit::KB},  // 71.76 K, not the 73.5 of a thousand
        {102348, "99.9", ByteUnit::KB},
        {102349, "100", ByteUnit::KB},    // 99.95 rounds up to three digits, shown without a decimal
        {800 * 1024, "800", ByteUnit::KB},
        {1048063, "1023", ByteUnit::KB},
        {1048064, "1.0", ByteUnit::MB},  // 1023.5 K rounds to 1024 K: one M
        {uint64_t{5} << 30, "5.0", ByteUnit::GB},
        {uint64_t{3000} << 30, "3000", ByteUnit::GB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const RoundedByteSize size = RoundByteSize(c.bytes);
        EXPECT_EQ(size.number, c.number);
        EXPECT_EQ(size.unit, c.unit);
    }
}
