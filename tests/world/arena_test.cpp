#include <gtest/gtest.h>

#include <string>

#include "support/Levels.h"
#include "world/MapManager.h"

namespace {

// The rows of the spawn table, their heights raised by 120 as spawning does.
const vec3 kSpawns[8] = {
    {1010.68f, 658.201f, 133.03f},  {113.387f, 658.201f, 1036.47f},
    {1033.1f, 658.201f, 1919.44f},  {1922.29f, 658.201f, 997.49f},
    {191.587f, 274.201f, 281.457f}, {1771.3f, 274.201f, 251.968f},
    {1789.25f, 274.201f, 1788.33f}, {251.774f, 274.201f, 1809.15f},
};

MapManager loadShippedArena() { return loadLevel(shippedLevelText()); }

}  // namespace

TEST(ShippedArena, IsAClosed32By32Box) {
    const MapManager map = loadShippedArena();
    ASSERT_EQ(map.columns, 32);
    ASSERT_EQ(map.depth, 32);
    ASSERT_GE(map.rows, 12);
    for (int i = 0; i < map.columns; ++i) {
        for (int k = 0; k < map.depth; ++k) {
            EXPECT_FALSE(map.cubeIsNull(i, 0, k)) << "floor " << i << "," << k;
            EXPECT_FALSE(map.cubeIsNull(i, map.rows - 1, k)) << "ceiling " << i << "," << k;
        }
    }
    for (int j = 0; j < map.rows; ++j) {
        for (int n = 0; n < 32; ++n) {
            EXPECT_FALSE(map.cubeIsNull(0, j, n));
            EXPECT_FALSE(map.cubeIsNull(31, j, n));
            EXPECT_FALSE(map.cubeIsNull(n, j, 0));
            EXPECT_FALSE(map.cubeIsNull(n, j, 31));
        }
    }
}

TEST(ShippedArena, EverySpawnStartsFreeAboveSolidFloor) {
    const MapManager map = loadShippedArena();
    for (const vec3& spawn : kSpawns) {
        const Box body(spawn, vec3(50, 150, 50));
        EXPECT_FALSE(map.collides(body)) << "stuck at " << spawn;
        // The first solid cell straight below the feet, under all four corners of the body.
        for (const float dx : {-25.0f, 25.0f}) {
            for (const float dz : {-25.0f, 25.0f}) {
                const vec3 foot(spawn.x + dx, body.min.y, spawn.z + dz);
                const vec3 hit = map.pointOfIntersection(foot, vec3(0, -1, 0));
                ASSERT_GE(hit.x, 0.0f) << "no floor under " << foot;
                // Close below: a spawn lands within a few ticks and on the intended level.
                EXPECT_LT(foot.y - hit.y, 16.0f) << "long fall from " << foot;
                EXPECT_GE(foot.y - hit.y, 0.0f);
            }
        }
    }
}
