#include <gtest/gtest.h>

#include "core/Server.h"
#include "core/Timing.h"

TEST(Clock, NeverDecreases) {
    int64_t previous = getCurrentMillisecond();
    for (int i = 0; i < 200000; ++i) {
        int64_t now = getCurrentMillisecond();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Clock, SecondsAgreeWithMilliseconds) {
    int64_t before = getCurrentMillisecond();
    int64_t second = getCurrentSecond();
    int64_t after = getCurrentMillisecond();
    EXPECT_GE(second, before / 1000);
    EXPECT_LE(second, after / 1000);
    EXPECT_GE(before, 0);
}

TEST(TickPacing, SleepsTheRestOfThePeriodInWholeMilliseconds) {
    const std::pair<int64_t, int64_t> cases[] = {
        // tick took (ms), sleep (ms)
        {0, 16}, {1, 15}, {3, 13}, {15, 1}, {16, 0}, {17, 0}, {250, 0},
    };
    for (auto [took, sleep] : cases) {
        EXPECT_EQ(tickSleepMs(1000, 1000 + took), sleep) << took;
        EXPECT_EQ(tickSleepMs(10'000'000'000, 10'000'000'000 + took), sleep) << "late in a long run";
    }
}
