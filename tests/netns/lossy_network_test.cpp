// The real server and bots on hosts of their own, in network namespaces joined by a
// bridge that loses datagrams and partitions, behind a link that delays them (all made by
// testnet.sh beside this file, removed after each test). Nothing runs on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/BotStatus.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/Subprocess.h"
#include "support/Text.h"

#if defined(CUBEARENA_BOT_PATH) && defined(CUBEARENA_SERVER_PATH)

namespace {

using Clock = std::chrono::steady_clock;

// 50 ms, give or take 10, each way on the server's link, so every datagram between a
// bot and the server is delayed once.
constexpr const char* kDelay = "50+10U";

const std::vector<std::string> kTestnet{"/bin/bash", CUBEARENA_SOURCE_DIR "/tests/netns/testnet.sh"};

// Runs testnet.sh; its exit status, and what it printed in `output`.
int testnet(const std::vector<std::string>& args, std::string& output) {
    Subprocess script;
    std::vector<std::string> argv = kTestnet;
    argv.insert(argv.end(), args.begin(), args.end());
    if (!script.spawn(argv)) return -1;
    const int status = script.waitStatus(60000);
    output = script.output;
    return status;
}

// Why the network cannot be made on this machine, or "" when it can.
const std::string& whyNoNetwork() {
    static const std::string why = [] {
        std::string output;
        if (testnet({"check"}, output) != 0) return "testnet.sh check failed: " + output;
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }();
    return why;
}

#define REQUIRE_NETWORK()                                         \
    if (!whyNoNetwork().empty()) {                                \
        GTEST_SKIP() << "no test network: " << whyNoNetwork();   \
    }

// Hosts 0 (the server's) to N-1, made for one test and removed after it, whatever
// became of the test: the script tears it down too once this process has ended.
struct TestNet {
    std::string name;
    std::string failure;  // what the script said when it could not make the network

    explicit TestNet(int hosts) {
        static int made = 0;
        name = "cubearena-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        std::string output;
        if (testnet({"up", name, std::to_string(hosts), kDelay, std::to_string(::getpid())},
                    output) != 0) {
            failure = output.empty() ? "testnet.sh up failed" : output;
        }
    }
    ~TestNet() {
        std::string ignored;
        testnet({"down", name}, ignored);
    }
    TestNet(const TestNet&) = delete;
    TestNet& operator=(const TestNet&) = delete;

    bool ready() const { return failure.empty(); }
    static std::string address(int host) { return "10.24.0." + std::to_string(host + 1); }
    // The command that runs a program on that host.
    std::vector<std::string> on(int host) const {
        std::vector<std::string> command = kTestnet;
        for (const std::string& a : {std::string("run"), name, std::to_string(host)}) {
            command.push_back(a);
        }
        return command;
    }
    bool loss(int percent) { return run({"loss", name, std::to_string(percent)}); }
    bool partition(bool on) { return run({"partition", name, on ? "on" : "off"}); }

private:
    static bool run(const std::vector<std::string>& args) {
        std::string output;
        const bool ok = testnet(args, output) == 0;
        EXPECT_TRUE(ok) << output;
        return ok;
    }
};

// A match on a test network: the server on host 0, a bot on each other host.
struct Match {
    TestNet net;  // first made, last removed
    ServerProcess server;
    std::vector<std::unique_ptr<Subprocess>> bots;

    explicit Match(int botCount) : net(botCount + 1) {}

    bool startServer() {
        if (!net.ready()) return false;
        server.launcher = net.on(0);
        return server.start(shippedLevelText());
    }

    // Bot i (host i + 1, named "b<i+1>") joins and plays for at most the test's length.
    Subprocess& startBot(const char* mode) {
        const int host = static_cast<int>(bots.size()) + 1;
        std::vector<std::string> argv = net.on(host);
        for (const std::string& a :
             {std::string(CUBEARENA_BOT_PATH), std::string("--name"), botName(host - 1),
              std::string("--mode"), std::string(mode), std::string("--seconds"),
              std::string("280"), TestNet::address(0), std::to_string(server.port)}) {
            argv.push_back(a);
        }
        bots.push_back(std::make_unique<Subprocess>());
        bots.back()->spawn(argv);
        return *bots.back();
    }
    static std::string botName(size_t i) { return "b" + std::to_string(i + 1); }

