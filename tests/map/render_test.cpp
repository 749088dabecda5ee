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

// The arena's ceiling over columns 0-15 only: the rest stands under open sky.
bool halfRoof(int c, int r, int d) { return arenaSolid(c, r, d) && (r != kArenaRows - 1 || c < 16); }

const char* const kLevelName = "render-arena";

MapManager loadArena(bool (*solid)(int, int, int) = renderArena) {
    MapManager map;
    std::string error;
    EXPECT_TRUE(levelLoads(map, arenaText(solid)));
    return map;
}

struct Rendered {
    Layout layout;
    DecodedPng png;
    ToolRun run;
};

// Renders through the program and reads the picture back.
Rendered renderThroughTool(const std::string& extraArgs, RenderOptions options,
                           bool (*solid)(int, int, int) = renderArena) {
    std::string level = writeLevel(kLevelName, arenaText(solid));
    std::string out = tempPath("render.png");
    std::remove(out.c_str());
    ToolRun run = runTool("render '" + level + "' '" + out + "' " + extraArgs);
    MapManager map = loadArena(solid);
    std::string name = tempPath(kLevelName);
    options.title = name.substr(name.find_last_of('/') + 1);
    return {layoutFor(map, checkLoadedLevel(map), options), readPng(out), run};
}

Rgb cellCentre(const Rendered& r, int u, int v) {
    int cell = r.layout.cell;
    return r.png.at(r.layout.left + u * cell + cell / 2, r.layout.top + v * cell + cell / 2);
}

// Pixels of a cell unlike `colour`, leaving out its first row and column where the grid
// lines run.
int pixelsUnlike(const Rendered& r, int u, int v, Rgb colour) {
    int cell = r.layout.cell;
    int n = 0;
    for (int y = 1; y < cell; ++y) {
        for (int x = 1; x < cell; ++x) {
            n += r.png.at(r.layout.left + u * cell + x, r.layout.top + v * cell + y) != colour;
        }
    }
    return n;
}

// The text of every <text> element of an SVG group, in order.
std::vector<std::string> svgTexts(const std::string& svg, const std::string& group) {
    std::vector<std::string> texts;
    size_t begin = svg.find("<g id=\"" + group + "\">");
    if (begin == std::string::npos) {
        return texts;
    }
    std::string body = svg.substr(begin, svg.find("</g>", begin) - begin);
    for (size_t at = body.find("<text "); at != std::string::npos; at = body.find("<text ", at + 1)) {
        size_t open = body.find('>', at) + 1;
        texts.push_back(body.substr(open, body.find("</text>", open) - open));
    }
    return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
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
        ASSERT_TRUE(levelLoads(map, text));
        ColumnFloor f = columnFloor(map, 0, 0);
        EXPECT_EQ(f.kind, c.kind);
        if (c.kind == ColumnKind::Floor) {
            EXPECT_EQ(f.floorRow, c.floorRow);
        }
    }
}

