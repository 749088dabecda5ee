#include <gtest/gtest.h>

#include <string>

#include "map/LevelLayout.h"
#include "map/MapToolTestSupport.h"
#include "world/MapWriter.h"

namespace {

struct Probe {
    int column;
    int row;
    int depth;
    int cubeType;
    int cubeParam = 0;
};

struct LayoutCase {
    const char* name;
    std::string layout;
    std::vector<Probe> probes;
};

// Three columns, four rows, two depths unless a case says otherwise.
const std::vector<LayoutCase> kLayouts = {
    {"heights fill from the floor", "size 3 4 2\nheights\n012\n4.#\n",
     {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}, {2, 1, 0, 1}, {2, 2, 0, 0},
      {0, 3, 1, 1}, {1, 0, 1, 0}, {1, 3, 1, 0}, {2, 0, 1, 1}, {2, 3, 1, 1}}},
    {"the legend decides what digits fill", "size 3 4 2\nlegend # 5 9\nlegend w -1\nheights\n1w.\n...\n",
     {{0, 0, 0, 5, 9}, {0, 1, 0, 0}, {1, 0, 0, -1}, {1, 3, 0, -1}, {2, 0, 0, 0}}},
    {"heights with a filler of their own", "size 3 4 2\nlegend s 2 3\nheights s\n222\n222\n",
     {{0, 0, 0, 2, 3}, {2, 1, 1, 2, 3}, {1, 2, 0, 0}}},
    {"a row grid replaces its row", "size 3 4 2\nheights\n333\n333\nrow 1\n#.#\n...\n",
     {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 0}, {0, 1, 1, 0}, {0, 2, 1, 1}}},
    {"a row of one character", "size 3 4 2\nrow 3 #\nrow 0 #\n",
     {{0, 3, 0, 1}, {2, 3, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 0}, {1, 2, 0, 0}}},
    {"comments, blank lines, CR LF and trailing blanks",
     "; a level\r\n\r\nsize 3 4 2 ; counts\r\nheights  \r\n1.1   ; the first line\r\n\r\n; between\r\n111\r\n",
     {{0, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 1, 1}}},
    {"legend after use", "size 3 4 2\nrow 0\nabc\nabc\nlegend a 7\nlegend b 8 1\nlegend c 0 4\n",
     {{0, 0, 0, 7}, {1, 0, 1, 8, 1}, {2, 0, 0, 0, 4}}},
};

struct ErrorCase {
    const char* name;
    std::string layout;
    int line;
    int column;
    const char* message;
};

const std::vector<ErrorCase> kErrors = {
    {"empty", "", 0, 0, "no size line"},
    {"keyword before size", "heights\n", 1, 0, "the layout starts with its size"},
    {"size twice", "size 1 1 1\nsize 1 1 1\n", 2, 0, "the size is given twice"},
    {"size not three counts", "size 3 4\n", 1, 0, "size wants three counts of at least 1"},
    {"size zero", "size 3 0 2\n", 1, 0, "size wants three counts of at least 1"},
    {"size too big", "size 256 256 65\n", 1, 0, "a level holds at most 4194304 cells"},
    {"unknown keyword", "size 3 4 2\nwalls\n", 2, 0, "\"walls\" is not a keyword"},
    {"legend digit", "size 3 4 2\nlegend 5 1\n", 2, 0, "\"5\" cannot stand for a cell"},
    {"legend two characters", "size 3 4 2\nlegend ab 1\n", 2, 0, "\"ab\" cannot stand for a cell"},
    {"legend without type", "size 3 4 2\nlegend a\n", 2, 0, "legend wants a character"},
    {"legend type not a number", "size 3 4 2\nlegend a x\n", 2, 0, "TYPE and PARAM are whole numbers"},
    {"legend type beyond int", "size 3 4 2\nlegend a 2147483648\n", 2, 0, "fit an int"},
    {"heights twice", "size 3 1 1\nheights\n111\nheights\n111\n", 4, 0,
     "the heights are given twice (first at line 2)"},
    {"short grid line", "size 3 4 2\nheights\n11\n", 3, 0, "3 wanted, 2 found"},
    {"grid cut short by a keyword", "size 3 4 2\nheights\n111\nrow 1 #\n", 4, 0,
     "(the grid of line 2 has 1 of its 2 lines)"},
    {"grid cut short by the end", "size 3 4 2\nheights\n111\n", 0, 0,
     "the grid of line 2 stops at the end after 1 of its 2 lines"},
    {"height above the level", "size 3 4 2\nheights\n151\n111\n", 3, 2,
     "height 5 is above the level's 4 rows"},
    {"character not in the legend", "size 3 4 2\nheights\n11x\n111\n", 3, 3, "'x' is not in the legend"},
    {"digit in a row grid", "size 3 4 2\nrow 0\n#1#\n###\n", 3, 2, "'1' is not in the legend"},
    {"row outside the level", "size 3 4 2\nrow 4 #\n", 2, 0, "row wants a row from 0 to 3"},
    {"row twice", "size 3 4 2\nrow 1 #\nrow 1 .\n", 3, 0, "row 1 is given twice (first at line 2)"},
    {"row fill not in the legend", "size 3 4 2\nrow 1 q\n", 2, 0, "'q' is not in the legend"},
};

}  // namespace

