#include <gtest/gtest.h>

#include <string>

#include "map/LevelCheck.h"
#include "map/MapToolTestSupport.h"
#include "player/Player.h"
#include "player/SpawnCheck.h"
#include "support/Levels.h"
#include "support/Subprocess.h"
#include "world/MapManager.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Spawn 4 stands over column 2, depth 4; its body reaches into column 3.
bool holeUnderSpawn4(int c, int r, int d) {
    return arenaSolid(c, r, d) && !((c == 2 || c == 3) && d == 4 && r <= 2);
}

// Spawn 5's body spans columns 27-28, rows 3-5, depths 3-4.
bool cubeInSpawn5(int c, int r, int d) {
    return arenaSolid(c, r, d) || (c == 27 && r == 4 && d == 3);
}

bool noCeiling(int c, int r, int d) { return arenaSolid(c, r, d) && r != kArenaRows - 1; }

}  // namespace

TEST(SpawnCheck, ShippedArenaEverySpawnLandsOnItsFloor) {
    MapManager map = loadLevel(shippedLevelText());
    std::vector<SpawnResult> spawns = simulateAllSpawns(map);
    ASSERT_EQ(spawns.size(), size_t(kSpawnRowCount));
    for (const SpawnResult& s : spawns) {
        SCOPED_TRACE(s.row);
        ASSERT_EQ(s.outcome, SpawnOutcome::Lands);
        // Feet 7.201 above the floor: the fall, the settling, then one blocked 0.5 step.
        EXPECT_EQ(s.ticks, 11);
        float floor = s.row < 4 ? 576.0f : 192.0f;
        EXPECT_GE(s.feet, floor);
        EXPECT_LT(s.feet, floor + 0.5f);
        EXPECT_EQ(s.end.x, s.start.x);
        EXPECT_EQ(s.end.z, s.start.z);
        EXPECT_EQ(s.cellRow, int(floor) / 64 - 1);
    }
}

TEST(SpawnCheck, Outcomes) {
    MapManager arena = loadLevel(arenaText());
    SpawnResult high = simulateSpawn(arena, 0);
    EXPECT_EQ(high.outcome, SpawnOutcome::Lands);
    EXPECT_GT(high.ticks, 11);  // a fall of 391 units onto the floor at 192
    EXPECT_GE(high.feet, 192.0f);
    EXPECT_LT(high.feet, 192.5f);

    SpawnResult bounded = simulateSpawn(arena, 0, 5);
    EXPECT_EQ(bounded.outcome, SpawnOutcome::StillFalling);
    EXPECT_EQ(bounded.ticks, 5);
    EXPECT_LT(bounded.end.y, bounded.start.y);

    MapManager holed = loadLevel(arenaText(holeUnderSpawn4));
    SpawnResult out = simulateSpawn(holed, 4);
    EXPECT_EQ(out.outcome, SpawnOutcome::FallsOut);
    EXPECT_LT(out.end.y + 75.0f, 0.0f);
    EXPECT_EQ(out.cellColumn, 2);
    EXPECT_EQ(out.cellDepth, 4);
    EXPECT_EQ(simulateSpawn(holed, 5).outcome, SpawnOutcome::Lands);

    MapManager blocked = loadLevel(arenaText(cubeInSpawn5));
    SpawnResult inside = simulateSpawn(blocked, 5);
    EXPECT_EQ(inside.outcome, SpawnOutcome::StartsInside);
    EXPECT_EQ(inside.ticks, 0);
    EXPECT_EQ(inside.cellColumn, 27);
    EXPECT_EQ(inside.cellRow, 4);
    EXPECT_EQ(inside.cellDepth, 3);
}

