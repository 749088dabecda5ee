// cubearena-bot against the real server on 127.0.0.1, on a small open level.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/BotStatus.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/Subprocess.h"
#include "support/Text.h"

#if defined(CUBEARENA_BOT_PATH) && defined(CUBEARENA_SERVER_PATH)

namespace {

using std::chrono::seconds;

// A closed hall of 32 x 13 x 32 cells: floor, four walls and a ceiling, nothing inside.
// Every spawn point falls onto the floor, every shot ends on a wall, and nothing stands
// between two players.
std::string openHall() {
    constexpr int columns = 32, rows = 13, depth = 32;
    return levelText(columns, rows, depth, [](int i, int j, int k) {
        return i == 0 || i == columns - 1 || j == 0 || j == rows - 1 || k == 0 || k == depth - 1;
    });
}

// A server in a folder of its own with the hall as its level, on a port the system
// picks.
struct Arena {
    ServerProcess server;
    std::string port;

    Arena() {
        if (server.start(openHall())) port = std::to_string(server.port);
    }

    bool ready() const { return !port.empty(); }

    // A bot on this arena: the options, then HOST and PORT.
    std::unique_ptr<Subprocess> bot(std::vector<std::string> options) const {
        auto child = std::make_unique<Subprocess>();
        std::vector<std::string> args{CUBEARENA_BOT_PATH};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("127.0.0.1");
        args.push_back(port);
        child->spawn(args);
        return child;
    }
};

#define REQUIRE_ARENA(arena) \
    ASSERT_TRUE((arena).ready()) << "server did not start:\n" << (arena).server.output

TEST(BotEndToEnd, BotsJoinReceiveIdentifiersAndLeave) {
    Arena arena;
    REQUIRE_ARENA(arena);
    auto bots = arena.bot({"--bots", "3", "--mode", "idle", "--seconds", "2.5"});
    ASSERT_EQ(bots->waitStatus(15000), 0) << bots->output;
    for (const char* line :
         {"bot1 joined as player 1", "bot2 joined as player 2", "bot3 joined as player 3",
          "server: bot1 joined", "server: bot2 joined", "server: bot3 joined",
          "bot1 [1] left with score 0", "bot3 [3] left with score 0"}) {
        EXPECT_EQ(occurrences(bots->output, line), 1) << line << "\n" << bots->output;
    }
    // Status lines every second, fed by the world state.
    const std::vector<double> rates = updateRates(bots->output, "bot3");
    ASSERT_GE(rates.size(), 2u) << bots->output;
    EXPECT_GT(rates.back(), 0.0);
    EXPECT_NE(bots->output.find("rtt "), std::string::npos);
    EXPECT_EQ(bots->output.find("rtt -"), std::string::npos) << bots->output;
    // The leave requests reached the server.
    for (const char* line : {"bot1 disconnected", "bot2 disconnected", "bot3 disconnected"}) {
        EXPECT_TRUE(arena.server.waitFor(line, 2000)) << line << "\n" << arena.server.output;
    }
}

TEST(BotEndToEnd, AnIdleBotOutlivesTheServersTimeout) {
    Arena arena;
    REQUIRE_ARENA(arena);
    // Were it dropped at 5 s, it would see no updates from then on and join again five
    // seconds later, before its 11 s are out.
    auto idle = arena.bot({"--mode", "idle", "--seconds", "11"});
    ASSERT_EQ(idle->waitStatus(20000), 0) << idle->output;
    EXPECT_EQ(occurrences(idle->output, "joined as player"), 1) << idle->output;
    EXPECT_EQ(idle->output.find("joining again"), std::string::npos) << idle->output;
    const std::vector<double> rates = updateRates(idle->output, "bot");
    ASSERT_GE(rates.size(), 8u) << idle->output;
    for (size_t i = 5; i < rates.size(); ++i) EXPECT_GT(rates[i], 0.0) << "second " << i + 1;
    // The only departure is the leave request at the end.
    EXPECT_TRUE(arena.server.waitFor("bot disconnected", 2000));
    EXPECT_EQ(occurrences(arena.server.output, "disconnected"), 1) << arena.server.output;
}

TEST(BotEndToEnd, TwoHuntersSoakEachOther) {
    Arena arena;
    REQUIRE_ARENA(arena);
    auto hunters = arena.bot({"--bots", "2", "--mode", "hunt", "--seconds", "40"});
    ASSERT_TRUE(hunters->waitFor(" soaked bot", 30000)) << hunters->output;
    // The soaked one sits at the death camera, and the score shows in the next status lines.
    EXPECT_TRUE(hunters->waitFor("at (-1375.2, 797.7, -1280.6) dead", 3000))
        << hunters->output;
    EXPECT_TRUE(hunters->waitFor("] score 1 ", 3000)) << hunters->output;
    hunters->signal(SIGINT);
    ASSERT_EQ(hunters->waitStatus(5000), 0) << hunters->output;
    // The server turned each view exactly as the bot predicted from the same rules.
    EXPECT_EQ(hunters->output.find("away from the prediction"), std::string::npos)
        << hunters->output;
    EXPECT_TRUE(arena.server.waitFor(" soaked bot", 2000)) << arena.server.output;
}

TEST(BotEndToEnd, ChatReachesTheOtherBotsWithNamesEscaped) {
    Arena arena;
    REQUIRE_ARENA(arena);
    auto listener = arena.bot({"--name", "ann", "--mode", "idle", "--seconds", "8", "--quiet"});
    ASSERT_TRUE(listener->waitFor("ann joined as player 1", 5000)) << listener->output;
    auto speaker = arena.bot(
        {"--name", "ev\nil", "--mode", "idle", "--say", "hello arena", "--seconds", "1.5"});
    ASSERT_EQ(speaker->waitStatus(10000), 0) << speaker->output;
    EXPECT_TRUE(listener->waitFor("chat ev\\x0ail [2]: hello arena", 3000))
        << listener->output;
    EXPECT_EQ(occurrences(listener->output, "server: ev\\x0ail joined"), 1) << listener->output;
    EXPECT_TRUE(listener->waitFor("server: ev\\x0ail disconnected", 3000))
        << listener->output;
    // The speaker hears its own line back once.
    EXPECT_EQ(occurrences(speaker->output, "chat ev\\x0ail [2]: hello arena"), 1) << speaker->output;
    // Nothing a peer sent breaks a line: every line is one the bot wrote.
    std::istringstream lines(listener->output);
    for (std::string l; std::getline(lines, l);) {
        EXPECT_TRUE(l.rfind("ann ", 0) == 0 || l.rfind("server: ", 0) == 0 ||
                    l.rfind("chat ", 0) == 0)
            << l;
    }
}

TEST(BotEndToEnd, AFifthBotIsToldTheGameIsFull) {
    Arena arena;
    REQUIRE_ARENA(arena);
    auto four = arena.bot({"--bots", "4", "--mode", "idle", "--seconds", "15", "--quiet"});
    ASSERT_TRUE(four->waitFor("bot4 joined as player 4", 8000)) << four->output;
    auto fifth = arena.bot({"--name", "fifth", "--mode", "idle", "--seconds", "10"});
    ASSERT_EQ(fifth->waitStatus(6000), 1) << fifth->output;
    EXPECT_NE(fifth->output.find("game full: the server at 127.0.0.1:" + arena.port +
                                 " refused fifth, it already has four players"),
              std::string::npos)
        << fifth->output;
    EXPECT_EQ(fifth->output.find("joined as player"), std::string::npos) << fifth->output;
    EXPECT_TRUE(arena.server.waitFor("Player denied --- Game is full.", 2000))
        << arena.server.output;
    // The four go on playing.
    four->signal(SIGINT);
    EXPECT_EQ(four->waitStatus(5000), 0) << four->output;
}

TEST(BotEndToEnd, SigintSendsEveryLeaveRequest) {
    Arena arena;
    REQUIRE_ARENA(arena);
    auto bots = arena.bot({"--bots", "2", "--mode", "wander"});
    ASSERT_TRUE(bots->waitFor("bot2 joined as player 2", 8000)) << bots->output;
    ASSERT_TRUE(bots->waitFor("bot2 [2] score", 3000)) << bots->output;
    const auto interruptedAt = std::chrono::steady_clock::now();
    bots->signal(SIGINT);
    ASSERT_EQ(bots->waitStatus(5000), 0) << bots->output;
    EXPECT_NE(bots->output.find("interrupted: leaving"), std::string::npos);
    EXPECT_NE(bots->output.find("bot1 [1] left with score"), std::string::npos);
    EXPECT_NE(bots->output.find("bot2 [2] left with score"), std::string::npos);
    // Gone at once by their leave requests, not five seconds later by the timeout.
    ASSERT_TRUE(arena.server.waitFor("bot2 disconnected", 2000)) << arena.server.output;
    EXPECT_NE(arena.server.output.find("bot1 disconnected"), std::string::npos)
        << arena.server.output;
    EXPECT_LT(std::chrono::steady_clock::now() - interruptedAt, seconds(4));
}

TEST(BotEndToEnd, ABotJoinsAgainWhenAStoppedServerGoesOn) {
    Arena arena;
    REQUIRE_ARENA(arena);
    auto bot = arena.bot({"--mode", "idle", "--seconds", "40"});
    ASSERT_TRUE(bot->waitFor("bot joined as player 1", 5000)) << bot->output;
    arena.server.signal(SIGSTOP);
    const bool noticed = bot->waitFor(
        "bot [1]: no world state for 5 s, so the server has dropped this player; joining again",
        8000);
    arena.server.signal(SIGCONT);
    ASSERT_TRUE(noticed) << bot->output;
    // The server reads the leave and the joins that waited in its socket: one player again.
    const size_t before = bot->output.size();
    ASSERT_TRUE(bot->waitFor("bot joined as player 1", 5000, before)) << bot->output;
    ASSERT_TRUE(bot->waitFor(" updates/s", 3000, bot->output.find("joined", before)))
        << bot->output;
    bot->signal(SIGINT);
    ASSERT_EQ(bot->waitStatus(5000), 0) << bot->output;
    const std::vector<double> rates = updateRates(bot->output.substr(before), "bot");
    ASSERT_FALSE(rates.empty()) << bot->output;
    EXPECT_GT(rates.back(), 0.0) << bot->output;
}

TEST(BotEndToEnd, BadOptionsAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* shows;  // on standard output for status 0, else on standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: cubearena-bot [options] HOST PORT"},
        {{"-h"}, 0, "usage: cubearena-bot [options] HOST PORT"},
        {{"--version"}, 0, "cubearena-bot " CUBEARENA_VERSION "\n"},
        {{}, 2, "cubearena-bot: expected HOST and PORT\n"},
        {{"--bots", "5", "127.0.0.1", "1"}, 2, "--bots takes a number from 1 to 4"},
        {{"--mode", "camp", "127.0.0.1", "1"}, 2, "--mode takes idle, wander or hunt"},
        {{"127.0.0.1", "99999"}, 2, "PORT must be a number from 1 to 65535"},
        {{"127.0.0.1", "1", "--fast"}, 2, "cubearena-bot: unknown option \"--fast\"\n"},
    };
    for (const Case& c : cases) {
        Subprocess bot;
        bot.separateErrors = true;
        std::vector<std::string> args{CUBEARENA_BOT_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(bot.spawn(args));
        EXPECT_EQ(bot.waitStatus(5000), c.status) << c.shows;
        const std::string& shown = c.status == 0 ? bot.output : bot.errors;
        const std::string& silent = c.status == 0 ? bot.errors : bot.output;
        EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
        EXPECT_EQ(silent, "") << c.shows;
        if (c.status == 2) {
            EXPECT_NE(bot.errors.find("\nusage: cubearena-bot [options] HOST PORT\n"),
                      std::string::npos)
                << bot.errors;
        }
    }
}

}  // namespace

#endif
