#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include "world/FileLoader.h"
#include "support/Levels.h"
#include "support/TempFiles.h"
#include "world/MapManager.h"
#include "world/MapWriter.h"

namespace {

// The level of the worked example: 2 columns, 1 row, 2 depths; [0][0][0] and [1][0][0] solid.
const char* const kExample = "2 1 2 \n1 0 0 0 \n1 3 0 0 \n";

// A level file as the server reads it: through the file, line feeds dropped.
std::string throughFile(const std::string& name, const std::string& bytes) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    std::string text = readTextFile(path);
    std::remove(path.c_str());
    return text;
}

struct Cell {
    int column, row, depth, type, param;
};

void expectCells(const MapManager& map, std::initializer_list<Cell> cells) {
    for (const Cell& c : cells) {
        const Box b = map.getCube(c.column, c.row, c.depth);
        EXPECT_EQ(b.cubeType, c.type) << c.column << "," << c.row << "," << c.depth;
        EXPECT_EQ(b.cubeParam, c.param) << c.column << "," << c.row << "," << c.depth;
    }
}

void expectShape(const MapManager& map, int columns, int rows, int depth) {
    ASSERT_EQ(map.columns, columns);
    ASSERT_EQ(map.rows, rows);
    ASSERT_EQ(map.depth, depth);
    ASSERT_EQ(map.clearance.size(), static_cast<size_t>(columns) * rows * depth);
}

}  // namespace

TEST(MapLoad, WorkedExample) {
    const MapManager map = loadLevel(throughFile("example", kExample));
    expectShape(map, 2, 1, 2);
    EXPECT_EQ(map.width, 128.0f);
    EXPECT_EQ(map.height, 64.0f);
    EXPECT_EQ(map.length, 128.0f);
    EXPECT_EQ(map.cubeSize, 64.0f);
    expectCells(map, {{0, 0, 0, 1, 0}, {0, 0, 1, 0, 0}, {1, 0, 0, 1, 3}, {1, 0, 1, 0, 0}});
    const Box cell = map.getCube(1, 0, 1);
    EXPECT_EQ(cell.center.x, 96.0f);
    EXPECT_EQ(cell.center.z, 96.0f);
    EXPECT_EQ(cell.min.x, 64.0f);
    EXPECT_EQ(cell.min.y, 0.0f);
    EXPECT_EQ(cell.min.z, 64.0f);
    EXPECT_EQ(cell.max.x, 128.0f);
    EXPECT_EQ(cell.max.y, 64.0f);
    EXPECT_EQ(cell.max.z, 128.0f);
}

TEST(MapWriter, WritesWhatTheLoaderReads) {
    LevelCells example(2, 1, 2);
    example.at(0, 0, 0) = {1, 0};
    example.at(1, 0, 0) = {1, 3};
    EXPECT_EQ(levelFileText(example), kExample);

    // Every line ends in a blank, so the numbers survive the reader's joining of lines.
    LevelCells extremes(1, 2, 1);
    extremes.at(0, 0, 0) = {INT_MIN, INT_MAX};
    extremes.at(0, 1, 0) = {-1, 0};
    const MapManager map = loadLevel(throughFile("extremes", levelFileText(extremes)));
    expectShape(map, 1, 2, 1);
    expectCells(map, {{0, 0, 0, INT_MIN, INT_MAX}, {0, 1, 0, -1, 0}});
}

TEST(MapLoad, HeaderCountsColumnsRowsDepth) {
    const MapManager map = loadLevel("10 3 7");
    expectShape(map, 10, 3, 7);
    EXPECT_EQ(map.width, 640.0f);
    EXPECT_EQ(map.height, 192.0f);
    EXPECT_EQ(map.length, 448.0f);
    // Record (i * rows + j) * depth + k: the last cell is the last record.
    const MapManager order = loadLevel("2 2 2 0 1 0 2 0 3 0 4 0 5 0 6 0 7 0 8");
    expectCells(order, {{0, 0, 0, 0, 1}, {0, 0, 1, 0, 2}, {0, 1, 0, 0, 3}, {1, 0, 0, 0, 5},
                        {1, 1, 1, 0, 8}});
}

