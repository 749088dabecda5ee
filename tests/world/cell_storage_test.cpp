#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "math/Collisions.h"
#include "support/Levels.h"
#include "world/MapManager.h"
#include "world/MapWriter.h"

// The level keeps each cell as a small index into the level's kinds (or, for a level of
// very many kinds, as its two plain numbers) and works the cells' boxes out when asked.
// These compare it with the grid of boxes the loader used to keep for every cell.

namespace {

using BoxGrid = std::vector<std::vector<std::vector<Box>>>;

// The grid as the loader once built it: a Box for every cell, the numbers read in turn.
BoxGrid boxGrid(const std::string& text) {
    std::istringstream in(text);
    int columns = 0;
    int rows = 0;
    int depth = 0;
    in >> columns >> rows >> depth;
    BoxGrid cubes(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        cubes[i].resize(static_cast<size_t>(rows));
        for (int j = 0; j < rows; ++j) {
            for (int k = 0; k < depth; ++k) {
                const vec3 centre(static_cast<float>(64 * i + 32), static_cast<float>(64 * j + 32),
                                  static_cast<float>(64 * k + 32));
                Box cell(centre, 64.0f);
                in >> cell.cubeType >> cell.cubeParam;
                cubes[i][j].push_back(cell);
            }
        }
    }
    return cubes;
}

bool sameBits(vec3 a, vec3 b) { return std::memcmp(&a, &b, sizeof(vec3)) == 0; }

bool sameCell(const Box& a, const Box& b) {
    return sameBits(a.center, b.center) && sameBits(a.min, b.min) && sameBits(a.max, b.max) &&
           std::memcmp(a.activeFaces, b.activeFaces, sizeof(a.activeFaces)) == 0 &&
           a.cubeType == b.cubeType && a.cubeParam == b.cubeParam;
}

// Every cell's box, and the answers to point and box queries at random, as the grid of
// boxes gives them.
void expectSameAsBoxGrid(const MapManager& map, const BoxGrid& cubes, unsigned seed) {
    ASSERT_EQ(cubes.size(), static_cast<size_t>(map.columns));
    int mismatches = 0;
    for (int i = 0; i < map.columns; ++i) {
        ASSERT_EQ(cubes[i].size(), static_cast<size_t>(map.rows));
        for (int j = 0; j < map.rows; ++j) {
            ASSERT_EQ(cubes[i][j].size(), static_cast<size_t>(map.depth));
            for (int k = 0; k < map.depth; ++k) {
                const Box& old = cubes[i][j][k];
                if (sameCell(map.getCube(i, j, k), old) &&
                    map.cubeIsNull(i, j, k) == (old.cubeType == 0)) {
                    continue;
                }
                ADD_FAILURE() << "cell " << i << " " << j << " " << k << ": type "
                              << map.getCube(i, j, k).cubeType << " param "
                              << map.getCube(i, j, k).cubeParam << ", was " << old.cubeType
                              << " " << old.cubeParam;
                if (++mismatches > 5) return;
            }
        }
    }
    LevelDraws draws(map, seed);
    for (int n = 0; n < 2000; ++n) {
        const vec3 p = draws.inside();
        const Box& cell = cubes[map.getColumn(p.x)][map.getRow(p.y)][map.getDepth(p.z)];
        ASSERT_EQ(map.collides(p), cell.cubeType != 0 && intersects(cell, p)) << p;

        const Box body(p, draws.upTo(200));
        bool hit = false;
        for (int i = map.getColumn(body.min.x); i <= map.getColumn(body.max.x); ++i) {
            for (int j = map.getRow(body.min.y); j <= map.getRow(body.max.y); ++j) {
                for (int k = map.getDepth(body.min.z); k <= map.getDepth(body.max.z); ++k) {
                    const Box& c = cubes[i][j][k];
                    hit = hit || (c.cubeType != 0 && intersects(body, c));
                }
            }
        }
        ASSERT_EQ(map.collides(body), hit) << body.min << " .. " << body.max;
        ASSERT_EQ(map.referenceCollides(body), hit) << body.min << " .. " << body.max;
    }
}

// A level whose cells take their two numbers from `kinds` at random.
std::string levelOfKinds(std::mt19937& random, int columns, int rows, int depth,
                         const std::vector<LevelCells::Cell>& kinds) {
    LevelCells level(columns, rows, depth);
    std::uniform_int_distribution<size_t> pick(0, kinds.size() - 1);
    for (LevelCells::Cell& cell : level.cells) cell = kinds[pick(random)];
    return levelFileText(level);
}

// A level whose cell n holds type `firstType` + n: as many kinds as cells.
std::string levelOfDistinctKinds(int columns, int rows, int depth, int firstType) {
    LevelCells level(columns, rows, depth);
    for (size_t n = 0; n < level.cells.size(); ++n) {
        level.cells[n].cubeType = firstType + static_cast<int>(n);
        level.cells[n].cubeParam = -static_cast<int>(n % 7);
    }
    return levelFileText(level);
}

}  // namespace

