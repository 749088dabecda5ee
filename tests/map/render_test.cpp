#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "map/LevelRender.h"
#include "map/MapToolTestSupport.h"
#include "player/Player.h"
#include "world/MapManager.h"

namespace {

// The arena with holes through the floor at columns 10-11, depths 20-21 and under
// spawn 4 (columns 2-3, depth 4), and a pillar at column 20, depth 10 whose top is at y 384.
bool renderArena(int c, int r, int d) {
    bool hole = ((c == 10 || c == 11) && (d == 20 || d == 21) && r <= 2) ||
                ((c == 2 || c == 3) && d == 4 && r <= 2);
    bool pillar = c == 20 && d == 10 && r <= 5;
    return (arenaSolid(c, r, d) && !hole) || pillar;
}

const char* const kLevelName = "render-arena";

MapManager loadArena() {
    MapManager map;
    std::string error;
    EXPECT_TRUE(map.tryInit(arenaText(renderArena), error)) << error;
    return map;
}

struct Rendered {
    Layout layout;
    DecodedPng png;
};

// Renders through the program and reads the picture back with libpng.
Rendered renderThroughTool(const std::string& extraArgs, RenderOptions options) {
    std::string level = writeLevel(kLevelName, arenaText(renderArena));
    std::string out = tempPath("render.png");
    std::remove(out.c_str());
    ToolRun run = runTool("render '" + level + "' '" + out + "' " + extraArgs);
    EXPECT_EQ(run.status, 0) << run.out;
    MapManager map = loadArena();
    std::string name = tempPath(kLevelName);
    options.title = name.substr(name.find_last_of('/') + 1);
    return {layoutFor(map, options), readPng(out)};
}

Rgb cellCentre(const Rendered& r, int u, int v) {
    int cell = r.layout.cell;
    return r.png.at(r.layout.left + u * cell + cell / 2, r.layout.top + v * cell + cell / 2);
}

}  // namespace

