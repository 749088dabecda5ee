#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "support/Levels.h"
#include "world/MapManager.h"

// collides(Box) reads solidity from the clearance grid and skips boxes whose cells all
// lie within the clearance of their middle cell; the walk over every overlapped cell is
// the reference, and the two must agree on every box.

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kBoxScale = 1;
#else
constexpr int kBoxScale = 8;
#endif

struct Tally {
    int boxes = 0;
    int hits = 0;
    int mismatches = 0;
};

Box boxBetween(vec3 min, vec3 max) {
    Box box;
    box.min = min;
    box.max = max;
    box.center = (min + max) / 2.0f;
    return box;
}

// Boxes of every kind a level can meet, `count` of them from one seed.
void compareBoxes(const MapManager& map, int count, unsigned seed, Tally& tally) {
    LevelDraws draws(map, seed);
    const float extent[3] = {map.width, map.height, map.length};
    const int counts[3] = {map.columns, map.rows, map.depth};
    // Offsets from a face that decide whether a box touches it.
    const float nudges[] = {0.0f, 1e-4f, -1e-4f, 0.01f, -0.01f, 0.5f, -0.5f};
    const auto boundary = [&](int axis) {
        return 64.0f * static_cast<float>(draws.pick(counts[axis] + 1)) + nudges[draws.pick(7)];
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (int n = 0; n < count; ++n) {
        Box box;
        switch (n % 6) {
            case 0:  // a player's body anywhere in the level
            case 1:
                box = Box(draws.inside(), vec3(50.0f, 150.0f, 50.0f));
                break;
            case 2: {  // any size, from a point to several cells
                const vec3 size = draws.upTo(300);
                box = Box(draws.inside(), size * (draws.pick(8) == 0 ? 8.0f : 1.0f));
                break;
            }
            case 3: {  // faces on or next to cell boundaries
                vec3 min = draws.inside();
                vec3 max = min + draws.upTo(200);
                for (int a = 0; a < 3; ++a) {
                    if (draws.pick(2) == 0) (&min.x)[a] = boundary(a);
                    if (draws.pick(2) == 0) (&max.x)[a] = boundary(a);
                }
                box = boxBetween(min, max);  // now and then inverted
                break;
            }
            case 4: {  // partly or wholly outside the level
                vec3 centre = draws.inside();
                const int axis = draws.pick(3);
                const float beyond = draws.uniform(0, 200);
                (&centre.x)[axis] = draws.pick(2) == 0 ? -beyond : extent[axis] + beyond;
                box = Box(centre, draws.upTo(300));
                break;
            }
            default: {  // odd coordinates: not-a-number, infinite, covering the level
                vec3 min = draws.inside();
                vec3 max = min + draws.upTo(100);
                const float odd[] = {nan, std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(), -1e30f, 1e30f};
                (&(draws.pick(2) == 0 ? min : max).x)[draws.pick(3)] = odd[draws.pick(5)];
                box = boxBetween(min, max);
                break;
            }
        }
        const bool fast = map.collides(box);
        const bool reference = map.referenceCollides(box);
        ++tally.boxes;
        tally.hits += reference ? 1 : 0;
        if (fast == reference || ++tally.mismatches > 5) continue;
        ADD_FAILURE() << box.min << " .. " << box.max << ": " << fast << ", reference "
                      << reference;
    }
}

// A few cells made solid and empty again, comparing boxes after each change.
void compareWhileEditing(MapManager& map, unsigned seed, Tally& tally) {
    LevelDraws draws(map, seed);
    for (int edit = 0; edit < 6; ++edit) {
        const int c = draws.pick(map.columns);
        const int r = draws.pick(map.rows);
        const int d = draws.pick(map.depth);
        map.setCubeType(c, r, d, map.cubeIsNull(c, r, d) ? 1 : 0);
        compareBoxes(map, 500 * kBoxScale, seed + 1 + static_cast<unsigned>(edit), tally);
    }
}

}  // namespace

TEST(BoxCollision, CompactGridMatchesEveryCellOnLevels) {
    std::mt19937 random(7);
    const struct {
        const char* name;
        std::string text;
    } levels[] = {
        {"shipped", shippedLevelText()},
        {"random 1", randomLevel(random)},
        {"random 2", randomLevel(random)},
        {"random 3", randomLevel(random)},
        {"random 4", randomLevel(random)},
        {"random 5", randomLevel(random)},
        {"random 6", randomLevel(random)},
        // Clearances far beyond a body's cells, and a wall at the cap of 255 cells.
        {"vast and sparse", levelText(300, 4, 12, [](int i, int j, int k) {
             return (i == 299 && k < 6) || (i == 81 && j == 1 && k == 2) || (j == 0 && i < 3);
         })},
        // Faces beyond 2^24 units, where floats are no longer one unit apart.
        {"long corridor", levelText(2, 1, 300000, [](int i, int, int k) {
             return k % 1000 < 3 || (i == 1 && k > 290000);
         })},
        {"single empty cell", levelText(1, 1, 1, [](int, int, int) { return false; })},
        {"single solid cell", levelText(1, 1, 1, [](int, int, int) { return true; })},
    };
    Tally tally;
    unsigned seed = 10;
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        MapManager map = loadLevel(level.text);
        compareBoxes(map, 4000 * kBoxScale, seed++, tally);
        compareWhileEditing(map, seed++ * 100, tally);
    }
    EXPECT_EQ(tally.mismatches, 0) << "of " << tally.boxes << " boxes";
    // Both answers are common, so the comparison means something.
    EXPECT_GT(tally.hits, tally.boxes / 10);
    EXPECT_LT(tally.hits, tally.boxes - tally.boxes / 10);
}