TEST(Render, TopViewDecodesWithTheColoursOfItsCells) {
    Rendered r = renderThroughTool("", RenderOptions{});
    // The hole under spawn 4 fails the check: render says so as check does, and still draws.
    EXPECT_EQ(r.run.status, 1) << r.run.out;
    EXPECT_NE(r.run.err.find("spawn 4: falls out of the level after"), std::string::npos)
        << r.run.err;
    EXPECT_NE(r.run.err.find("check failed: 1 spawn does not land"), std::string::npos)
        << r.run.err;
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
    // A closed level: no cell is hatched, and the light grid runs between the cells.
    EXPECT_EQ(pixelsUnlike(r, 8, 12, floor), 0);
    Rgb gridLine = r.png.at(r.layout.left + 8 * r.layout.cell, r.layout.top + 12 * r.layout.cell + 5);
    EXPECT_NE(gridLine, floor);
    EXPECT_LT(std::abs(int(gridLine.b) - int(floor.b)), 64) << gridLine;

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

TEST(Render, OpenSkyIsHatched) {
    Rendered r = renderThroughTool("", RenderOptions{}, halfRoof);
    EXPECT_EQ(r.run.status, 0) << r.run.out;  // open sky warns and passes, as in check
    EXPECT_NE(r.run.err.find("open above: 512 of 962 places to stand"), std::string::npos)
        << r.run.err;
    ASSERT_GT(r.png.width, 0) << r.png.error;
    Rgb floor = floorColour(3, floorRange(loadArena(halfRoof)));
    int cellPixels = (r.layout.cell - 1) * (r.layout.cell - 1);
    struct Case {
        int column;
        int depth;
        bool open;
    };
    for (Case c : {Case{8, 12, false}, Case{15, 20, false}, Case{16, 20, true}, Case{25, 5, true}}) {
        SCOPED_TRACE(c.column);
        int unlike = pixelsUnlike(r, c.column, c.depth, floor);
        if (c.open) {
            // Hatching darkens a good share of the cell, and the floor still shows between.
            EXPECT_GT(unlike, cellPixels / 5);
            EXPECT_LT(unlike, cellPixels * 4 / 5);
        } else {
            EXPECT_EQ(unlike, 0);
        }
    }
}

TEST(Render, SectionAndSideView) {
    RenderOptions section;
    section.view = View::AlongZ;
    section.slice = 16;
    Rendered s = renderThroughTool("--side z --slice 16", section);
    EXPECT_EQ(s.run.status, 1) << s.run.out;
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
    side.cellPixels = 10;
    Rendered x = renderThroughTool("--side x --cell 10", side);
    ASSERT_GT(x.png.width, 0) << x.png.error;
    EXPECT_EQ(x.png.width, x.layout.width);
    EXPECT_EQ(x.png.height, x.layout.height);
    EXPECT_EQ(x.layout.cell, 10);
    EXPECT_EQ(x.layout.across, kArenaDepth);
    // Solid along the whole line of sight in the floor rows.
    EXPECT_EQ(cellCentre(x, 5, kArenaRows - 1), cellCentre(x, 5, kArenaRows - 2));
    EXPECT_NE(cellCentre(x, 5, kArenaRows - 1), cellCentre(x, 5, kArenaRows - 1 - 6));

    // The open half of the roof: its sky is hatched from the floor up in the section.
    section.slice = 20;
    Rendered open = renderThroughTool("--side z --slice 20", section, halfRoof);
    ASSERT_GT(open.png.width, 0) << open.png.error;
    EXPECT_EQ(pixelsUnlike(open, 8, kArenaRows - 1 - 6, kSkyColour), 0);
    EXPECT_GT(pixelsUnlike(open, 24, kArenaRows - 1 - 6, kSkyColour), 0);
    EXPECT_GT(pixelsUnlike(open, 24, kArenaRows - 1 - 3, kSkyColour), 0);
}

TEST(Render, SvgKeepsItsTextAndLegend) {
    std::string level = writeLevel(kLevelName, arenaText(halfRoof));
    // The format comes from the option when the name does not say.
    std::string out = tempPath("render.picture");
    ToolRun run = runTool("render '" + level + "' '" + out + "' --format svg");
    EXPECT_EQ(run.status, 0) << run.out;
    std::string svg = fileBytes(out);
    ASSERT_EQ(svg.rfind("<?xml", 0), 0u) << svg.substr(0, 200);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    std::vector<std::string> title = svgTexts(svg, "title");
    ASSERT_EQ(title.size(), 2u);
    EXPECT_NE(title[0].find(kLevelName), std::string::npos) << title[0];
    EXPECT_NE(title[0].find("32 × 15 × 32 cells"), std::string::npos) << title[0];
    std::vector<std::string> legend = svgTexts(svg, "legend");
    for (const char* entry : {"Floor y", "192", "Wall: solid column", "Hole: no floor",
                              "Open sky: no cube overhead", "Spawn row, looking", "Does not land"}) {
        EXPECT_TRUE(contains(legend, entry)) << entry;
    }
    EXPECT_FALSE(contains(legend, "Outside the level"));
    std::vector<std::string> spawns = svgTexts(svg, "spawns");
    EXPECT_EQ(spawns.size(), size_t(kSpawnRowCount));
    // One hatched cell for each open column, the wall tops included: 15 x 30 + 16 x 2 + 30.
    size_t begin = svg.find("<g id=\"open-sky\">");
    std::string sky = svg.substr(begin, svg.find("</g>", begin) - begin);
    size_t hatched = 0;
    for (size_t at = sky.find("url(#hatch"); at != std::string::npos; at = sky.find("url(#hatch", at + 1)) {
        ++hatched;
    }
    EXPECT_EQ(hatched, size_t(15 * 30 + 16 * 2 + 30));
}

TEST(Render, SpawnsOutsideTheLevelAreListedNotDrawn) {
    // Eight cells a side with a floor: only spawn 4 (column 2, depth 4) stands inside.
    std::string level = writeLevel("small", levelText(8, 6, 8, [](int, int r, int) { return r == 0; }));
    std::string out = tempPath("small.svg");
    ToolRun run = runTool("render '" + level + "' '" + out + "'");
    EXPECT_EQ(run.status, 1) << run.out;
    std::string svg = fileBytes(out);
    std::vector<std::string> legend = svgTexts(svg, "legend");
    ASSERT_TRUE(contains(legend, "Outside the level"));
    EXPECT_TRUE(contains(legend, "0: x 1011, y 658, z 133")) << svg;
    EXPECT_TRUE(contains(legend, "7: x 252, y 274, z 1809")) << svg;
    EXPECT_EQ(svgTexts(svg, "spawns"), std::vector<std::string>{"4"});
}

TEST(Render, TextGrowsWithTheCellsAndLabelsKeepApart) {
    MapManager map = loadArena();
    CheckReport report = checkLoadedLevel(map);
    double lastSize = 0.0;
    for (int cell : {1, 4, 8, 20, 40, 64}) {
        SCOPED_TRACE(cell);
        RenderOptions options;
        options.cellPixels = cell;
        Sketch sketch = renderLevel(map, report, options);
        std::vector<Shape> labels;
        bool inAxes = false;
        for (const Shape& s : sketch.shapes) {
            inAxes = s.kind == Shape::Kind::Group ? s.text == "axes"
                     : s.kind == Shape::Kind::GroupEnd ? false
                                                       : inAxes;
            if (inAxes && s.kind == Shape::Kind::Text && s.anchor == Anchor::Middle) {
                labels.push_back(s);
            }
        }
        ASSERT_GE(labels.size(), 1u);
        EXPECT_GE(labels[0].size, lastSize);
        lastSize = labels[0].size;
        // Neighbouring column labels leave a gap between them.
        for (size_t i = 1; i < labels.size(); ++i) {
            double room = labels[i].x - labels[i - 1].x;
            double needed = (textWidth(labels[i].text, labels[i].size) +
                             textWidth(labels[i - 1].text, labels[i - 1].size)) / 2.0;
            EXPECT_GT(room, needed + 2.0) << labels[i].text;
        }
    }
    RenderOptions small;
    small.cellPixels = 8;
    RenderOptions large;
    large.cellPixels = 40;
    EXPECT_GT(layoutFor(map, report, large).fontSize, layoutFor(map, report, small).fontSize * 2.0);
}

TEST(Render, OverlappingSpawnsShareALabel) {
    // Along x the shipped arena's spawns 1 and 3 stand at one depth and height.
    MapManager map = loadLevel(shippedLevelText());
    RenderOptions options;
    options.view = View::AlongX;
    CheckReport report = checkLoadedLevel(map);
    Sketch sketch = renderLevel(map, report, options);
    std::vector<std::string> spawns = svgTexts(svgText(sketch), "spawns");
    EXPECT_TRUE(contains(spawns, "1, 3")) << ::testing::PrintToString(spawns);
    options.view = View::Top;
    EXPECT_EQ(svgTexts(svgText(renderLevel(map, report, options)), "spawns").size(),
              size_t(kSpawnRowCount));
}

TEST(Render, FaultsAreNamedOnStandardError) {
    std::string level = writeLevel(kLevelName, arenaText(renderArena));
    std::string out = tempPath("refused.png");
    struct Case {
        std::string args;
        const char* fault;
    };
    const Case cases[] = {
        {"--side y", "--side takes x or z, not \"y\""},
        {"--side", "--side needs a value"},
        {"--slice 3", "--slice cuts a side view"},
        {"--side x --slice -1", "--slice takes a cell index from 0, not \"-1\""},
        {"--side x --slice 32", "--slice 32 lies outside the level: columns run from 0 to 31"},
        {"--side z --slice 40", "--slice 40 lies outside the level: depths run from 0 to 31"},
        {"--cell 0", "--cell takes pixels per cell from 1 to 64, not \"0\""},
        {"--cell 65", "--cell takes pixels per cell from 1 to 64, not \"65\""},
        {"--cell ten", "--cell takes pixels per cell from 1 to 64, not \"ten\""},
        {"--cell", "--cell needs a value"},
        {"--format gif", "--format takes png or svg, not \"gif\""},
        {"--colour red", "unknown option \"--colour\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = runTool("render '" + level + "' '" + out + "' " + c.args);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_EQ(run.err.rfind(std::string("cubearena-map: ") + c.fault, 0), 0u) << run.err;
        EXPECT_EQ(run.out, run.err);  // nothing on standard output
    }
    ToolRun unnamed = runTool("render '" + level + "' '" + tempPath("picture") + "'");
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_NE(unnamed.err.find("name it .png or .svg, or give --format"), std::string::npos)
        << unnamed.err;

    MapManager refusing;
    const Result<> refusedLevel = refusing.init("0 1 1 \n");
    ASSERT_FALSE(refusedLevel.ok());
    const std::string refusal = refusedLevel.fault->line;
    ToolRun refused = runTool("render '" + writeLevel("zero", "0 1 1 \n") + "' '" + out + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(refusal), std::string::npos) << refused.out;

    for (const char* name : {"no-such-dir/x.png", "no-such-dir/x.svg"}) {
        ToolRun unwritable = runTool("render '" + level + "' '" + tempPath(name) + "'");
        EXPECT_EQ(unwritable.status, 1);
        EXPECT_NE(unwritable.err.find("cannot write " + tempPath(name) + ": No such file or directory"),
                  std::string::npos)
            << unwritable.out;
    }
}
