#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/Levels.h"
#include "world/MapManager.h"

namespace {

// 2 columns, 1 row, 2 depths; [0][0][0] and [1][0][0] solid, the z > 64 half empty.
MapManager example() { return loadLevel("2 1 2 1 0 0 0 1 3 0 0"); }

// A 1 x 1 corridor of `empty` empty cells along z closed by a solid one.
MapManager hall(int empty) {
    std::string text = "1 1 " + std::to_string(empty + 1) + " ";
    for (int k = 0; k < empty; ++k) text += "0 0 ";
    return loadLevel(text + "1 0");
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectVec(vec3 actual, vec3 expected, float tolerance = 0.0f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace

TEST(MapQuery, CoordinatesClampIntoTheGrid) {
    const MapManager map = example();
    const struct {
        float x;
        int column;
    } columns[] = {{-0.5f, 0}, {-100.0f, 0}, {0.0f, 0}, {63.9f, 0}, {64.0f, 1}, {127.9f, 1},
                   {128.0f, 1}, {1000000.0f, 1}, {3.0e9f, 1}, {-3.0e9f, 0}, {kNaN, 0},
                   {std::numeric_limits<float>::infinity(), 1},
                   {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : columns) EXPECT_EQ(map.getColumn(c.x), c.column) << c.x;
    EXPECT_EQ(map.getRow(70.0f), 0);
    EXPECT_EQ(map.getDepth(64.0f), 1);
    EXPECT_EQ(map.getDepth(63.99f), 0);
    expectVec(map.cubeIndices(vec3(100, 10, 70)), vec3(1, 0, 1));
    expectVec(map.cubeIndices(vec3(-5, 500, 9999)), vec3(0, 0, 1));
}

TEST(MapQuery, CubeIsNullAndOutOfBounds) {
    const MapManager map = example();
    EXPECT_TRUE(map.cubeIsNull(0, 0, 1));
    EXPECT_TRUE(map.cubeIsNull(1, 0, 1));
    EXPECT_FALSE(map.cubeIsNull(0, 0, 0));
    // Outside the grid counts as not null.
    for (const auto& [c, r, d] : {std::tuple{-1, 0, 0}, {2, 0, 0}, {0, 1, 1}, {0, -1, 1},
                                  {0, 0, 2}, {1, 0, -1}}) {
        EXPECT_FALSE(map.cubeIsNull(c, r, d)) << c << "," << r << "," << d;
    }

    const struct {
        vec3 p;
        bool out;
    } points[] = {{{128, 64, 128}, false}, {{0, 0, 0}, false},       {{130, 10, 10}, true},
                  {{10, -0.5f, 10}, true}, {{10, 64.01f, 10}, true}, {{10, 10, -1}, true},
                  {{kNaN, kNaN, kNaN}, false}};
    for (const auto& c : points) EXPECT_EQ(map.outOfBounds(c.p), c.out) << c.p;
}

TEST(MapQuery, BoxCollisions) {
    const MapManager map = example();
    const struct {
        vec3 min, max;
        bool collides;
    } boxes[] = {
        {{10, 10, 70}, {50, 50, 120}, false},  // inside the empty cell [0][0][1]
        {{10, 10, 60}, {50, 50, 100}, true},   // reaches into [0][0][0]
        {{10, 10, 64}, {50, 50, 100}, false},  // min on the solid cell's far face
        {{10, 10, 63.99f}, {50, 50, 100}, true},
        {{-40, 10, 10}, {10, 50, 50}, true},    // partly outside, overlapping a border cube
        {{-60, 10, 10}, {-10, 50, 50}, false},  // wholly outside: outside is not solid
        {{10, 10, 200}, {50, 50, 260}, false},
    };
    for (const auto& c : boxes) {
        Box box;
        box.min = c.min;
        box.max = c.max;
        box.center = (c.min + c.max) / 2.0f;
        EXPECT_EQ(map.collides(box), c.collides) << c.min << " .. " << c.max;
    }
}

TEST(MapQuery, BoxesTouchingAFace) {
    // Column 0 empty, column 1 solid: a box whose max lies on the solid cube's near face
    // is tested against it and touches.
    const MapManager side = loadLevel("2 1 1 0 0 1 0");
    EXPECT_TRUE(side.collides(Box(vec3(39, 32, 32), vec3(50, 50, 50))));    // max.x = 64
    EXPECT_FALSE(side.collides(Box(vec3(38.9f, 32, 32), vec3(50, 50, 50))));
    // Row 0 solid, row 1 empty: a body standing exactly on the top face is free, a hair
    // lower it is not.
    const MapManager floor = loadLevel("1 2 1 1 0 0 0");
    EXPECT_FALSE(floor.collides(Box(vec3(32, 64 + 25, 32), vec3(50, 50, 50))));  // min.y = 64
    EXPECT_TRUE(floor.collides(Box(vec3(32, 63.5f + 25, 32), vec3(50, 50, 50))));
}

TEST(MapQuery, PointCollisions) {
    const MapManager map = example();
    EXPECT_TRUE(map.collides(vec3(32, 32, 32)));
    EXPECT_TRUE(map.collides(vec3(64, 32, 32)));  // on the boundary: the solid cell [1][0][0]
    EXPECT_TRUE(map.collides(vec3(0, 0, 0)));     // on the level's face
    EXPECT_FALSE(map.collides(vec3(32, 32, 96)));
    EXPECT_FALSE(map.collides(vec3(-10, 32, 32)));
    EXPECT_FALSE(map.collides(vec3(32, 32, -0.01f)));
    EXPECT_FALSE(map.collides(vec3(kNaN, 32, 32)));
}

TEST(MapQuery, Rays) {
    const MapManager map = example();
    // Hits at z = 63, the fine walk finds the same cell, the segment enters at z = 64.
    EXPECT_EQ(map.boxToCheckForLineIntersection(vec3(32, 32, 96), vec3(0, 0, -1)).z, 0.0f);
    expectVec(map.pointOfIntersection(vec3(32, 32, 96), vec3(0, 0, -1)), vec3(32, 32, 64), 1e-3f);
    // Along the empty half and out of the level: a miss.
    expectVec(map.pointOfIntersection(vec3(32, 32, 96), vec3(1, 0, 0)), vec3(-1, -1, -1));
    expectVec(map.pointOfIntersection(vec3(32, 32, 96), vec3(kNaN, 0, 0)), vec3(-1, -1, -1));
    // A zero step tests the start alone.
    expectVec(map.boxToCheckForLineIntersection(vec3(96, 32, 32), vec3(0, 0, 0)), vec3(1, 0, 0));
    expectVec(map.boxToCheckForLineIntersection(vec3(96, 32, 96), vec3(0, 0, 0)),
              vec3(-1, -1, -1));

    // A far hit goes through the back-up of 64 steps: empty, empty, empty, solid.
    const MapManager corridor = loadLevel("1 1 4 0 0 0 0 0 0 1 0");
    expectVec(corridor.boxToCheckForLineIntersection(vec3(32, 32, 10.5f), vec3(0, 0, 1)),
              vec3(0, 0, 3));
    expectVec(corridor.pointOfIntersection(vec3(32, 32, 10.5f), vec3(0, 0, 1)),
              vec3(32, 32, 192), 1e-3f);
    // After an empty coarse walk the fine walk still tests samples 5000 to 5064.
    expectVec(hall(80).boxToCheckForLineIntersection(vec3(32, 32, 100), vec3(0, 0, 1)),
              vec3(0, 0, 80));  // the wall at z 5120 is sample 5020
    expectVec(hall(81).pointOfIntersection(vec3(32, 32, 100), vec3(0, 0, 1)),
              vec3(-1, -1, -1));  // z 5184 is beyond sample 5064
}

TEST(MapQuery, NearWallNeverReturnsTheCubeBehindTheShooter) {
    // Solid cells [0][0][0] and [1][0][1] meet at an edge; the shooter stands in the empty
    // [1][0][0] near that edge and fires diagonally at [1][0][1], 6 samples ahead. Backing
    // up the whole 64 steps would sample (25, 32, 19), inside the cube behind the shooter,
    // and the shot would end at the shooter's own position.
    const MapManager map = loadLevel("2 1 2 1 0 0 0 0 0 1 0");
    vec3 direction(1, 0, 1);
    direction.normalize();
    const vec3 start(66, 32, 60);
    expectVec(map.boxToCheckForLineIntersection(start, direction), vec3(1, 0, 1));
    expectVec(map.pointOfIntersection(start, direction), vec3(70, 32, 64), 1e-3f);
    // Straight at the cube behind, it is the one in front and is hit.
    expectVec(map.pointOfIntersection(start, direction * -1.0f), vec3(64, 32, 58), 1e-3f);
}