TEST(ColumnFloor, WhatAPlayerFindsFromAbove) {
    struct Case {
        const char* name;
        const char* solid;  // rows from the bottom, '#' solid
        ColumnKind kind;
        int floorRow;
    };
    const Case cases[] = {
        {"floor and ceiling", "##....#", ColumnKind::Floor, 2},
        {"open sky", "###....", ColumnKind::Floor, 3},
        {"a bridge over a floor", "#...#..", ColumnKind::Floor, 5},
        {"solid throughout", "#######", ColumnKind::Wall, 0},
        {"only a ceiling", "......#", ColumnKind::Hole, 0},
        {"nothing", ".......", ColumnKind::Hole, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapManager map;
        std::string error;
        std::string text = levelText(1, 7, 1, [&c](int, int r, int) { return c.solid[r] == '#'; });
        ASSERT_TRUE(map.tryInit(text, error)) << error;
        ColumnFloor f = columnFloor(map, 0, 0);
        EXPECT_EQ(f.kind, c.kind);
        if (c.kind == ColumnKind::Floor) {
            EXPECT_EQ(f.floorRow, c.floorRow);
        }
    }
}

TEST(Render, TopViewDecodesWithTheColoursOfItsCells) {
    Rendered r = renderThroughTool("", RenderOptions{});
    ASSERT_GT(r.png.width, 0) << r.png.error;
    EXPECT_EQ(r.png.width, r.layout.width);
    EXPECT_EQ(r.png.height, r.layout.height);
    EXPECT_EQ(r.layout.across, kArenaColumns);
    EXPECT_EQ(r.layout.down, kArenaDepth);

    MapManager map = loadArena();
    FloorRange range = floorRange(map);
    EXPECT_EQ(range.lowest, 3);
    EXPECT_EQ(range.highest, 6);
    Rgb floor = floorColour(3, range);
    Rgb pillar = floorColour(6, range);
    EXPECT_NE(floor, pillar);
    for (Rgb plain : {kWallColour, kHoleColour, kSpawnColour, kBackground}) {
        EXPECT_NE(floor, plain);
        EXPECT_NE(pillar, plain);
    }
    EXPECT_EQ(cellCentre(r, 8, 12), floor);
    EXPECT_EQ(cellCentre(r, 20, 10), pillar);
    EXPECT_EQ(cellCentre(r, 0, 10), kWallColour);
    EXPECT_EQ(cellCentre(r, 10, 20), kHoleColour);

    // Every spawn marker is a disc with its look arrow, white where a player lands.
    for (int row = 0; row < kSpawnRowCount; ++row) {
        SCOPED_TRACE(row);
        Player p('1', "test", 0.0f);
        p.spawnAt(row);
        float x = 0.0f;
        float y = 0.0f;
        worldToPixel(r.layout, p.getPosition(), x, y);
        EXPECT_EQ(r.png.at(int(x), int(y)), row == 4 ? kBadSpawnColour : kSpawnColour);
        vec3 d = p.getDirection();
        float length = std::hypot(d.x, d.z);
        float along = float(r.layout.cell) * 0.9f;
        int ax = int(x + d.x / length * along);
        int ay = int(y + d.z / length * along);
        EXPECT_EQ(r.png.at(ax, ay), kLookColour);
    }
}

TEST(Render, SectionAndSideView) {
    RenderOptions section;
    section.view = View::AlongZ;
    section.slice = 16;
    Rendered s = renderThroughTool("--side z --slice 16", section);
    ASSERT_GT(s.png.width, 0) << s.png.error;
    EXPECT_EQ(s.png.width, s.layout.width);
    EXPECT_EQ(s.png.height, s.layout.height);
    EXPECT_EQ(s.layout.across, kArenaColumns);
    EXPECT_EQ(s.layout.down, kArenaRows);
    // Rows count from the bottom of the picture.
    EXPECT_EQ(cellCentre(s, 8, kArenaRows - 1 - 1), kSolidColour);
    EXPECT_EQ(cellCentre(s, 8, kArenaRows - 1 - 6), kSkyColour);
    EXPECT_EQ(cellCentre(s, 0, kArenaRows - 1 - 6), kSolidColour);

    RenderOptions side;
    side.view = View::AlongX;
    Rendered x = renderThroughTool("--side x --cell 10", [&] {
        side.cellPixels = 10;
        return side;
    }());
    ASSERT_GT(x.png.width, 0) << x.png.error;
    EXPECT_EQ(x.png.width, x.layout.width);
    EXPECT_EQ(x.png.height, x.layout.height);
    EXPECT_EQ(x.layout.cell, 10);
    EXPECT_EQ(x.layout.across, kArenaDepth);
    // Solid along the whole line of sight in the floor rows.
    EXPECT_EQ(cellCentre(x, 5, kArenaRows - 1), cellCentre(x, 5, kArenaRows - 2));
    EXPECT_NE(cellCentre(x, 5, kArenaRows - 1), cellCentre(x, 5, kArenaRows - 1 - 6));
}

TEST(Render, RefusesWhatItCannotDraw) {
    std::string level = writeLevel(kLevelName, arenaText(renderArena));
    std::string out = tempPath("refused.png");
    for (const char* args : {"--side y", "--slice 3", "--side x --slice 32", "--cell 0",
                             "--cell", "--side"}) {
        SCOPED_TRACE(args);
        ToolRun run = runTool("render '" + level + "' '" + out + "' " + args);
        EXPECT_EQ(run.status, 2) << run.out;
    }

    MapManager refusing;
    std::string refusal;
    ASSERT_FALSE(refusing.tryInit("0 1 1 \n", refusal));
    ToolRun refused = runTool("render '" + writeLevel("zero", "0 1 1 \n") + "' '" + out + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(refusal), std::string::npos) << refused.out;

    ToolRun unwritable =
        runTool("render '" + level + "' '" + tempPath("no-such-dir/x.png") + "'");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.out.find("cannot write"), std::string::npos) << unwritable.out;
}
