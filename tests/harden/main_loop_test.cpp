// The main loop between two ticks: a burst of console commands runs a few a tick, in
// order, none lost; the operator's say is limited as a player's chat; and a turn counts
// as overrun by everything it did, the console included.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "game/FloodLimit.h"
#include "operator/OperatorSupport.h"
#include "shell/MainLoop.h"
#include "server/ServerFixture.h"
#include "shell/ControlSocket.h"
#include "support/Results.h"
#include "support/Text.h"

namespace {

// The clock the loop reads, as the test sets it.
int64_t fakeMs = 0;
int64_t fakeClock() { return fakeMs; }

struct MainLoopTest : ServerFixture {
    AdminInput console;
    MainLoop loop;

    void SetUp() override {
        ServerFixture::SetUp();
        loop.clock = fakeClock;
    }

    // One turn at nowMs, taking no time; its console output.
    std::string turn(int64_t nowMs) {
        fakeMs = nowMs;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(loop.turn(*server, console, nowMs));
        loop.finish(nowMs);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(MainLoopTest, ABurstOfCommandsRunsAFewATickInOrderAndNoneIsLost) {
    constexpr int kCommands = 100;
    for (int n = 0; n < kCommands; ++n) console.push("kick n" + std::to_string(n));
    std::string all;
    int turns = 0;
    for (int64_t now = 1000;; now += 17) {
        {
            std::lock_guard<std::mutex> guard(console.lock);
            if (console.lines.empty()) break;
        }
        const std::string out = turn(now);
        EXPECT_LE(static_cast<size_t>(occurrences(out, "kick: no player")), kAdminCommandsPerTick);
        all += out;
        ++turns;
        ASSERT_LT(turns, 100);
    }
    EXPECT_EQ(static_cast<size_t>(turns), (kCommands + kAdminCommandsPerTick - 1) / kAdminCommandsPerTick);
    std::string expected;
    for (int n = 0; n < kCommands; ++n) {
        expected += "kick: no player 'n" + std::to_string(n) + "'; status lists them\n";
    }
    EXPECT_EQ(all, expected);
}

// The reader waits for room rather than holding an unbounded backlog, and loses nothing.
TEST(AdminInputTest, AReaderFasterThanTheLoopWaitsForRoom) {
    AdminInput console;
    constexpr int kLines = static_cast<int>(kMaxWaitingAdminLines) * 3;
    std::thread reader([&] {
        for (int n = 0; n < kLines; ++n) console.push(std::to_string(n));
    });
    std::vector<std::string> taken;
    size_t mostWaiting = 0;
    while (taken.size() < static_cast<size_t>(kLines)) {
        {
            std::lock_guard<std::mutex> guard(console.lock);
            mostWaiting = std::max(mostWaiting, console.lines.size());
        }
        for (std::string& line : console.take(kAdminCommandsPerTick)) taken.push_back(std::move(line));
    }
    reader.join();
    EXPECT_LE(mostWaiting, kMaxWaitingAdminLines);
    for (int n = 0; n < kLines; ++n) ASSERT_EQ(taken[static_cast<size_t>(n)], std::to_string(n));
}

TEST_F(MainLoopTest, SayIsLimitedAsAPlayersChat) {
    ASSERT_EQ(join(0, "listener", 1000), '1');
    drainAll();
    const FloodRate rate = floodlimits::kConsoleSayLines;
    struct Round {
        int64_t now;
        int said;
        int expectedSent;
    };
    const Round rounds[] = {
        {2000, 16, static_cast<int>(rate.burst)},
        {3000, 16, static_cast<int>(rate.perSecond)},
        {3100, 1, 0},
        {20000, 3, 3},
    };
    uint64_t refused = 0;
    for (const Round& r : rounds) {
        for (int n = 0; n < r.said; ++n) console.push("say hello");
        queue(peers[0], keepAlive('1'));
        const std::string out = turn(r.now);
        EXPECT_EQ(occurrences(out, "said: hello"), r.expectedSent) << r.now;
        EXPECT_EQ(occurrences(out, "say: not sent, more than "), r.said - r.expectedSent) << r.now;
        EXPECT_EQ(ofSize(peers[0].drain(20), kTalkSize).size(), static_cast<size_t>(r.expectedSent))
            << r.now;
        refused += static_cast<uint64_t>(r.said - r.expectedSent);
    }
    EXPECT_EQ(server->healthCounts().chatLinesWithheld, refused);
}

// The control socket's commands come first and count against the same budget; their
// answers go back to their clients, not to the console, and a quit from there ends the turn.
TEST_F(MainLoopTest, ControlCommandsShareTheBudgetAndAnswerTheirClients) {
    TempDir dir;
    const std::string path = dir.path + "/control";
    ControlSocket control;
    ASSERT_TRUE(succeeded(control.open(path)));
    ASSERT_TRUE(control.start());
    loop.control = &control;
    for (int n = 0; n < 100; ++n) console.push("kick n" + std::to_string(n));
    std::vector<std::unique_ptr<UnixClient>> clients;
    for (size_t i = 0; i < ControlSocket::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<UnixClient>(path));
        ASSERT_TRUE(clients.back()->send("status\n"));
    }
    const auto waitFor = [&control](size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (control.waitingCommands() < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return control.waitingCommands() == count;
    };
    ASSERT_TRUE(waitFor(ControlSocket::kMaxConnections));

    const std::string out = turn(1000);
    EXPECT_EQ(static_cast<size_t>(occurrences(out, "kick: no player")),
              kAdminCommandsPerTick - ControlSocket::kMaxConnections);
    EXPECT_EQ(out.find("status: "), std::string::npos) << out;
    for (auto& client : clients) {
        EXPECT_TRUE(client->readUntil("\n\n"));
        EXPECT_EQ(client->received.rfind("status: 0 of 4 players\nsince the start: ", 0), 0u) << client->received;
    }

    ASSERT_TRUE(clients[3]->send("quit\n"));
    ASSERT_TRUE(waitFor(1));
    fakeMs = 1017;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loop.turn(*server, console, 1017));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(clients[3]->readUntil("\n\n\n"));
}

// A clock that moves on 10 ms at every reading: the tick alone (one reading) would stay
// within the period, the whole turn (the console's and the end's readings) does not.
int64_t steppingClock() { return fakeMs += 10; }

TEST_F(MainLoopTest, TheOverrunIsCountedAfterEverythingTheTurnDid) {
    loop.clock = steppingClock;
    console.push("status");
    fakeMs = 1000;
    const int64_t start = loop.now();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loop.turn(*server, console, start));
    const int64_t end = loop.finish(start);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(end - start, 20);
    EXPECT_EQ(loop.overrunTicks, 1u);
}

}  // namespace
