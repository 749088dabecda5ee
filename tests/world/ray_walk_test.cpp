#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/Levels.h"
#include "world/MapManager.h"

// The shot ray's walk skips the samples it proves empty; the walk that tests every
// sample is the reference, and the two must agree to the bit on every ray.

namespace {

// A million rays in the optimised build; the sanitizers run the same mix, a sixteenth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRayScale = 1;
#else
constexpr int kRayScale = 16;
#endif

std::string hex(vec3 v) {
    char text[96];
    std::snprintf(text, sizeof(text), "(%a, %a, %a)", static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    return text;
}

bool sameBits(vec3 a, vec3 b) { return std::memcmp(&a, &b, sizeof(vec3)) == 0; }

// The point is the same segment test of the cell either way, so the cells decide; the
// points are compared now and then to keep the two wired alike.
struct RayCheck {
    const MapManager& map;
    int rays = 0;
    int mismatches = 0;

    void operator()(vec3 start, vec3 step) {
        const vec3 cell = map.boxToCheckForLineIntersection(start, step);
        const vec3 referenceCell = map.referenceBoxToCheckForLineIntersection(start, step);
        bool same = sameBits(cell, referenceCell);
        if (++rays % 64 == 0) {
            same = same && sameBits(map.pointOfIntersection(start, step),
                                    map.referencePointOfIntersection(start, step));
        }
        if (same || ++mismatches > 5) return;
        ADD_FAILURE() << "start " << hex(start) << " step " << hex(step) << ": cell "
                      << hex(cell) << ", reference cell " << hex(referenceCell);
    }
};

// Rays of every kind a level can meet, `count` of them from one seed.
void compareRays(const MapManager& map, int count, unsigned seed) {
    LevelDraws draws(map, seed);
    const float extent[3] = {map.width, map.height, map.length};
    const int counts[3] = {map.columns, map.rows, map.depth};
    const auto unit = [&] {
        vec3 d;
        do d = vec3(draws.uniform(-1, 1), draws.uniform(-1, 1), draws.uniform(-1, 1));
        while (d.length() < 0.05f);
        d.normalize();
        return d;
    };
    // A cell boundary; the level's own faces now and then (rays along them mostly miss,
    // and a miss walks all 5065 samples).
    const auto boundary = [&](int axis) {
        const int count = counts[axis];
        const int cell =
            count > 1 && draws.pick(16) != 0 ? 1 + draws.pick(count - 1) : count * draws.pick(2);
        return 64.0f * cell;
    };
    const auto lattice = [&] {
        return vec3(64.0f * draws.pick(counts[0] + 1), 64.0f * draws.pick(counts[1] + 1),
                    64.0f * draws.pick(counts[2] + 1));
    };
    // Offsets from a face that a walk must not round its way across.
    const float nudges[] = {0.0f, 1e-4f, -1e-4f, 0.01f, -0.01f, 0.5f, -0.5f};
    // Components along a face's normal that keep a ray close to the face for long.
    const float grazes[] = {0.0f, 1e-7f, -1e-7f, 1e-5f, -1e-5f, 1e-3f, -1e-3f, 0.02f, -0.02f};

    RayCheck check{map};
    for (int n = 0; n < count; ++n) {
        vec3 start = draws.inside();
        vec3 step = unit();
        float* s = &start.x;
        float* d = &step.x;
        switch (n % 8) {
            case 0:  // anywhere in the level, as a shot
            case 1:
                break;
            case 2: {  // a step of any length, not only a shot's unit
                step = step * draws.uniform(0.05f, 40.0f);
                break;
            }
            case 3: {  // grazing a face: on or next to a cell boundary, nearly parallel
                const int axis = draws.pick(3);
                s[axis] = boundary(axis) + nudges[draws.pick(7)];
                d[axis] = grazes[draws.pick(9)];
                break;
            }
            case 4: {  // through a corner or edge of the grid's cells
                vec3 toward = lattice() - start;
                toward.normalize();
                step = toward;
                break;
            }
            case 5: {  // from a corner, along an axis or a diagonal
                start = lattice();
                for (int a = 0; a < 3; ++a) d[a] = static_cast<float>(draws.pick(3) - 1);
                if (draws.pick(2) == 0) step.normalize();
                break;
            }
            case 6: {  // along a cell's edge: two coordinates on boundaries, one axis open
                const int axis = draws.pick(3);
                for (int a = 0; a < 3; ++a) {
                    if (a == axis) continue;
                    s[a] = boundary(a) + nudges[draws.pick(7)];
                    d[a] = grazes[draws.pick(9)];
                }
                break;
            }
            default: {  // from just outside the level, mostly into it
                const int axis = draws.pick(3);
                s[axis] = draws.pick(2) == 0 ? -draws.uniform(0.0f, 100.0f)
                                             : extent[axis] + draws.uniform(0, 100);
                if (draws.pick(16) != 0) {
                    step = draws.inside() - start;
                    step.normalize();
                }
                break;
            }
        }
        check(start, step);
    }
    EXPECT_EQ(check.mismatches, 0) << "of " << count << " rays";
}

}  // namespace

TEST(RayWalk, SkippingMatchesEverySampleInTheShippedArena) {
    compareRays(loadLevel(shippedLevelText()), 12500 * kRayScale, 1);
}

TEST(RayWalk, SkippingMatchesEverySampleInRandomLevels) {
    std::mt19937 random(2);
    for (int level = 0; level < 3 * kRayScale; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        compareRays(loadLevel(randomLevel(random)), 16500, 100 + static_cast<unsigned>(level));
    }
}

TEST(RayWalk, AFewWallsInAVastEmptyLevel) {
    // Long skips: clearances up to the cap of 255 cells, and walls met after thousands
    // of samples, near the end of the coarse walk and in the fine walk beyond it.
    const std::string text = levelText(300, 3, 12, [](int i, int j, int k) {
        return (i == 299 && k < 6) || (i == 81 && j == 1 && k == 2) || (i == 79 && k == 9);
    });
    compareRays(loadLevel(text), 1000 * kRayScale, 3);
}

TEST(RayWalk, AnEditedLevelIsWalkedAsEdited) {
    // A corridor along z: the first shot flies to the far wall; a wall put in its way
    // afterwards stops the next one, and both walks agree.
    MapManager map = loadLevel(levelText(1, 1, 40, [](int, int, int k) { return k == 39; }));
    const vec3 start(32, 32, 10);
    const vec3 along(0, 0, 1);
    EXPECT_NEAR(map.pointOfIntersection(start, along).z, 64.0f * 39, 0.01f);
    map.setCubeType(0, 0, 20, 1);
    EXPECT_NEAR(map.pointOfIntersection(start, along).z, 64.0f * 20, 0.01f);
    EXPECT_TRUE(sameBits(map.pointOfIntersection(start, along),
                         map.referencePointOfIntersection(start, along)));
    map.setCubeType(0, 0, 20, 0);
    EXPECT_NEAR(map.pointOfIntersection(start, along).z, 64.0f * 39, 0.01f);
}
