#include <gtest/gtest.h>

#include <cmath>

#include "bot/BotAim.h"
#include "player/Player.h"

namespace {

// The server's own record stands in for the server: what aimAt computes from the
// reported view must land on the target when the server's Player applies it.
Player serverPlayerAt(int row) {
    Player p('1', "hunter", 0.0f);
    p.spawnAt(row);
    return p;
}

constexpr double kOneCount = 1.0 / 360.0;

TEST(BotAim, MouseDeltasLandOnTheTargetUnderTheServersRules) {
    const vec3 offsets[] = {
        {0, 0, 800},      {800, 0, 0},    {-800, 0, 0},     {0, 0, -800},  // four headings
        {30, 0, -1200},   {-5, 0, 2},     {600, -300, 600},                // behind, close, below
        {-1500, 200, 40}, {10, 400, 500},                                  // far, above
    };
    for (int row = 0; row < kSpawnRowCount; ++row) {
        for (const vec3& offset : offsets) {
            Player server = serverPlayerAt(row);
            const vec3 target = server.position + offset;
            const bot::MouseDelta delta = bot::aimAt(server.getPlayerUpdate(), target);
            server.rotateView(delta.dx, delta.dy);
            const double miss = bot::angleBetween(server.direction, target - server.position);
            EXPECT_LT(miss, kOneCount) << "row " << row << " offset " << offset;
        }
    }
}

TEST(BotAim, TheReplicaPredictsTheServersViewIncludingTheVerticalLimit) {
    const bot::MouseDelta deltas[] = {
        {0, 0},
        {360, 0},
        {-1131, 0},
        {0, 200},
        {0, -200},
        {5000, -17},
        // Far past straight up or down: the server refuses the pitch and keeps the yaw.
        {90, -700},
        {-90, 700},
    };
    for (int row = 0; row < kSpawnRowCount; ++row) {
        for (const bot::MouseDelta& d : deltas) {
            Player server = serverPlayerAt(row);
            const vec3 predicted =
                bot::predictDirection(bot::viewReplica(server.getPlayerUpdate()), d);
            server.rotateView(d.dx, d.dy);
            EXPECT_LT(bot::angleBetween(predicted, server.direction), 1e-3)
                << "row " << row << " delta " << d.dx << "," << d.dy;
        }
    }
}

TEST(BotAim, AStraightUpTargetGetsTheSteepestViewTheServerAllows) {
    Player server = serverPlayerAt(4);
    const vec3 target = server.position + vec3(0, 1000, 0);
    const bot::MouseDelta delta = bot::aimAt(server.getPlayerUpdate(), target);
    const vec3 before = server.direction;
    server.rotateView(delta.dx, delta.dy);
    // The pitch that would cross the limit is refused whole, so the best count stays outside it.
    EXPECT_GT(server.direction.y, before.y + 0.5f);
    EXPECT_FALSE(std::fabs(server.direction.x) < 0.1f && std::fabs(server.direction.z) < 0.1f);
}

TEST(BotAim, ToleranceShrinksWithDistance) {
    EXPECT_NEAR(bot::aimTolerance(15.0), std::atan(1.0), 1e-9);
    EXPECT_LT(bot::aimTolerance(2000.0), bot::aimTolerance(200.0));
    // At the far side of the arena a one-count error still meets a 50-unit body.
    EXPECT_GT(bot::aimTolerance(2500.0), kOneCount);
}

UpdateMessage worldOf(std::initializer_list<PlayerUpdate> players) {
    UpdateMessage m;
    int slot = 0;
    for (const PlayerUpdate& p : players) m.updates[slot++] = p;
    return m;
}

PlayerUpdate at(char id, vec3 position) {
    PlayerUpdate p;
    p.id = id;
    p.position = position;
    return p;
}

TEST(BotAim, TheNearestLivingOpponentIsTheTarget) {
    const vec3 origin(1000, 139, 1000);
    struct Case {
        const char* what;
        UpdateMessage world;
        char self;
        int slot;
    };
    const Case cases[] = {
        {"nearest of two",
         worldOf({at('1', origin), at('2', {1500, 139, 1000}), at('4', {1000, 139, 700})}), '1', 2},
        {"the dead are skipped",
         worldOf({at('2', {1100, 139, 1000}), at('1', origin), at('3', bot::kDeathCamera)}), '1',
         0},
        {"only dead opponents", worldOf({at('1', origin), at('3', bot::kDeathCamera)}), '1', -1},
        {"alone", worldOf({at('1', origin)}), '1', -1},
        {"self not in the world", worldOf({at('2', origin)}), '1', -1},
    };
    for (const Case& c : cases) EXPECT_EQ(bot::nearestOpponent(c.world, c.self), c.slot) << c.what;
    EXPECT_TRUE(bot::atDeathCamera({-1375.2f, 797.701f, -1280.61f}));
    EXPECT_FALSE(bot::atDeathCamera({191.587f, 274.201f, 281.457f}));
}

}  // namespace