    // Keeps reading every program's output for ms; nobody blocks on a full pipe.
    void pump(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            server.readSome(5);
            for (auto& bot : bots) bot->readSome(5);
        }
    }
    // Reads until every bot has printed `text` `times` times since `from`; false when
    // ms pass first.
    bool waitForAll(const std::string& text, int times, int ms,
                    const std::vector<size_t>& from = {}) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            bool all = true;
            for (size_t i = 0; i < bots.size(); ++i) {
                const std::string seen = bots[i]->output.substr(from.empty() ? 0 : from[i]);
                all = all && occurrences(seen, text) >= times;
            }
            if (all) return true;
            if (Clock::now() >= end) return false;
            pump(20);
        }
    }
    // Reads until the server's standard error shows `text`; false when ms pass first.
    bool serverNotes(const std::string& text, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (server.errors.find(text) == std::string::npos) {
            if (Clock::now() >= end) return false;
            pump(20);
        }
        return true;
    }
    std::vector<size_t> marks() const {
        std::vector<size_t> at;
        for (const auto& bot : bots) at.push_back(bot->output.size());
        return at;
    }
    std::string outputs() const {
        std::string all = "server:\n" + server.output + server.errors;
        for (size_t i = 0; i < bots.size(); ++i) all += botName(i) + ":\n" + bots[i]->output;
        return all;
    }
};

// The figures of the status lines the bots printed since `from`, each bot's first left
// out: it straddles the change that began the stretch.
struct Stretch {
    double meanRate = 0.0, lowest = 0.0, highest = 0.0, meanRttMs = -1.0;
    size_t lines = 0;
};

Stretch measure(const Match& match, const std::vector<size_t>& from) {
    std::vector<double> rates;
    double rttSum = 0.0;
    int rtts = 0;
    for (size_t i = 0; i < match.bots.size(); ++i) {
        const std::vector<BotStatus> seen =
            botStatusLines(match.bots[i]->output.substr(from[i]), Match::botName(i));
        for (size_t k = 1; k < seen.size(); ++k) {
            rates.push_back(seen[k].updatesPerSecond);
            if (seen[k].rttMs >= 0.0) {
                rttSum += seen[k].rttMs;
                ++rtts;
            }
        }
    }
    Stretch s;
    s.lines = rates.size();
    if (rates.empty()) return s;
    double sum = 0.0;
    for (const double r : rates) sum += r;
    s.meanRate = sum / static_cast<double>(rates.size());
    s.lowest = *std::min_element(rates.begin(), rates.end());
    s.highest = *std::max_element(rates.begin(), rates.end());
    if (rtts > 0) s.meanRttMs = rttSum / rtts;
    return s;
}

// The round trip only where nothing is lost: the bot pairs receipts with datagrams in
// order, so a lost one skews it.
void printStretch(const std::string& what, const Stretch& s, bool lossless) {
    std::printf("[ figures  ] %s: %.1f updates/s per bot (%.1f-%.1f over %zu bot-seconds)",
                what.c_str(), s.meanRate, s.lowest, s.highest, s.lines);
    if (lossless) std::printf(", receipt round trip %.1f ms", s.meanRttMs);
    std::printf("\n");
}

// The server, then the bots one after another, each with its identifier.
::testing::AssertionResult startMatch(Match& match, int bots, const char* mode) {
    if (!match.net.ready()) return ::testing::AssertionFailure() << match.net.failure;
    if (!match.startServer()) return ::testing::AssertionFailure() << match.outputs();
    for (int i = 0; i < bots; ++i) {
        if (!match.startBot(mode).waitFor("joined as player", 10000)) {
            return ::testing::AssertionFailure() << match.outputs();
        }
    }
    return ::testing::AssertionSuccess();
}

// The longest part: a minute at 20 % loss. Updates arrive at the rate the loss leaves,
// and no one is timed out: a keep-alive twice a second outlasts any run of losses.
TEST(LossyNetwork, UpdatesArriveAtTheRateTheLossLeavesAndNoOneIsTimedOut) {
    REQUIRE_NETWORK();
    Match match(4);
    ASSERT_TRUE(startMatch(match, 4, "wander"));
    // Players' datagrams came from their own hosts, not from loopback.
    for (int host = 1; host <= 4; ++host) {
        EXPECT_TRUE(match.serverNotes(") joined from " + TestNet::address(host) + ":", 3000))
            << match.server.errors;
    }

    struct Step {
        int percent;
        int seconds;
        Stretch seen;
    };
    Step steps[] = {{0, 8, {}}, {5, 15, {}}, {20, 60, {}}};
    for (Step& step : steps) {
        ASSERT_TRUE(match.net.loss(step.percent));
        const std::vector<size_t> from = match.marks();
        match.pump(step.seconds * 1000);
        step.seen = measure(match, from);
        const std::string what = std::to_string(step.percent) + " % loss, " + kDelay + " ms";
        printStretch(what, step.seen, step.percent == 0);
        ASSERT_GE(step.seen.lines, size_t(4 * (step.seconds - 2))) << what << "\n"
                                                                   << match.outputs();
    }

    const Stretch& clear = steps[0].seen;
    // The delay is there: two crossings of 40 ms at least.
    EXPECT_GE(clear.meanRttMs, 80.0);
    EXPECT_GT(clear.meanRate, 50.0);
    const double at5 = steps[1].seen.meanRate / clear.meanRate;
    const double at20 = steps[2].seen.meanRate / clear.meanRate;
    std::printf("[ figures  ] share of the clear rate: %.3f at 5 %%, %.3f at 20 %%\n", at5, at20);
    EXPECT_GT(at5, 0.88);
    EXPECT_LT(at5, 1.02);
    EXPECT_GT(at20, 0.72);
    EXPECT_LT(at20, 0.88);

    for (size_t i = 0; i < match.bots.size(); ++i) {
        EXPECT_TRUE(match.bots[i]->running()) << match.outputs();
        EXPECT_EQ(occurrences(match.bots[i]->output, "joined as player"), 1) << match.outputs();
        EXPECT_EQ(occurrences(match.bots[i]->output, "joining again"), 0) << match.outputs();
    }
    EXPECT_EQ(occurrences(match.server.errors, "removed:"), 0) << match.server.errors;
}