TEST(SpawnCheck, SkyOverThePlacesToStand) {
    SkyReport closed = checkSky(loadLevel(arenaText()));
    EXPECT_EQ(closed.places, 30 * 30);
    EXPECT_EQ(closed.open, 0);
    ASSERT_EQ(closed.floors.size(), 1u);
    EXPECT_EQ(closed.floors[0].row, 3);

    // Without the ceiling the tops of the 124 wall cells round the edge are places too.
    SkyReport open = checkSky(loadLevel(arenaText(noCeiling)));
    EXPECT_EQ(open.places, 30 * 30 + 124);
    EXPECT_EQ(open.open, open.places);

    // A roof over columns 0-15, and a block of two cells at column 20 whose top is a
    // place to stand while its foot is not.
    auto halfRoof = [](int c, int r, int d) {
        return noCeiling(c, r, d) || (r == kArenaRows - 1 && c < 16) ||
               (c == 20 && d == 20 && (r == 3 || r == 4));
    };
    SkyReport half = checkSky(loadLevel(arenaText(halfRoof)));
    ASSERT_EQ(half.floors.size(), 3u);
    EXPECT_EQ(half.floors[0].row, 3);
    EXPECT_EQ(half.floors[0].places, 30 * 30 - 1);
    EXPECT_EQ(half.floors[0].open, 15 * 30 - 1);
    EXPECT_EQ(half.floors[1].row, 5);
    EXPECT_EQ(half.floors[1].places, 1);
    EXPECT_EQ(half.floors[1].open, 1);
    EXPECT_EQ(half.floors[2].row, kArenaRows - 1);
    EXPECT_EQ(half.floors[2].places, 16 * 2 + 30);  // the wall tops at columns 16-31
    EXPECT_EQ(half.floors[2].open, 16 * 2 + 30);
    EXPECT_EQ(half.places, 30 * 30 + 16 * 2 + 30);
    EXPECT_EQ(half.open, 15 * 30 + 16 * 2 + 30);
}

TEST(MapCheck, ShippedLevelPasses) {
    ToolRun run = runTool("check '" + shippedLevelPath() + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "grid: 32 columns (x), 15 rows (y), 32 depth (z): 15360 cells"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "extents: width 2048, height 960, length 2048")) << run.out;
    EXPECT_TRUE(contains(run.out, "spawn 0: lands after 11 ticks on the floor at y 576")) << run.out;
    EXPECT_TRUE(contains(run.out, "spawn 7: lands after 11 ticks on the floor at y 192")) << run.out;
    EXPECT_TRUE(contains(run.out, "closed above")) << run.out;
    EXPECT_TRUE(contains(run.out, "check passed: every spawn lands")) << run.out;
    EXPECT_FALSE(contains(run.out, "error:")) << run.out;
}

TEST(MapCheck, BrokenLevelsFailWithTheirReason) {
    std::string arena = arenaText();
    // Line 2 (column 0, row 0) loses the blank before its line feed.
    std::string fused = arena;
    fused.erase(fused.find(" \n", fused.find('\n') + 1), 1);

    MapManager refusing;
    const Result<> refused = refusing.init("32 0 32 \n");
    ASSERT_FALSE(refused.ok());
    const std::string refusal = refused.fault->line;
    const std::string huge = "2147483647 2147483647 2147483647 \n";
    const Result<> hugeRefused = MapManager().init(huge);
    ASSERT_FALSE(hugeRefused.ok());
    const std::string hugeRefusal = hugeRefused.fault->line;

    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"hole", arenaText(holeUnderSpawn4),
         {"spawn 4: falls out of the level after", "nothing below column 2, depth 4",
          "check failed: 1 spawn does not land"}},
        {"inside", arenaText(cubeInSpawn5),
         {"spawn 5: starts inside a cube at column 27, row 4, depth 3",
          "check failed: 1 spawn does not land"}},
        {"fused", fused,
         {"error: line 2 ends in a number with no blank before the line feed; it fuses with "
          "line 3 and reads as 01",
          "error: too few numbers: the file holds 30722 of the 30723 the grid needs; 15359 of "
          "15360 cells read, the rest are empty",
          "check failed: ", "1 fused line end"}},
        {"zero", "32 0 32 \n", {refusal}},
        {"huge", huge, {hugeRefusal}},
        {"not a number", "2 1 2 \n1 0 ? 0 \n",
         {"error: line 2, column 5: \"?\" is not a number; reading stops there: 1 of 4 cells "
          "read, the rest are empty",
          "spawn 0: falls out of the level after 54 ticks: the spawn point lies outside the level",
          "grid: 2 columns (x), 1 row (y), 2 depth (z): 4 cells, 1 solid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run = runTool("check '" + writeLevel(c.name, c.text) + "'");
        EXPECT_EQ(run.status, 1) << run.out;
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(contains(run.out, line)) << "missing: " << line << "\n" << run.out;
        }
        EXPECT_FALSE(contains(run.out, "check passed")) << run.out;
    }
}

