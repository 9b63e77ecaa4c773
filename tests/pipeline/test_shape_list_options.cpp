#include <gtest/gtest.h>

#include "pipeline/ShapeListOptions.h"
#include "pipeline/ShapeTexts.h"

namespace {

MakeOptions ReadBack(const std::vector<ListOption>& lines)
{
    MakeOptions options;
    for (const ListOption& line : lines)
        EXPECT_EQ(ApplyShapeListOption(line, options), ListOptionUse::Applied) << line.name << "=" << line.value;
    return options;
}

}  // namespace

// Defaults write nothing, so a list saved without shaping stays the list it was.
TEST(ShapeListOptions, DefaultsWriteNoLine)
{
    EXPECT_TRUE(ShapeListOptions(MakeOptions{}).empty());
}

// Every shaping a window can choose reads back to the very same options, speeds included: a speed
// read back a hair off would time frames differently from the window that saved it.
TEST(ShapeListOptions, WrittenOptionsReadBackExactly)
{
    for (double speed : {0.1, 0.3, 0.75, 1.1, 2.35, 9.99, 10.0}) {
        MakeOptions options;
        options.plays = 3;
        options.shape.order = ShapeOptions::Order::PingPong;
        options.shape.speed = speed;
        options.shape.step = 4;
        options.shape.mergeDuplicates = true;
        options.shape.keepGifTimes = true;
        options.shape.crop = {CropSpec::Unit::Pixels, 120, 80, 10, -5};
        const MakeOptions read = ReadBack(ShapeListOptions(options));
        EXPECT_EQ(read, options) << speed;
        EXPECT_EQ(read.shape.speed, speed);
    }
    MakeOptions once;
    once.plays = 1;
    once.shape.order = ShapeOptions::Order::Reverse;
    once.shape.crop = {CropSpec::Unit::Percent, 50, 25.5, 12.5, 0};
    EXPECT_EQ(ReadBack(ShapeListOptions(once)), once);
}

TEST(ShapeListOptions, LinesApplyWithTheCliRules)
{
    struct Case {
        ListOption line;
        ListOptionUse use;
    };
    const Case cases[] = {
        {{"loop", "forever"}, ListOptionUse::Applied},    {{"loop", "65536"}, ListOptionUse::Applied},
        {{"loop", "0"}, ListOptionUse::BadValue},         {{"loop", "2x"}, ListOptionUse::BadValue},
        {{"speed", "0.05"}, ListOptionUse::BadValue},     {{"speed", "1,5"}, ListOptionUse::BadValue},
        {{"step", "0"}, ListOptionUse::BadValue},         {{"reverse", "true"}, ListOptionUse::BadValue},
        {{"crop", "10x0"}, ListOptionUse::BadValue},      {{"keep-gif-times", ""}, ListOptionUse::BadValue},
        {{"width", "300"}, ListOptionUse::NotShape},      {{"quality", "80"}, ListOptionUse::NotShape},
    };
    for (const Case& test : cases) {
        MakeOptions options;
        options.plays = 7;
        options.shape.speed = 2;
        const MakeOptions before = options;
        EXPECT_EQ(ApplyShapeListOption(test.line, options), test.use) << test.line.name << "=" << test.line.value;
        if (test.use != ListOptionUse::Applied) EXPECT_EQ(options, before) << test.line.name;
    }

    // The last order named wins, and "no" turns only its own order off.
    MakeOptions order;
    ApplyShapeListOption({"reverse", "yes"}, order);
    ApplyShapeListOption({"ping-pong", "no"}, order);
    EXPECT_EQ(order.shape.order, ShapeOptions::Order::Reverse);
    ApplyShapeListOption({"ping-pong", "yes"}, order);
    EXPECT_EQ(order.shape.order, ShapeOptions::Order::PingPong);
    ApplyShapeListOption({"ping-pong", "no"}, order);
    EXPECT_EQ(order.shape.order, ShapeOptions::Order::Forward);
}
