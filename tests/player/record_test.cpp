// The player record: naming, spawning, death and respawn, the connection clock, the
// snapshot, keys and the view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "TestLevel.h"
#include "player/Player.h"

namespace {

const vec3 kDeathCameraPosition(-1375.2f, 797.701f, -1280.61f);
const vec3 kDeathCameraLook(-1374.52f, 797.664f, -1279.88f);

void expectVecNear(vec3 actual, vec3 expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(PlayerName, IsCutToElevenCharactersAndZeroPadded) {
    struct Case {
        const char* given;
        const char* stored;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJK"},
        {"ABCDEFGHIJK", "ABCDEFGHIJK"},
        {"Bob", "Bob"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Player p('1', c.given, 0.0f);
        EXPECT_STREQ(p.getName(), c.stored);
        char expected[12] = {};
        std::strcpy(expected, c.stored);
        EXPECT_EQ(std::memcmp(p.playerUpdate.name, expected, sizeof(expected)), 0);
    }
}

TEST(PlayerConstruction, DefaultIsPlayerZeroNamedNoName) {
    Player p;
    EXPECT_EQ(p.getPlayerID(), '0');
    EXPECT_STREQ(p.getName(), "NO_NAME");
    EXPECT_TRUE(p.alive());
    EXPECT_EQ(p.mapMan, nullptr);
    EXPECT_EQ(p.playerUpdate.points, 0);
    const float y = p.getPosition().y;
    EXPECT_TRUE(y == 538.201f + 120.0f || y == 154.201f + 120.0f) << y;
}

TEST(PlayerSpawn, RowFourPose) {
    Player p('1', "a", 0.0f);
    p.spawnAt(4);
    EXPECT_EQ(p.position.x, 191.587f);
    EXPECT_EQ(p.position.y, 154.201f + 120.0f);
    EXPECT_EQ(p.position.z, 281.457f);
    EXPECT_EQ(p.look.y, 154.277f + 120.0f);
    EXPECT_NEAR(p.body.min.y, 199.201f, 1e-3);
    EXPECT_NEAR(p.body.max.y, 349.201f, 1e-3);
    EXPECT_NEAR(p.body.max.x - p.body.min.x, 50.0f, 1e-3);
    EXPECT_NEAR(p.body.max.z - p.body.min.z, 50.0f, 1e-3);
    EXPECT_EQ(p.rotation.w, -0.916444f);
}

TEST(PlayerSpawn, EveryRowGivesAFreshStandingPlayer) {
    Player p('1', "a", 0.0f);
    for (int row = 0; row < kSpawnRowCount; ++row) {
        SCOPED_TRACE(row);
        // Dirty the state a spawn must reset.
        p.setKey(KEY_SHOOT, true);
        p.setKey(KEY_FORWARD, true);
        p.verticalSpeed = -7.0f;
        p.airborne = true;
        p.spawnAt(row);
        EXPECT_TRUE(p.alive());
        EXPECT_FALSE(p.isShooting());
        for (bool key : p.keys) EXPECT_FALSE(key);
        EXPECT_EQ(p.verticalSpeed, 0.0f);
        EXPECT_FALSE(p.airborne);
        EXPECT_EQ(p.walkSpeed, 6.0f);
        EXPECT_EQ(p.strafeSpeed, 6.0f);
        EXPECT_EQ(p.position.y, (row < 4 ? 538.201f : 154.201f) + 120.0f);
        expectVecNear(p.up, vec3(0, 1, 0), 0);
        EXPECT_NEAR(p.direction.length(), 1.0f, 1e-5);
        EXPECT_EQ(p.strafeDirection.y, 0.0f);
        EXPECT_NEAR(p.strafeDirection.dot(p.direction), 0.0f, 1e-5);
        expectVecNear(p.body.center, p.position, 0);
    }
}

TEST(PlayerSpawn, GeneratorIsReproducibleAndCoversEveryRow) {
    SpawnDraws draws(42);
    std::string first;
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        const int row = draws.nextRow();
        ASSERT_GE(row, 0);
        ASSERT_LT(row, kSpawnRowCount);
        first += static_cast<char>('0' + row);
        seen.insert(row);
    }
    EXPECT_EQ(seen.size(), 8u);
    SpawnDraws again(42);
    std::string second;
    for (int i = 0; i < 400; ++i) second += static_cast<char>('0' + again.nextRow());
    EXPECT_EQ(first, second);
    // A player respawns from its own draws: the same seed, the same rows.
    Player a('1', "a", 0.0f, SpawnDraws(42)), b('2', "b", 0.0f, SpawnDraws(42));
    for (int i = 0; i < 20; ++i) {
        a.spawn();
        b.spawn();
        ASSERT_EQ(a.position.x, b.position.x) << i;
    }
}

TEST(PlayerDeath, ParksAtTheDeathCameraAndRespawnsAfterFourSeconds) {
    Player p('2', "victim", 0.0f);
    p.incPoints();
    p.setKey(KEY_SHOOT, true);
    p.setKey(KEY_FORWARD, true);
    p.die(10000.0f);
    EXPECT_FALSE(p.alive());
    EXPECT_FALSE(p.isShooting());
    EXPECT_EQ(p.deathTime, 10000.0f);
    EXPECT_EQ(p.playerUpdate.points, 1);
    expectVecNear(p.position, kDeathCameraPosition, 0);
    expectVecNear(p.body.center, kDeathCameraPosition, 0);

    // No map is set: a dead player's update must not consult it.
    ASSERT_EQ(p.mapMan, nullptr);
    p.update(13999.0f);
    EXPECT_FALSE(p.alive());
    expectVecNear(p.position, kDeathCameraPosition, 0);

    p.update(14000.0f);
    EXPECT_TRUE(p.alive());
    // Exactly at a spawn height: nothing fell or moved in the respawning tick.
    const float y = p.position.y;
    EXPECT_TRUE(y == 538.201f + 120.0f || y == 154.201f + 120.0f) << y;
    EXPECT_EQ(p.verticalSpeed, 0.0f);
    EXPECT_FALSE(p.airborne);
    EXPECT_EQ(p.playerUpdate.points, 1);
}

TEST(PlayerPoints, GoBelowZero) {
    Player p('1', "a", 0.0f);
    p.decPoints();
    p.decPoints();
    EXPECT_EQ(p.getPlayerUpdate().points, -2);
    p.incPoints();
    EXPECT_EQ(p.getPlayerUpdate().points, -1);
}

TEST(PlayerConnection, TimesOutStrictlyAfterFiveSeconds) {
    Player p('1', "a", 1000.0f);
    EXPECT_EQ(p.lastMessageTime, 1000.0f);
    EXPECT_FALSE(p.lostConnection(6000.0f));
    EXPECT_TRUE(p.lostConnection(6001.0f));
    p.connectedMessageReceived(7000.0f);
    EXPECT_FALSE(p.lostConnection(12000.0f));
    EXPECT_TRUE(p.lostConnection(12001.0f));
    // Dead players keep their connection clock.
    p.die(7500.0f);
    EXPECT_EQ(p.lastMessageTime, 7000.0f);
}

TEST(PlayerSnapshot, ReflectsShootingAndDeath) {
    Player p('3', "snap", 0.0f);
    p.spawnAt(1);
    p.incPoints();
    p.setKey(KEY_SHOOT, true);
    PlayerUpdate u = p.getPlayerUpdate();
    EXPECT_EQ(u.shooting, 1);
    EXPECT_EQ(u.id, '3');
    EXPECT_STREQ(u.name, "snap");
    EXPECT_EQ(u.points, 1);
    expectVecNear(u.position, p.position, 0);

    p.die(500.0f);
    u = p.getPlayerUpdate();
    EXPECT_EQ(u.shooting, 0);
    EXPECT_EQ(u.points, 1);
    expectVecNear(u.position, kDeathCameraPosition, 0);
    vec3 cameraDirection = kDeathCameraLook - kDeathCameraPosition;
    cameraDirection.normalize();
    expectVecNear(u.direction, cameraDirection, 1e-6f);
    EXPECT_EQ(u.rotation.x, -0.0758345f);
    EXPECT_EQ(u.rotation.y, 0.904769f);
    EXPECT_EQ(u.rotation.z, -0.164282f);
    EXPECT_EQ(u.rotation.w, -0.385529f);
}

TEST(PlayerConsole, PrintsThePose) {
    Player p('1', "a", 0.0f);
    p.spawnAt(4);
    testing::internal::CaptureStdout();
    p.toConsole();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Player Infomation\n"
              "vec3 pos = 191.587, 274.201, 281.457\n"
              "vec3 look = 192.335, 274.277, 282.116\n"
              "vec3 up = 0, 1, 0\n"
              "quat4 q = quat(0.0364354, -0.398095, -0.0171409, -0.916444)\n");
}

TEST(PlayerKeys, OnlyCodesZeroToFiveCount) {
    Player p('1', "a", 0.0f);
    p.setKey(-1, true);
    p.setKey(6, true);
    for (bool key : p.keys) EXPECT_FALSE(key);
    p.setKey(KEY_SHOOT, true);
    EXPECT_TRUE(p.isShooting());
    p.setKey(KEY_SHOOT, false);
    EXPECT_FALSE(p.isShooting());
}

// A player at the origin looking along +x, so the strafe axis is -z.
Player levelViewPlayer() {
    Player p('1', "a", 0.0f);
    placePlayer(p, vec3(0, 0, 0), vec3(1, 0, 0));
    p.rotation = quat();
    return p;
}

TEST(PlayerView, PositiveMouseCountsTurnDownAndTowardsStrafeMinus) {
    Player p = levelViewPlayer();
    expectVecNear(p.strafeDirection, vec3(0, 0, -1), 1e-6f);
    p.rotateView(0, 90);  // a quarter radian down
    expectVecNear(p.direction, vec3(std::cos(0.25f), -std::sin(0.25f), 0), 1e-5f);
    p = levelViewPlayer();
    p.rotateView(90, 0);  // a quarter radian towards -strafe, i.e. +z
    expectVecNear(p.direction, vec3(std::cos(0.25f), 0, std::sin(0.25f)), 1e-5f);
    expectVecNear(p.look, p.position + p.direction, 0);
}

TEST(PlayerView, VerticalLimitRefusesThePitchButKeepsTheYaw) {
    Player p = levelViewPlayer();
    // 1.5 rad down would leave x = cos(1.5) = 0.07: inside the square.
    p.rotateView(90, 540);
    EXPECT_NEAR(p.direction.y, 0.0f, 1e-6);
    expectVecNear(p.direction, vec3(std::cos(0.25f), 0, std::sin(0.25f)), 1e-5f);
    quat yawOnly;
    yawOnly.fromAxisAngle(vec3(0, 1, 0), -0.25f);
    EXPECT_NEAR(p.rotation.y, yawOnly.y, 1e-6);
    EXPECT_NEAR(p.rotation.w, yawOnly.w, 1e-6);
    EXPECT_NEAR(p.rotation.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.rotation.z, 0.0f, 1e-6);

    // 500 counts (79.6 degrees, x = 0.18) are still allowed.
    p = levelViewPlayer();
    p.rotateView(0, 500);
    EXPECT_NEAR(p.direction.x, std::cos(500.0f / 360.0f), 1e-5);
    EXPECT_LT(p.direction.y, -0.98f);
}

TEST(PlayerView, StrafeAxisIsThatOfTheHeadingBeforeTheYaw) {
    Player p = levelViewPlayer();
    p.rotateView(360, 0);  // one radian of yaw
    expectVecNear(p.strafeDirection, vec3(0, 0, -1), 1e-6f);
    p.rotateView(0, 0);  // the next event recomputes it
    vec3 expected = vec3(0, 1, 0).cross(p.direction);
    expected.normalize();
    expectVecNear(p.strafeDirection, expected, 1e-6f);
}

TEST(PlayerView, RotateViewAroundPostMultiplies) {
    Player p = levelViewPlayer();
    p.rotation = quat(0.0f, 0.0f, std::sin(0.1f), std::cos(0.1f));
    const quat before = p.rotation;
    quat q;
    q.fromAxisAngle(vec3(0, 1, 0), 0.5f);
    p.rotateViewAround(0.5f, vec3(0, 1, 0), true);
    const quat post = before * q;
    EXPECT_FLOAT_EQ(p.rotation.x, post.x);
    EXPECT_FLOAT_EQ(p.rotation.y, post.y);
    EXPECT_FLOAT_EQ(p.rotation.z, post.z);
    EXPECT_FLOAT_EQ(p.rotation.w, post.w);
    // setRotation changes the orientation alone.
    const vec3 direction = p.direction;
    p.setRotation(quat());
    expectVecNear(p.direction, direction, 0);
}

}  // namespace
