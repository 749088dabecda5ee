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

TEST(ShippedArena, AShotWhoseFineWalkFallsShortStillMeetsTheWall) {
    // Rays whose coarse walk first meets a cube a hair past its face (y 896.0012,
    // x 1984.0037), while the backed-up fine walk's last sample stays a hair before it.
    const struct {
        vec3 start, direction, cell;
    } rays[] = {
        {{1267.13733f, 742.737061f, 728.821106f}, {0.901266575f, 0.34914127f, -0.256551981f},
         {25, 14, 9}},
        {{269.726013f, 824.636658f, 561.880737f}, {0.208209068f, 0.92684859f, 0.312411189f},
         {4, 14, 9}},
        {{615.682251f, 876.921509f, 738.517578f}, {0.95757848f, -0.157377198f, -0.241404161f},
         {31, 10, 6}},
        {{1586.74048f, 513.091492f, 1589.49292f}, {0.663252175f, -0.486878633f, -0.568371177f},
         {31, 3, 19}},
    };
    const MapManager map = loadShippedArena();
    for (const auto& ray : rays) {
        const vec3 cell = map.boxToCheckForLineIntersection(ray.start, ray.direction);
        EXPECT_EQ(cell.x, ray.cell.x) << ray.start;
        EXPECT_EQ(cell.y, ray.cell.y) << ray.start;
        EXPECT_EQ(cell.z, ray.cell.z) << ray.start;
        // The shot ends on that cube's surface, not in open sky.
        const vec3 hit = map.pointOfIntersection(ray.start, ray.direction);
        const vec3 low = ray.cell * 64.0f;
        for (const auto& [h, lo] : {std::pair{hit.x, low.x}, {hit.y, low.y}, {hit.z, low.z}}) {
            EXPECT_GE(h, lo - 0.01f) << ray.start << " -> " << hit;
            EXPECT_LE(h, lo + 64.01f) << ray.start << " -> " << hit;
        }
    }
}