TEST(MapCheck, WarningsLeaveThePass) {
    ToolRun open = runTool("check '" + writeLevel("open", arenaText(noCeiling)) + "'");
    EXPECT_EQ(open.status, 0) << open.out;
    EXPECT_TRUE(contains(open.out, "open above: 1024 of 1024 places to stand have no cube "
                                   "overhead (floor y 192: 900 of 900, floor y 896: 124 of 124); "
                                   "a shot that meets no cube soaks nobody"))
        << open.out;

    ToolRun extra = runTool("check '" + writeLevel("extra", arenaText() + "1 0 1 0 \n") + "'");
    EXPECT_EQ(extra.status, 0) << extra.out;
    EXPECT_TRUE(contains(extra.out, "warning: 4 numbers left over after the last cell (from line "
                                    "482); the loader ignores them"))
        << extra.out;
}

TEST(MapCheck, UsageAndMissingFile) {
    for (const char* args : {"", "check", "check a b", "inspect x", "render only-one"}) {
        SCOPED_TRACE(args);
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_TRUE(contains(run.out, "usage: cubearena-map check FILE")) << run.out;
    }
    std::string missing = tempPath("no-such-file");
    ToolRun run = runTool("check '" + missing + "'");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(contains(run.out, "Error reading file at: " + missing)) << run.out;
}

TEST(MapTool, HelpAndVersionOnStandardOutputErrorsOnStandardError) {
    const std::string level = writeLevel("convention", arenaText());
    const std::string missing = tempPath("no-such-level");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // a part of standard output ("" for none at all)
        std::string err;  // a part of standard error ("" for none at all)
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: cubearena-map check FILE\n", ""},
        {{"-h"}, 0, "render: a top view", ""},
        {{"check", "--help"}, 0, "usage: cubearena-map check FILE\n", ""},
        {{"--version"}, 0, "cubearena-map " CUBEARENA_VERSION "\n", ""},
        {{"check", level}, 0, "check passed: every spawn lands\n", ""},
        {{}, 2, "", "cubearena-map: no command: check, render or build\n"},
        {{"inspect", "x"}, 2, "",
         "cubearena-map: unknown command \"inspect\": check, render or build\n"},
        {{"check", "a", "b"}, 2, "", "cubearena-map: unexpected argument \"b\"\n"},
        {{"render", level}, 2, "", "cubearena-map: OUT is required\n"},
        {{"build", level}, 2, "", "cubearena-map: OUT is required\n"},
        {{"check", missing}, 1, "",
         "Error reading file at: " + missing + "\ncubearena-map: cannot read " + missing +
             ": No such file or directory\n"},
        {{"render", missing, "x.png"}, 1, "",
         "Error reading file at: " + missing + "\ncubearena-map: cannot read " + missing +
             ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        Subprocess tool;
        tool.separateErrors = true;
        std::vector<std::string> argv{CUBEARENA_MAP_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(tool.spawn(argv));
        EXPECT_EQ(tool.waitStatus(10000), c.status) << tool.output << tool.errors;
        if (c.out.empty()) {
            EXPECT_EQ(tool.output, "");
        }
        if (c.err.empty()) {
            EXPECT_EQ(tool.errors, "");
        }
        EXPECT_NE(tool.output.find(c.out), std::string::npos) << tool.output;
        EXPECT_NE(tool.errors.find(c.err), std::string::npos) << tool.errors;
        if (c.status == 2) {
            EXPECT_NE(tool.errors.find("\nusage: cubearena-map check FILE\n"), std::string::npos)
                << tool.errors;
        }
    }
}
