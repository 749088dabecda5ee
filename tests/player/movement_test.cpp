// Per-tick movement on a small walled level: jumping, falling, walking and sliding.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "TestLevel.h"
#include "player/Player.h"
#include "world/MapManager.h"

namespace {

// 8 x 5 x 8 cells: a floor (top face at y 64), walls all round, one ceiling cell in the
// top row over column 2, depth 2 (its bottom face at y 256), and one block standing on
// the floor at column 2, depth 5 (x 128 to 192, z 320 to 384).
std::string flatLevel() {
    return levelText(8, 5, 8, [](int i, int j, int k) {
        const bool floor = j == 0;
        const bool wall = i == 0 || i == 7 || k == 0 || k == 7;
        const bool ceiling = i == 2 && j == 4 && k == 2;
        const bool block = i == 2 && j == 1 && k == 5;
        return floor || wall || ceiling || block;
    });
}

// Standing height: the body's bottom 0.25 above the floor.
constexpr float kStandY = 64.0f + 75.0f + 0.25f;
const vec3 kOpenFloor(288.0f, kStandY, 288.0f);
const vec3 kUnderCeiling(160.0f, kStandY, 160.0f);

class FlatLevel : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(levelLoads(map, flatLevel()));
        player.setMapMan(&map);
        placePlayer(player, kOpenFloor, vec3(1, 0, 0));
    }

    // Runs ticks and returns the y step of each.
    std::vector<float> verticalSteps(int ticks) {
        std::vector<float> steps;
        for (int i = 0; i < ticks; ++i) {
            const float before = player.position.y;
            player.update(0.0f);
            steps.push_back(player.position.y - before);
        }
        return steps;
    }

    void hold(std::initializer_list<int> keys) {
        for (int k = 0; k < kKeyCount; ++k) player.setKey(k, false);
        for (int k : keys) player.setKey(k, true);
    }

    MapManager map;
    Player player{'1', "walker", 0.0f};
};

TEST_F(FlatLevel, StandingPlayerStaysPut) {
    for (float step : verticalSteps(10)) EXPECT_EQ(step, 0.0f);
    EXPECT_FALSE(player.airborne);
    EXPECT_EQ(player.verticalSpeed, 0.0f);
}

TEST_F(FlatLevel, JumpProfile) {
    player.setKey(KEY_JUMP, true);
    const std::vector<float> steps = verticalSteps(60);
    std::vector<float> expected;
    for (int i = 23; i >= 1; --i) expected.push_back(0.5f * static_cast<float>(i));
    expected.push_back(0.0f);
    for (int i = 1; i <= 23; ++i) expected.push_back(-0.5f * static_cast<float>(i));
    // Back on the floor: the 12-unit step is blocked and undone, and the player stands.
    while (expected.size() < steps.size()) expected.push_back(0.0f);
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(player.keys[KEY_JUMP]);
    EXPECT_EQ(player.position.y, kStandY);
}

TEST_F(FlatLevel, JumpPressedInMidAirFiresTheTickAfterLanding) {
    player.setKey(KEY_JUMP, true);
    verticalSteps(5);
    player.setKey(KEY_JUMP, true);  // pressed again while rising
    // Up 23, hover 1, down 23: the 48th tick is the blocked landing.
    verticalSteps(43);
    EXPECT_TRUE(player.keys[KEY_JUMP]);
    EXPECT_FALSE(player.airborne);
    EXPECT_EQ(player.position.y, kStandY);
    EXPECT_EQ(verticalSteps(1), std::vector<float>{11.5f});
    EXPECT_FALSE(player.keys[KEY_JUMP]);

    // Pressed and released while airborne, it never fires.
    verticalSteps(3);
    player.setKey(KEY_JUMP, true);
    verticalSteps(2);
    player.setKey(KEY_JUMP, false);
    verticalSteps(100);
    EXPECT_EQ(player.position.y, kStandY);
    for (float step : verticalSteps(5)) EXPECT_EQ(step, 0.0f);
}