TEST(MapLoad, LineEndsWithoutBlanksFuseNumbers) {
    const MapManager fused = loadLevel(throughFile("fused", "2 1 2\n1 0 0 0 \n1 3 0 0 \n"));
    expectShape(fused, 2, 1, 21);
    expectCells(fused, {{0, 0, 0, 0, 0}, {0, 0, 1, 0, 1}, {0, 0, 2, 3, 0}});

    const MapManager crlf = loadLevel(throughFile("crlf", "2 1 2\r\n1 0 0 0\r\n1 3 0 0\r\n"));
    expectShape(crlf, 2, 1, 2);
    expectCells(crlf, {{0, 0, 0, 1, 0}, {0, 0, 1, 0, 0}, {1, 0, 0, 1, 3}, {1, 0, 1, 0, 0}});
}

TEST(MapLoad, ShortOrBadTextLeavesTheRestEmpty) {
    struct Case {
        const char* text;
        std::initializer_list<Cell> cells;
    };
    const Case cases[] = {
        {"2 1 2", {{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}}},
        {"2 1 2 1 5 1", {{0, 0, 0, 1, 5}, {0, 0, 1, 1, 0}, {1, 0, 0, 0, 0}}},
        // A failed read leaves 0, and every later read fails though good numbers follow.
        {"2 1 2 1 x 1 1 1 1", {{0, 0, 0, 1, 0}, {0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}}},
        {"2 1 2 1 0 +4 -2", {{0, 0, 0, 1, 0}, {0, 0, 1, 4, -2}}},
        // Beyond int: the nearest limit, then the failure state.
        {"2 1 2 1 99999999999 1 1", {{0, 0, 0, 1, INT_MAX}, {0, 0, 1, 0, 0}}},
        {"2 1 2 -99999999999999999999999 1 1 1", {{0, 0, 0, INT_MIN, 0}, {0, 0, 1, 0, 0}}},
        // Extra numbers are ignored.
        {"2 1 2 1 0 0 0 1 3 0 0 9 9 9 9",
         {{0, 0, 0, 1, 0}, {0, 0, 1, 0, 0}, {1, 0, 0, 1, 3}, {1, 0, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MapManager map = loadLevel(c.text);
        expectShape(map, 2, 1, 2);
        expectCells(map, c.cells);
    }
}

TEST(MapLoad, AnyNonZeroCubeTypeIsSolid) {
    const MapManager map = loadLevel("1 1 3 -1 0 0 7 2147483647 0");
    EXPECT_FALSE(map.cubeIsNull(0, 0, 0));
    EXPECT_TRUE(map.collides(vec3(32, 32, 32)));
    EXPECT_TRUE(map.cubeIsNull(0, 0, 1));  // empty whatever its parameter
    EXPECT_FALSE(map.collides(vec3(32, 32, 96)));
    EXPECT_FALSE(map.cubeIsNull(0, 0, 2));
}

TEST(MapLoad, RefusesUnplayableGrids) {
    const char* const cases[] = {
        "",     "junk",  "2 1",     "0 1 1",    "1 0 1",
        "1 1 0", "-2 1 1", "2 -1 2", "1 1 x 1 0",
        "4194305 1 1",   // one cell over the limit
        "2048 2048 2",   // over it by a factor of two
        "2147483647 2147483647 2147483647",
        "99999999999 1 1",  // INT_MAX columns, the later counts fail to 0
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        MapManager map;
        const Result<> loaded = map.init(text);
        ASSERT_FALSE(loaded.ok());
        const std::string& error = loaded.fault->line;
        EXPECT_EQ(error.rfind("Error loading map: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(map.columns, 0);
        EXPECT_EQ(map.rows, 0);
        EXPECT_EQ(map.depth, 0);
        EXPECT_TRUE(map.clearance.empty());
    }
}

TEST(MapLoad, AcceptsAGridAtTheLimit) {
    const MapManager map = loadLevel("1 1 " + std::to_string(MapManager::kMaxCells));
    ASSERT_EQ(map.depth, MapManager::kMaxCells);
    EXPECT_EQ(map.length, 268435456.0f);
    const Box last = map.getCube(0, 0, MapManager::kMaxCells - 1);
    EXPECT_EQ(last.min.z, 268435392.0f);
    EXPECT_EQ(last.max.z, 268435456.0f);
    EXPECT_EQ(last.cubeType, 0);
}

// The loader only says what is wrong; the server's entry point prints it and ends.
TEST(MapLoad, ARefusalPrintsNothingAndTheSameMapLoadsAGoodLevelAfterwards) {
    MapManager map;
    ::testing::internal::CaptureStdout();
    const Result<> refused = map.init("3 0 2");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.fault->line.rfind("Error loading map: ", 0), 0u) << refused.fault->line;

    EXPECT_TRUE(levelLoads(map, kExample));
    EXPECT_EQ(map.columns, 2);
}
