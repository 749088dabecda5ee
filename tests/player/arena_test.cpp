// Players in the shipped arena, driven the way a client drives them: keys, mouse
// motion and ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestLevel.h"
#include "player/Player.h"
#include "support/Levels.h"
#include "world/MapManager.h"

namespace {

// Floor tops of the arena: the ground, and the four high platforms under rows 0 to 3.
constexpr float kGroundTop = 192.0f;
constexpr float kPlatformTop = 576.0f;

float floorUnder(int row) { return row < 4 ? kPlatformTop : kGroundTop; }

class ShippedArena : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(levelLoads(arena, shippedLevelText()));
    }

    Player spawnedAt(int row) {
        Player p('1', "arena", 0.0f);
        p.setMapMan(&arena);
        p.spawnAt(row);
        return p;
    }

    static MapManager arena;
};

MapManager ShippedArena::arena;

// Ticks until two ticks in a row end on a blocked step: the body then rests less than
// 0.5 units above a floor. Returns the ticks taken, or -1.
int settle(Player& p, int maxTicks) {
    int blockedInARow = 0;
    for (int tick = 1; tick <= maxTicks; ++tick) {
        p.update(0.0f);
        blockedInARow = p.airborne ? 0 : blockedInARow + 1;
        if (blockedInARow == 2) return tick;
    }
    return -1;
}

// One mouse event that turns the view's heading towards the target, to within the
// mouse's resolution.
void faceTowards(Player& p, vec3 target) {
    const double pi = std::acos(-1.0);
    const double want = std::atan2(target.z - p.position.z, target.x - p.position.x);
    const double have = std::atan2(p.direction.z, p.direction.x);
    double turn = std::remainder(want - have, 2.0 * pi);
    p.rotateView(static_cast<int>(std::lround(turn * 360.0)), 0);
}

// Walks (and, if asked, keeps jumping) until within one step of the target; then lets go
// of every key and lets the player come to rest.
bool walkTo(Player& p, vec3 target, bool jumping, int maxTicks) {
    bool arrived = false;
    for (int tick = 0; tick < maxTicks && !arrived; ++tick) {
        if (horizontalDistance(p.position, target) <= 6.0f) {
            arrived = true;
            break;
        }
        faceTowards(p, target);
        p.setKey(KEY_FORWARD, true);
        if (jumping) p.setKey(KEY_JUMP, true);
        p.update(0.0f);
    }
    for (int k = 0; k < kKeyCount; ++k) p.setKey(k, false);
    return arrived && settle(p, 300) > 0;
}

void expectRestingOn(const Player& p, float floorTop) {
    EXPECT_GE(p.body.min.y, floorTop);
    EXPECT_LT(p.body.min.y, floorTop + 0.5f);
}

TEST_F(ShippedArena, EverySpawnLandsAndCanWalkEveryWay) {
    for (int row = 0; row < kSpawnRowCount; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        Player p = spawnedAt(row);
        const vec3 spawn = p.position;
        EXPECT_FALSE(arena.collides(p.body));
        const int ticks = settle(p, 300);
        ASSERT_GT(ticks, 0) << "never came to rest";
        expectRestingOn(p, floorUnder(row));
        EXPECT_EQ(p.position.x, spawn.x);
        EXPECT_EQ(p.position.z, spawn.z);

        const vec3 ways[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const vec3& way : ways) {
            Player walker = p;
            faceTowards(walker, walker.position + way * 100.0f);
            walker.setKey(KEY_FORWARD, true);
            walker.update(0.0f);
            // A full step: 6 units times the horizontal part of the spawn's slight pitch.
            const vec3 d = walker.direction;
            EXPECT_NEAR(horizontalDistance(p.position, walker.position),
                        6.0f * vec3(d.x, 0.0f, d.z).length(), 1e-3)
                << "stuck towards " << way;
        }
    }
}

TEST_F(ShippedArena, EveryPlatformCanBeLeftAndClimbedAgain) {
    struct Case {
        int row;         // the spawn on the platform
        vec3 stairFoot;  // a spot on the ground in front of its stair
    };
    const Case cases[] = {
        {0, {1024.0f, 0.0f, 704.0f}},
        {1, {704.0f, 0.0f, 1024.0f}},
        {2, {1024.0f, 0.0f, 1344.0f}},
        {3, {1344.0f, 0.0f, 1024.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        Player p = spawnedAt(c.row);
        ASSERT_GT(settle(p, 300), 0);
        const vec3 top = p.position;

        ASSERT_TRUE(walkTo(p, c.stairFoot, false, 600)) << "stopped at " << p.position;
        expectRestingOn(p, kGroundTop);

        ASSERT_TRUE(walkTo(p, top, true, 1200)) << "stopped at " << p.position;
        expectRestingOn(p, kPlatformTop);
    }
}

TEST_F(ShippedArena, ShotsFromEverySpawnMeetTheLevel) {
    for (int row = 0; row < kSpawnRowCount; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const Player p = spawnedAt(row);
        const vec3 hit = p.shoot(&arena);
        ASSERT_GE(hit.x, 0.0f);  // the arena is closed: every ray ends on a cube
        EXPECT_TRUE(arena.collides(hit + p.direction * 0.5f)) << hit;
        EXPECT_FALSE(arena.collides(hit - p.direction * 0.5f)) << hit;
    }
}

}  // namespace