TEST_F(FlatLevel, FallStopsShortThenSettlesInSmallerSteps) {
    placePlayer(player, kOpenFloor + vec3(0, 100, 0), vec3(1, 0, 0));
    std::vector<float> steps;
    std::vector<bool> airborne;
    for (int i = 0; i < 25; ++i) {
        const float before = player.position.y;
        player.update(0.0f);
        steps.push_back(player.position.y - before);
        airborne.push_back(player.airborne);
        if (i == 0) player.setKey(KEY_JUMP, true);  // pressed in the air, held all the way down
        if (!player.keys[KEY_JUMP]) break;
    }
    // 0.5 + 1 + ... + 9.5 = 95 leaves the body 5.25 above the floor; the 10-unit step is
    // undone whole, and the first tick that sees airborne false fires the held jump.
    std::vector<float> expected;
    std::vector<bool> expectedAirborne;
    for (int i = 1; i <= 19; ++i) {
        expected.push_back(-0.5f * static_cast<float>(i));
        expectedAirborne.push_back(true);
    }
    expected.push_back(0.0f);
    expectedAirborne.push_back(false);
    expected.push_back(11.5f);
    expectedAirborne.push_back(true);
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(airborne, expectedAirborne);

    // Without a jump: 0.5, 1, 1.5, 2 then blocked, resting less than 0.5 above the floor.
    placePlayer(player, kOpenFloor + vec3(0, 100, 0), vec3(1, 0, 0));
    steps.clear();
    airborne.clear();
    for (int i = 0; i < 30; ++i) {
        const float before = player.position.y;
        player.update(0.0f);
        steps.push_back(player.position.y - before);
        airborne.push_back(player.airborne);
    }
    const std::vector<float> settle(steps.begin() + 19, steps.begin() + 26);
    EXPECT_EQ(settle, (std::vector<float>{0.0f, -0.5f, -1.0f, -1.5f, -2.0f, 0.0f, 0.0f}));
    const std::vector<bool> settleAirborne(airborne.begin() + 19, airborne.begin() + 26);
    EXPECT_EQ(settleAirborne, (std::vector<bool>{false, true, true, true, true, false, false}));
    const float gap = player.body.min.y - 64.0f;
    EXPECT_GE(gap, 0.0f);
    EXPECT_LT(gap, 0.5f);
}

TEST_F(FlatLevel, CeilingHitCountsAsStanding) {
    placePlayer(player, kUnderCeiling, vec3(1, 0, 0));
    player.setKey(KEY_JUMP, true);
    // The body's top starts 41.75 below the ceiling: 11.5 + 11 + 10.5 fit, the 10 does not.
    EXPECT_EQ(verticalSteps(1), std::vector<float>{11.5f});
    player.setKey(KEY_JUMP, true);  // held while rising
    EXPECT_EQ(verticalSteps(3), (std::vector<float>{11.0f, 10.5f, 0.0f}));
    EXPECT_FALSE(player.airborne);
    EXPECT_EQ(player.verticalSpeed, 0.0f);
    EXPECT_TRUE(player.keys[KEY_JUMP]);
    // The held jump fires on the next tick (and meets the ceiling again at once).
    verticalSteps(1);
    EXPECT_FALSE(player.keys[KEY_JUMP]);
}