// Shorter than the server's timeout of 5 s, a partition drops no one; longer, it drops
// every player, and the bots join again by themselves once it heals.
TEST(LossyNetwork, A3SecondPartitionDropsNoOneA6SecondOneDropsPlayersWhoJoinAgain) {
    REQUIRE_NETWORK();
    Match match(3);
    ASSERT_TRUE(startMatch(match, 3, "wander"));
    match.pump(2000);

    ASSERT_TRUE(match.net.partition(true));
    match.pump(3000);
    ASSERT_TRUE(match.net.partition(false));
    const std::vector<size_t> shortHealed = match.marks();
    // Past the moment the server would have dropped a player silent since the cut.
    match.pump(5000);
    EXPECT_EQ(occurrences(match.server.errors, "removed:"), 0) << match.outputs();
    for (const auto& bot : match.bots) {
        EXPECT_EQ(occurrences(bot->output, "joining again"), 0) << match.outputs();
    }
    const Stretch afterShort = measure(match, shortHealed);
    printStretch("after the 3 s partition", afterShort, false);
    EXPECT_GT(afterShort.lowest, 0.0) << match.outputs();

    ASSERT_TRUE(match.net.partition(true));
    match.pump(6000);
    const std::vector<size_t> healedAt = match.marks();
    const auto healed = Clock::now();
    ASSERT_TRUE(match.net.partition(false));
    ASSERT_TRUE(match.waitForAll("joined as player", 1, 15000, healedAt)) << match.outputs();
    const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - healed);
    std::printf("[ figures  ] 6 s partition: %d players timed out, all back %lld ms after it "
                "healed\n",
                occurrences(match.server.errors, "removed: timed out"),
                static_cast<long long>(back.count()));
    EXPECT_EQ(occurrences(match.server.errors, "removed: timed out"), 3) << match.server.errors;
    for (const auto& bot : match.bots) {
        EXPECT_EQ(occurrences(bot->output, "joining again"), 1) << match.outputs();
    }
    // And they play on: world states flow again.
    const std::vector<size_t> rejoined = match.marks();
    match.pump(3000);
    const Stretch after = measure(match, rejoined);
    printStretch("after the rejoin", after, false);
    EXPECT_GT(after.lowest, 0.0) << match.outputs();
    EXPECT_EQ(occurrences(match.server.errors, "removed:"), 3) << match.server.errors;
}

TEST(LossyNetwork, AKickedPlayerIsTold) {
    REQUIRE_NETWORK();
    Match match(2);
    ASSERT_TRUE(startMatch(match, 2, "wander"));
    Subprocess& kept = *match.bots[0];
    Subprocess& kicked = *match.bots[1];
    ASSERT_NE(kicked.output.find("b2 joined as player 2"), std::string::npos) << match.outputs();

    ASSERT_TRUE(match.server.input("kick 2\n"));
    ASSERT_TRUE(match.server.waitFor("kicked player 2 (b2)", 5000)) << match.outputs();
    EXPECT_EQ(kicked.waitStatus(5000), 1) << kicked.output;
    EXPECT_NE(kicked.output.find("server: You were kicked\n"), std::string::npos) << kicked.output;
    EXPECT_NE(kicked.output.find("b2: kicked by the server at " + TestNet::address(0) + ":" +
                                 std::to_string(match.server.port) + "; not joining again"),
              std::string::npos)
        << kicked.output;
    EXPECT_TRUE(kept.waitFor("server: b2 disconnected", 5000)) << kept.output;
    EXPECT_EQ(kept.output.find("You were kicked"), std::string::npos) << kept.output;
    EXPECT_TRUE(match.serverNotes("removed: kicked from the console", 5000))
        << match.server.errors;
    EXPECT_NE(match.server.errors.find("player 2 (b2) at " + TestNet::address(2) + ":"),
              std::string::npos)
        << match.server.errors;
}

}  // namespace

#endif
