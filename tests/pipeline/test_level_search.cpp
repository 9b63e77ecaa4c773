#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline/LevelSearch.h"

namespace {

// Sizes that fall with the level: ten bytes a level.
struct TenBytesALevel {
    std::vector<int> tried;
    int failAtTry = -1;  // the try (counted from 0) that cannot be made

    SizeAtLevel AsSizeAt()
    {
        return [this](int level, std::uint64_t& bytes) {
            if (static_cast<int>(tried.size()) == failAtTry)
                return false;
            tried.push_back(level);
            bytes = static_cast<std::uint64_t>(level) * 10;
            return true;
        };
    }
};

}  // namespace

TEST(LevelSearch, FindsTheHighestLevelWithinTheLimit)
{
    struct Case {
        int top, bottom;
        std::uint64_t limit;
        bool fits;
        int level;
        std::vector<int> tried;  // empty: not checked beyond the first two
    };
    const Case cases[] = {
        {100, 1, 0, true, 100, {100}},          // no limit: the top alone
        {100, 1, 1000, true, 100, {100}},       // the top fits
        {100, 1, 999, true, 99, {}},            // just under the top
        {100, 1, 505, true, 50, {}},
        {100, 1, 10, true, 1, {100, 1, 50, 25, 13, 7, 4, 2}},  // only the bottom fits
        {100, 1, 9, false, 1, {100, 1}},        // nothing fits: told after two tries
        {90, 0, 5, true, 0, {}},                // a bottom of 0 is a level like any other
        {75, 75, 100, false, 75, {75}},         // one level (lossless): the top alone
    };
    for (const Case& c : cases) {
        TenBytesALevel sizes;
        const LevelSearch search = SearchLevelUnderLimit(c.top, c.bottom, c.limit, sizes.AsSizeAt());
        SCOPED_TRACE(testing::Message() << "top " << c.top << " bottom " << c.bottom << " limit " << c.limit);
        EXPECT_TRUE(search.made);
        EXPECT_EQ(search.fits, c.fits);
        EXPECT_EQ(search.level, c.level);
        EXPECT_EQ(search.bytes, static_cast<std::uint64_t>(c.level) * 10);
        if (!c.tried.empty()) {
            EXPECT_EQ(sizes.tried, c.tried);
        }
        // Halving: never more than the two ends and one try per halving of the gap.
        EXPECT_LE(sizes.tried.size(), 2u + 7u);
    }
}

TEST(LevelSearch, ATryThatCannotBeMadeStopsTheSearch)
{
    for (int failAt = 0; failAt < 4; ++failAt) {
        TenBytesALevel sizes;
        sizes.failAtTry = failAt;
        const LevelSearch search = SearchLevelUnderLimit(100, 1, 505, sizes.AsSizeAt());
        EXPECT_FALSE(search.made) << "failing at try " << failAt;
        EXPECT_EQ(static_cast<int>(sizes.tried.size()), failAt);
    }
}
