#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "bot/BotAim.h"

namespace {

using bot::kMillisecond;
using bot::kSecond;
using bot::Micros;

bool aimedAt(const PlayerUpdate& hunter, const PlayerUpdate& target) {
    const vec3 to = target.position - hunter.position;
    return bot::angleBetween(hunter.direction, to) <=
           bot::aimTolerance(static_cast<double>(to.length()));
}

// Runs until the world state shows bot 0's player holding the shoot key, or the limit.
// The world state goes out before the tick's shots, so it shows the target as it stood
// when the shot was fired.
bool runUntilShooting(Harness& h, Micros limit) {
    const Micros until = h.now + limit;
    while (h.now < until) {
        h.runFor(kMillisecond);
        const Player* hunter = h.playerOf(0);
        const PlayerUpdate* seen = hunter != nullptr ? h.lastSeen(hunter->id) : nullptr;
        if (seen != nullptr && seen->shooting != 0) return true;
    }
    return false;
}

TEST(Hunt, TurnsOntoTheTargetFromEverySpawnAndHoldsShoot) {
    for (int hunterRow = 0; hunterRow < kSpawnRowCount; ++hunterRow) {
        for (int targetRow = 0; targetRow < kSpawnRowCount; ++targetRow) {
            if (hunterRow == targetRow) continue;
            Harness h(Harness::options(1, bot::Mode::Hunt));
            h.addPlayer("target", targetRow);
            h.joinRow = hunterRow;
            h.start();
            ASSERT_TRUE(runUntilShooting(h, 2 * kSecond))
                << hunterRow << " -> " << targetRow << "\n"
                << h.all();
            EXPECT_TRUE(aimedAt(*h.lastSeen(h.playerOf(0)->id), *h.lastSeen('1')))
                << hunterRow << " -> " << targetRow;
            // The server's rules and the bot's prediction agree.
            EXPECT_EQ(h.count("away from the prediction"), 0) << h.all();
            EXPECT_LT(h.fleet.bots[0].worstPredictionMiss, 1e-3);
        }
    }
}

TEST(Hunt, StopsShootingADeadTargetAndPressesItsKeysAgainAfterRespawning) {
    Harness h(Harness::options(1, bot::Mode::Hunt));
    h.addPlayer("target", 6);
    h.joinRow = 1;
    h.start();
    ASSERT_TRUE(runUntilShooting(h, 2 * kSecond)) << h.all();

    // The target dies: nobody is left to shoot at.
    h.find('1')->die(static_cast<float>(h.now / kMillisecond));
    h.runFor(1200 * kMillisecond);
    EXPECT_FALSE(h.playerOf(0)->isShooting());
    EXPECT_NE(h.count("no target"), 0) << h.all();
    // ... until it comes back four seconds later.
    ASSERT_TRUE(runUntilShooting(h, 5 * kSecond)) << h.all();

    // The hunter dies: the server releases its keys; the bot sends none while dead ...
    Player& hunter = *h.playerOf(0);
    const Micros diedAt = h.now;
    hunter.die(static_cast<float>(h.now / kMillisecond));
    h.runFor(3 * kSecond);
    // The bot reports the score the game gave it for its soaks.
    const std::string deadLine = "bot [2] score " + std::to_string(hunter.playerUpdate.points) +
                                 " at (-1375.2, 797.7, -1280.6) dead";
    EXPECT_GT(hunter.playerUpdate.points, 0);
    EXPECT_NE(h.count(deadLine), 0) << h.all();
    for (const Harness::Arrival& a : h.arrivals(0, "k"))
        EXPECT_LT(a.at, diedAt + 50 * kMillisecond);
    // ... and presses them again once it has respawned.
    ASSERT_TRUE(runUntilShooting(h, 3 * kSecond)) << h.all();
    EXPECT_GE(h.now - diedAt, 4 * kSecond);
}

TEST(Fleet, BotsJoinInTurnAndEachHeardLineIsPrintedOnce) {
    bot::Options o = Harness::options(3, bot::Mode::Idle);
    o.say = true;
    o.sayText = "hello";
    Harness h(o);
    h.start();
    h.runFor(kSecond);
    for (const char* line :
         {"bot1 joined as player 1", "bot2 joined as player 2", "bot3 joined as player 3",
          "server: bot1 joined", "server: bot2 joined", "server: bot3 joined",
          "chat bot1 [1]: hello"}) {
        EXPECT_EQ(h.count(line), 1) << line << "\n" << h.all();
    }
    EXPECT_EQ(h.arrivals(0, "t").size(), 1u);
    EXPECT_TRUE(h.arrivals(1, "t").empty());
}

TEST(Fleet, AFullGameEndsTheRunAndTheOthersLeave) {
    Harness h(Harness::options(2, bot::Mode::Idle));
    for (int i = 0; i < 3; ++i) h.addPlayer("other", i);
    h.start();
    h.runFor(2 * kSecond);
    ASSERT_TRUE(h.fleet.finished);
    EXPECT_EQ(h.fleet.exitCode, 1);
    EXPECT_EQ(
        h.count(
            "game full: the server at 127.0.0.1:12345 refused bot2, it already has four players"),
        1)
        << h.all();
    EXPECT_EQ(h.arrivals(0, "d4").size(), 1u);
    h.tick();
    EXPECT_EQ(h.game->players.size(), 3u);
}

TEST(Fleet, TheTimeLimitOrAnInterruptSendsEveryLeaveRequest) {
    for (const bool interrupted : {false, true}) {
        bot::Options o = Harness::options(2, bot::Mode::Wander);
        o.seconds = interrupted ? 0.0 : 2.5;
        Harness h(o);
        h.start();
        h.runFor(interrupted ? 2 * kSecond : 5 * kSecond);
        if (interrupted) {
            ASSERT_FALSE(h.fleet.finished);
            h.interrupt = true;
            h.runFor(10 * kMillisecond);
            EXPECT_EQ(h.count("interrupted: leaving"), 1);
        } else {
            EXPECT_NEAR(static_cast<double>(h.now), 2.5 * kSecond, 2.0 * kMillisecond);
        }
        ASSERT_TRUE(h.fleet.finished) << interrupted;
        EXPECT_EQ(h.fleet.exitCode, 0);
        EXPECT_EQ(h.arrivals(0, "d1").size(), 1u);
        EXPECT_EQ(h.arrivals(1, "d2").size(), 1u);
        EXPECT_EQ(h.count("bot1 [1] left with score 0"), 1) << h.all();
        h.tick();
        EXPECT_TRUE(h.game->players.empty());
    }
}

TEST(Fleet, StatusLinesComeOnceASecondPerBotUnlessQuiet) {
    for (const bool quiet : {false, true}) {
        bot::Options o = Harness::options(2, bot::Mode::Idle);
        o.quiet = quiet;
        Harness h(o);
        h.start();
        h.runFor(3 * kSecond + 500 * kMillisecond);
        const int expected = quiet ? 0 : 3;
        EXPECT_EQ(h.count("bot1 [1] score 0"), expected) << h.all();
        EXPECT_EQ(h.count("bot2 [2] score 0"), expected) << h.all();
        if (!quiet) {
            // Receipts come back at the harness's next millisecond.
            EXPECT_EQ(h.count("updates/s, rtt 1.00 ms"), 6) << h.all();
        }
    }
}

TEST(Wander, WalksTurnsAndJumps) {
    Harness h(Harness::options(1, bot::Mode::Wander));
    h.start();
    h.runFor(10 * kSecond);
    EXPECT_FALSE(h.arrivals(0, "m1").empty());
    EXPECT_FALSE(h.arrivals(0, std::string("k1\x03\x01", 4)).empty());
    EXPECT_FALSE(h.arrivals(0, std::string("k1\x04\x01", 4)).empty());
    EXPECT_TRUE(h.arrivals(0, std::string("k1\x05", 3)).empty());
}

}  // namespace
