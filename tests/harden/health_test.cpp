#include "operator/Health.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

HealthCounts counts(uint64_t queue, uint64_t receipts, uint64_t notices, uint64_t lines,
                    uint64_t overruns, uint64_t chat = 0, uint64_t console = 0) {
    HealthCounts c;
    c.queueDrops = queue;
    c.receiptsWithheld = receipts;
    c.fullNoticesWithheld = notices;
    c.refusalLinesWithheld = lines;
    c.chatLinesWithheld = chat;
    c.overrunTicks = overruns;
    c.consoleDrops = console;
    return c;
}

TEST(HealthLineTest, AtMostOnceAMinuteAndOnlyWhenSomethingHappened) {
    HealthLine health;
    struct Step {
        int64_t now;
        HealthCounts totals;
        const char* line;
    };
    const Step steps[] = {
        {0, counts(0, 0, 0, 0, 0), ""},
        {16, counts(0, 0, 0, 0, 0), ""},
        {59999, counts(5, 0, 0, 0, 1), ""},  // something happened, but within the minute
        {60000, counts(5, 1200, 30, 7, 2, 40, 25),
         "Health, last 60 s: 5 datagrams dropped by the queue bound; 1200 receipts, 30 game-full "
         "notices, 7 refusal lines, 0 joins, 0 join and leave announcements and 40 chat lines held back by the flood limits; 2 ticks "
         "overran their period; 25 console lines dropped by the console bound"},
        {60017, counts(6, 1200, 30, 7, 2, 40, 25), ""},
        {150000, counts(6, 1200, 30, 7, 2, 40, 25),
         "Health, last 90 s: 1 datagrams dropped by the queue bound; 0 receipts, 0 game-full "
         "notices, 0 refusal lines, 0 joins, 0 join and leave announcements and 0 chat lines held back by the flood limits; 0 ticks "
         "overran their period; 0 console lines dropped by the console bound"},
        {400000, counts(6, 1200, 30, 7, 2, 40, 25), ""},  // a quiet stretch prints nothing
        {400017, counts(6, 1200, 30, 7, 3, 41, 25),
         "Health, last 250 s: 0 datagrams dropped by the queue bound; 0 receipts, 0 game-full "
         "notices, 0 refusal lines, 0 joins, 0 join and leave announcements and 1 chat lines held back by the flood limits; 1 ticks "
         "overran their period; 0 console lines dropped by the console bound"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(health.line(step.totals, step.now), step.line) << "at " << step.now;
    }
}

TEST(HealthLineTest, EachCountAloneIsSomethingHappening) {
    constexpr uint64_t HealthCounts::*kCounts[] = {
        &HealthCounts::queueDrops,           &HealthCounts::receiptsWithheld,
        &HealthCounts::fullNoticesWithheld,  &HealthCounts::refusalLinesWithheld,
        &HealthCounts::joinsWithheld,        &HealthCounts::announcementsWithheld,
        &HealthCounts::chatLinesWithheld,    &HealthCounts::overrunTicks,
        &HealthCounts::consoleDrops,
    };
    static_assert(sizeof(HealthCounts) == sizeof(kCounts) / sizeof(kCounts[0]) * sizeof(uint64_t));
    for (const auto count : kCounts) {
        HealthLine health;
        HealthCounts totals;
        totals.*count = 1;
        const std::string line = health.line(totals, 60000);
        EXPECT_NE(line.find(" 1 "), std::string::npos) << line;
    }
}

TEST(HealthLineTest, ALineTheConsoleRefusesIsTriedAgainWithEverythingSinceTheLastOne) {
    static std::vector<std::string> printed;
    static bool room = false;
    printed.clear();
    const auto console = [](std::string_view line) {
        if (room) printed.emplace_back(line);
        return room;
    };
    HealthLine health;
    health.print(counts(0, 0, 0, 0, 0, 0, 3), 60000, console);
    health.print(counts(0, 0, 0, 0, 0, 0, 9), 60017, console);
    room = true;
    health.print(counts(0, 0, 0, 0, 0, 0, 12), 60034, console);
    health.print(counts(0, 0, 0, 0, 0, 0, 13), 60051, console);  // within the minute again
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("; 12 console lines dropped"), std::string::npos) << printed[0];
    EXPECT_EQ(printed[0].rfind("Health, last 60 s: ", 0), 0u) << printed[0];
    health.print(counts(0, 0, 0, 0, 0, 0, 13), 120034, console);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_NE(printed[1].find("; 1 console lines dropped"), std::string::npos) << printed[1];
}

TEST(HealthLineTest, ATickOverrunsWhenItTakesLongerThanItsPeriod) {
    struct Case {
        int64_t start, end;
        bool overran;
    };
    const Case cases[] = {{0, 0, false}, {100, 116, false}, {100, 117, true}, {100, 1100, true}};
    for (const Case& c : cases) EXPECT_EQ(tickOverran(c.start, c.end), c.overran) << c.end - c.start;
}

}  // namespace