TEST(CellStorage, CellsAndQueriesAreTheBoxGridsOnLevelsOfEveryKind) {
    std::mt19937 random(24);
    const std::vector<LevelCells::Cell> few = {{0, 0}, {1, 0}, {0, 5}, {-1, 2}, {7, -3}};
    const std::vector<LevelCells::Cell> odd = {
        {0, 0}, {0, 0}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, {1, 1}, {0, -1}, {2, 0}};
    std::vector<LevelCells::Cell> many;  // more than a byte's worth
    for (int n = 0; n < 1000; ++n) many.push_back({n % 3 == 0 ? 0 : n, n * 31});
    const struct {
        const char* name;
        std::string text;
    } levels[] = {
        {"shipped", shippedLevelText()},
        {"random", randomLevel(random)},
        {"few kinds", levelOfKinds(random, 7, 5, 9, few)},
        {"extreme numbers", levelOfKinds(random, 4, 6, 5, odd)},
        {"a thousand kinds", levelOfKinds(random, 20, 10, 20, many)},
        // 65535 kinds and the empty one: every kind the 16-bit indices name.
        {"every index", levelOfDistinctKinds(15, 17, 257, 1)},
        // One kind more, and the cells after it are kept plainly.
        {"too many kinds", levelOfDistinctKinds(16, 16, 257, 0)},
        {"cut short in a cell", "2 2 2 1 0 3 4 0 0 5"},
        {"a bad character", "2 2 2 1 0 3 4 7 x 5 5"},
        {"a number too large", "1 2 2 1 9 99999999999 4 1 1"},
        {"a number too small", "1 1 3 1 1 1 -99999999999 1 1"},
        {"header only", "3 4 5"},
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        expectSameAsBoxGrid(loadLevel(level.text), boxGrid(level.text), 5);
    }
}

TEST(CellStorage, EditedCellsAreTheEditedBoxGrids) {
    std::mt19937 random(8);
    const std::string texts[] = {
        randomLevel(random),
        levelOfDistinctKinds(15, 17, 257, 1),  // full: a new kind moves every cell over
        levelOfDistinctKinds(16, 16, 257, 0),  // kept plainly from the start
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, text.find('\n')));
        MapManager map = loadLevel(text);
        BoxGrid cubes = boxGrid(text);
        LevelDraws draws(map, 3);
        for (int edit = 0; edit < 4; ++edit) {
            const int c = draws.pick(map.columns);
            const int r = draws.pick(map.rows);
            const int d = draws.pick(map.depth);
            const int type = edit == 0 ? -5 : edit == 1 ? 0 : 100000 + edit;
            map.setCubeType(c, r, d, type);
            cubes[c][r][d].cubeType = type;
        }
        expectSameAsBoxGrid(map, cubes, 9);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {

// The address space this process has mapped, in bytes.
rlim_t mappedBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) << 10;
    }
    return 0;
}

// In the child: exits 0 when the level loads (all solid when the text lists its cells,
// all empty when it is a header) with the address space grown by at most 64 MiB.
[[noreturn]] void loadWithin64MiBMore(const std::string& text) {
    const rlim_t limit = mappedBytes() + (rlim_t{64} << 20);
    const rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_AS, &bound) != 0) std::_Exit(3);
    MapManager map;
    const bool loaded = map.init(text).ok();
    std::_Exit(loaded && map.collides(vec3(32, 32, 32)) == (text.size() > 20) ? 0 : 2);
}

}  // namespace

TEST(CellStorageDeathTest, TheLargestGridsLoadInAFewBytesACell) {
    // A grid at the limit loads in a child whose address space may grow by 64 MiB: the
    // cells take a few bytes each (a box and nested vectors per cell took over 250 MB).
    LevelCells full(128, 128, 256);
    for (LevelCells::Cell& cell : full.cells) cell.cubeType = 1;
    const std::string texts[] = {"4194304 1 1", "2048 2048 1", "1 2048 2048",
                                 levelFileText(full)};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, text.find('\n')));
        EXPECT_EXIT(loadWithin64MiBMore(text), ::testing::ExitedWithCode(0), "");
    }
}

#endif