TEST(Layout, CellsAsDrawn) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        LevelCells level;
        LayoutError error;
        ASSERT_TRUE(parseLayout(c.layout, level, error)) << error.line << ": " << error.message;
        EXPECT_EQ(level.columns, 3);
        EXPECT_EQ(level.rows, 4);
        EXPECT_EQ(level.depth, 2);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << p.column << " " << p.row << " " << p.depth);
            EXPECT_EQ(level.at(p.column, p.row, p.depth).cubeType, p.cubeType);
            EXPECT_EQ(level.at(p.column, p.row, p.depth).cubeParam, p.cubeParam);
        }
    }
}

TEST(Layout, FaultsNameTheirLine) {
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.name);
        LevelCells level;
        LayoutError error;
        ASSERT_FALSE(parseLayout(c.layout, level, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

TEST(Build, TheShippedArenaFromItsLayout) {
    std::string out = tempPath("arena");
    ToolRun run = runTool("build '" + std::string(CUBEARENA_SOURCE_DIR) +
                          "/tools/map/arena.layout' '" + out + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("check passed: every spawn lands"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;
    std::string built = fileBytes(out);
    std::string shipped = fileBytes(shippedLevelPath());
    ASSERT_FALSE(shipped.empty());
    EXPECT_TRUE(built == shipped) << "the layout no longer draws Resources/mapdata";
}

TEST(Build, WritesTheWorkedExampleAndChecksIt) {
    std::string layout = writeLevel("example.layout",
                                    "size 2 1 2\nlegend p 1 3\nrow 0\n#p\n..\n");
    std::string out = tempPath("example");
    ToolRun run = runTool("build '" + layout + "' '" + out + "'");
    // Written, then the check fails it: every spawn point lies outside so small a level.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(fileBytes(out), "2 1 2 \n1 0 0 0 \n1 3 0 0 \n");
    EXPECT_NE(run.out.find("wrote " + out + " from " + layout), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("check failed: 8 spawns do not land"), std::string::npos) << run.out;

    // A closed room as big as the arena: a floor three cells thick and a ceiling.
    std::string drawing = "size 32 15 32\nheights\n";
    for (int d = 0; d < 32; ++d) {
        drawing += std::string(32, '3') + "\n";
    }
    std::string room = writeLevel("room.layout", drawing + "row 14 #\n");
    ToolRun passes = runTool("build '" + room + "' '" + out + "'");
    EXPECT_EQ(passes.status, 0) << passes.out;
    EXPECT_NE(passes.out.find("closed above"), std::string::npos) << passes.out;
}

TEST(Build, FaultsGoToStandardError) {
    std::string out = tempPath("never");
    std::remove(out.c_str());
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    std::string bad = writeLevel("bad.layout", "size 3 4 2\nheights\n11x\n111\n");
    std::string good = writeLevel("good.layout", "size 3 4 2\nrow 0 #\n");
    const Case cases[] = {
        {"build '" + bad + "' '" + out + "'", 1, bad + ":3:3: 'x' is not in the legend\n"},
        {"build '" + tempPath("missing.layout") + "' '" + out + "'", 1,
         "cannot read " + tempPath("missing.layout") + ": No such file or directory\n"},
        {"build '" + good + "' '" + tempPath("no-such-dir/level") + "'", 1,
         "cannot write " + tempPath("no-such-dir/level") + ": No such file or directory\n"},
        {"build '" + good + "'", 2, "cubearena-map: OUT is required\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(run.out, run.err);
    }
    EXPECT_TRUE(fileBytes(out).empty()) << "a layout with a fault wrote a level";
}
