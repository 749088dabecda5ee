#pragma once

// Levels for tests, written in the level file's own text format.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "world/FileLoader.h"
#include "world/MapManager.h"
#include "world/MapWriter.h"

// solid(column, row, depth) decides each cell. After the header, line 2 + c * rows + r
// holds the cells of column c, row r.
inline std::string levelText(int columns, int rows, int depth,
                             const std::function<bool(int, int, int)>& solid) {
    LevelCells level(columns, rows, depth);
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            for (int d = 0; d < depth; ++d) level.at(c, r, d).cubeType = solid(c, r, d) ? 1 : 0;
        }
    }
    return levelFileText(level);
}

// The level the server ships with.
inline std::string shippedLevelPath() {
    return std::string(CUBEARENA_SOURCE_DIR) + "/Resources/mapdata";
}
// A file the test needs: a fault fails the test that asked for it.
inline std::string readTextFile(const std::string& path) {
    Result<std::string> text = fileStringContents(path);
    EXPECT_TRUE(text.ok()) << text.fault->line << ": " << text.fault->reason;
    return text.value;
}
inline std::string shippedLevelText() { return readTextFile(shippedLevelPath()); }

// Loads the level into `map`; a refusal fails with the loader's line.
inline ::testing::AssertionResult levelLoads(MapManager& map, const std::string& text) {
    const Result<> loaded = map.init(text);
    if (loaded) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << loaded.fault->line;
}

// A level that must load; a refusal fails the test that asked for it.
inline MapManager loadLevel(const std::string& text) {
    MapManager map;
    EXPECT_TRUE(levelLoads(map, text));
    return map;
}

// A closed room as big as the arena (2048 x 1024 x 2048): floor, ceiling and four
// walls, open inside, so every spawn point falls to the same floor (top at y 64).
inline std::string closedRoom() {
    return levelText(32, 16, 32, [](int i, int j, int k) {
        return j == 0 || j == 15 || i == 0 || i == 31 || k == 0 || k == 31;
    });
}

// The same room without its ceiling and with one wall missing: shots along -x
// from inside leave through the gap and meet nothing.
inline std::string openRoom() {
    return levelText(32, 16, 32, [](int i, int j, int k) {
        return j == 0 || i == 31 || k == 0 || k == 31;
    });
}

// A random level: any shape up to 8 cells a side, any density, with or without walls.
inline std::string randomLevel(std::mt19937& random) {
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const int columns = pick(1, 8);
    const int rows = pick(1, 8);
    const int depth = pick(1, 8);
    const double density = std::uniform_real_distribution<double>(0.05, 0.6)(random);
    const bool walled = pick(0, 7) != 0;
    return levelText(columns, rows, depth, [&](int i, int j, int k) {
        const bool wall = i == 0 || j == 0 || k == 0 || i == columns - 1 || j == rows - 1 ||
                          k == depth - 1;
        return (walled && wall) || std::bernoulli_distribution(density)(random);
    });
}

// Random draws over a level, for tests that compare two answers on many inputs.
struct LevelDraws {
    const MapManager& map;
    std::mt19937 random;

    LevelDraws(const MapManager& level, unsigned seed) : map(level), random(seed) {}
    float uniform(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    vec3 inside() {
        return vec3(uniform(0, map.width), uniform(0, map.height), uniform(0, map.length));
    }
    // Each coordinate from 0 to `most`.
    vec3 upTo(float most) { return vec3(uniform(0, most), uniform(0, most), uniform(0, most)); }
};