TEST_F(FlatLevel, WalkingSpeeds) {
    const float diagonal = 6.0f * std::sqrt(2.0f);
    struct Case {
        const char* name;
        std::initializer_list<int> keys;
        vec3 step;  // view along +x, strafe axis -z
    };
    const Case cases[] = {
        {"forward", {KEY_FORWARD}, vec3(6, 0, 0)},
        {"backward", {KEY_BACKWARD}, vec3(-6, 0, 0)},
        {"strafe plus", {KEY_STRAFE_PLUS}, vec3(0, 0, -6)},
        {"strafe minus", {KEY_STRAFE_MINUS}, vec3(0, 0, 6)},
        {"forward and strafe plus", {KEY_FORWARD, KEY_STRAFE_PLUS}, vec3(6, 0, -6)},
        {"both strafe keys", {KEY_STRAFE_MINUS, KEY_STRAFE_PLUS}, vec3(0, 0, 0)},
        {"both strafe keys and forward", {KEY_STRAFE_MINUS, KEY_STRAFE_PLUS, KEY_FORWARD},
         vec3(6, 0, 0)},
        {"all four", {KEY_STRAFE_MINUS, KEY_STRAFE_PLUS, KEY_BACKWARD, KEY_FORWARD},
         vec3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placePlayer(player, kOpenFloor, vec3(1, 0, 0));
        hold(c.keys);
        for (int tick = 0; tick < 3; ++tick) {
            const vec3 before = player.position;
            player.update(0.0f);
            const vec3 step = player.position - before;
            EXPECT_NEAR(step.x, c.step.x, 1e-4);
            EXPECT_EQ(step.y, 0.0f);
            EXPECT_NEAR(step.z, c.step.z, 1e-4);
            EXPECT_NEAR(player.look.x - player.position.x, player.direction.x, 1e-4);
            EXPECT_EQ(player.body.center.x, player.position.x);
        }
    }
    placePlayer(player, kOpenFloor, vec3(1, 0, 0));
    hold({KEY_FORWARD, KEY_STRAFE_PLUS});
    const vec3 before = player.position;
    player.update(0.0f);
    EXPECT_NEAR(horizontalDistance(before, player.position), diagonal, 1e-4);
}

TEST_F(FlatLevel, PitchedViewWalksSlower) {
    const float pi = std::acos(-1.0f);
    // 60 degrees up: looking up neither slows the walk less nor lifts the player.
    player.rotateViewAround(-pi / 3.0f, player.strafeDirection, false);
    ASSERT_NEAR(player.direction.y, std::sqrt(3.0f) / 2.0f, 1e-5);
    hold({KEY_FORWARD});
    const vec3 before = player.position;
    player.update(0.0f);
    EXPECT_NEAR(horizontalDistance(before, player.position), 3.0f, 1e-4);
    EXPECT_EQ(player.position.y, before.y);
}

TEST_F(FlatLevel, NoMomentumAfterRelease) {
    hold({KEY_FORWARD, KEY_STRAFE_MINUS});
    player.update(0.0f);
    hold({});
    vec3 rest = player.position;
    player.update(0.0f);
    EXPECT_EQ(player.position.x, rest.x);
    EXPECT_EQ(player.position.z, rest.z);

    // In the air as well: a running jump stops dead when the keys are let go.
    hold({KEY_FORWARD, KEY_JUMP});
    player.update(0.0f);
    player.update(0.0f);
    ASSERT_TRUE(player.airborne);
    hold({});
    rest = player.position;
    for (int i = 0; i < 10; ++i) {
        player.update(0.0f);
        EXPECT_EQ(player.position.x, rest.x);
        EXPECT_EQ(player.position.z, rest.z);
    }
}

TEST_F(FlatLevel, SlidesAlongAWall) {
    // The wall's face is at x 448; the body's +x face starts 2 units short of it.
    vec3 diagonal(1, 0, 1);
    diagonal.normalize();
    placePlayer(player, vec3(421.0f, kStandY, 288.0f), diagonal);
    hold({KEY_FORWARD});
    for (int tick = 0; tick < 5; ++tick) {
        const vec3 before = player.position;
        player.update(0.0f);
        EXPECT_NEAR(player.position.x, 421.0f, 1e-4);  // undone whole, never at contact
        EXPECT_NEAR(player.position.z - before.z, 6.0f * diagonal.z, 1e-4);
        EXPECT_LT(player.body.max.x, 448.0f);
    }
}

TEST_F(FlatLevel, AtACornerTheXStepGoesFirst) {
    // Heading for the block's corner (192, 320) from +x and -z: either step alone is free,
    // both together are not. x is tried first, so x moves and z is undone.
    vec3 diagonal(-1, 0, 1);
    diagonal.normalize();
    placePlayer(player, vec3(219.0f, kStandY, 293.0f), diagonal);
    hold({KEY_FORWARD});
    player.update(0.0f);
    EXPECT_NEAR(player.position.x, 219.0f + 6.0f * diagonal.x, 1e-4);
    EXPECT_NEAR(player.position.z, 293.0f, 1e-4);
}

TEST_F(FlatLevel, ShotMeetsTheWallOrNothing) {
    const vec3 hit = player.shoot(&map);
    EXPECT_NEAR(hit.x, 448.0f, 1e-3);
    EXPECT_NEAR(hit.y, kStandY, 1e-3);
    EXPECT_NEAR(hit.z, 288.0f, 1e-3);

    placePlayer(player, kOpenFloor, vec3(0, 1, 0));  // straight up through the open roof
    EXPECT_LT(player.shoot(&map).x, 0.0f);
}

TEST_F(FlatLevel, MoveAndStrafeShiftHorizontallyWithoutTheLevel) {
    placePlayer(player, kOpenFloor, vec3(0.6f, 0.8f, 0.0f));
    player.move(1.0f);
    EXPECT_NEAR(player.position.x, kOpenFloor.x + 3.6f, 1e-4);
    EXPECT_EQ(player.position.y, kOpenFloor.y);
    player.strafe(-2.0f);  // strafe axis is -z
    EXPECT_NEAR(player.position.z, kOpenFloor.z + 12.0f, 1e-4);
    EXPECT_EQ(player.body.center.z, player.position.z);
    player.moveAll(vec3(0, 0, 1000), 1.0f);  // through the wall: nothing is tested here
    EXPECT_NEAR(player.position.z, kOpenFloor.z + 1012.0f, 1e-3);
}

// A floor of 3 x 3 cells with the middle one missing, and nothing below it.
TEST(FallingOut, BelowMinusAThousandThePlayerDiesAndComesBackAfterTheRespawnDelay) {
    MapManager map;
    ASSERT_TRUE(levelLoads(map, levelText(3, 2, 3, [](int i, int j, int k) {
                               return j == 0 && !(i == 1 && k == 1);
                           })));
    Player player('1', "faller", 0.0f);
    player.setMapMan(&map);
    player.incPoints();
    placePlayer(player, vec3(96.0f, kStandY, 96.0f), vec3(1, 0, 0));

    float now = 1000.0f;
    int ticks = 0;
    while (player.alive() && ticks < 1000) {
        const float y = player.position.y;
        const auto step = static_cast<float>(static_cast<double>(player.verticalSpeed) - 0.5);
        now += 16.0f;
        ++ticks;
        player.update(now);
        if (player.alive()) {
            ASSERT_GE(player.position.y, -1000.0f) << "tick " << ticks;
        } else {
            EXPECT_LT(y + step, -1000.0f) << "dies on the first step that ends below -1000";
        }
    }
    ASSERT_FALSE(player.alive()) << "still falling after " << ticks << " ticks";
    EXPECT_EQ(player.deathTime, now);
    EXPECT_EQ(player.playerUpdate.points, 1);
    EXPECT_EQ(player.position.x, -1375.2f);  // the death camera
    EXPECT_EQ(player.position.y, 797.701f);

    player.update(now + 3999.0f);
    EXPECT_FALSE(player.alive());
    player.update(now + 4000.0f);
    ASSERT_TRUE(player.alive());
    const float y = player.position.y;
    EXPECT_TRUE(y == 538.201f + 120.0f || y == 154.201f + 120.0f) << y;
}

}  // namespace
