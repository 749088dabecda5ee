#include "map/LevelRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "player/Player.h"
#include "player/SpawnCheck.h"
#include "world/MapManager.h"

namespace {

constexpr float kCellEdgeF = static_cast<float>(kCellEdge);
// More floor heights than this and the legend shows an even selection of them.
constexpr size_t kMaxFloorSwatches = 20;

double fontSizeFor(int cell) { return std::clamp(double(cell) * 0.7, 11.0, 28.0); }

bool solid(const MapManager& map, int column, int row, int depth) {
    return map.getCube(column, row, depth).cubeType != 0;
}

CellGrid cellGrid(const Layout& layout) {
    return {layout.left, layout.top, layout.cell, layout.across, layout.down};
}

// Side views: the share of the cells along the line of sight that are solid.
Rgb densityColour(float share) {
    return mix(Rgb{200, 200, 200}, Rgb{44, 44, 44}, share);
}

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", double(value));
    return text;
}

struct LegendEntry {
    enum Kind { Heading, Blank, Swatch, Hatch, Spawn, BadSpawn, Body, Note } kind = Heading;
    Rgb colour;
    std::string label;
};

std::vector<int> floorRowsPresent(const MapManager& map) {
    std::vector<bool> present(size_t(std::max(map.rows, 1)) + 1, false);
    for (int c = 0; c < map.columns; ++c) {
        for (int d = 0; d < map.depth; ++d) {
            ColumnFloor f = columnFloor(map, c, d);
            if (f.kind == ColumnKind::Floor) {
                present[size_t(f.floorRow)] = true;
            }
        }
    }
    std::vector<int> rows;
    for (int r = int(present.size()) - 1; r >= 0; --r) {
        if (present[size_t(r)]) {
            rows.push_back(r);
        }
    }
    if (rows.size() > kMaxFloorSwatches) {
        std::vector<int> picked;
        for (size_t i = 0; i < kMaxFloorSwatches; ++i) {
            picked.push_back(rows[i * (rows.size() - 1) / (kMaxFloorSwatches - 1)]);
        }
        rows = picked;
    }
    return rows;
}

std::vector<LegendEntry> legendFor(const MapManager& map, const RenderOptions& options,
                                   const std::vector<SpawnMark>& spawns) {
    std::vector<LegendEntry> legend;
    if (options.view == View::Top) {
        legend.push_back({LegendEntry::Heading, {}, "Floor y"});
        FloorRange range = floorRange(map);
        for (int row : floorRowsPresent(map)) {
            legend.push_back({LegendEntry::Swatch, floorColour(row, range),
                              std::to_string(row * 64)});
        }
        legend.push_back({LegendEntry::Blank, {}, ""});
        legend.push_back({LegendEntry::Swatch, kWallColour, "Wall: solid column"});
        legend.push_back({LegendEntry::Swatch, kHoleColour, "Hole: no floor"});
    } else if (options.slice >= 0) {
        std::string where = options.view == View::AlongX ? "column " : "depth ";
        legend.push_back({LegendEntry::Heading, {}, "Section at " + where +
                                                        std::to_string(options.slice)});
        legend.push_back({LegendEntry::Swatch, kSolidColour, "Solid"});
        legend.push_back({LegendEntry::Swatch, kSkyColour, "Empty"});
    } else {
        legend.push_back({LegendEntry::Heading, {}, std::string("Solid along ") +
                                                        (options.view == View::AlongX ? "x" : "z")});
        for (int percent : {100, 75, 50, 25}) {
            legend.push_back({LegendEntry::Swatch, densityColour(float(percent) / 100.0f),
                              std::to_string(percent) + "%"});
        }
        legend.push_back({LegendEntry::Swatch, kSkyColour, "Empty"});
    }
    legend.push_back({LegendEntry::Hatch, {}, "Open sky: no cube overhead"});
    legend.push_back({LegendEntry::Blank, {}, ""});
    legend.push_back({LegendEntry::Spawn, {}, "Spawn row, looking"});
    legend.push_back({LegendEntry::BadSpawn, {}, "Does not land"});
    if (options.view != View::Top) {
        legend.push_back({LegendEntry::Body, {}, "Where it lands"});
    }
    bool heading = false;
    for (const SpawnMark& s : spawns) {
        if (!s.outside) {
            continue;
        }
        if (!heading) {
            legend.push_back({LegendEntry::Blank, {}, ""});
            legend.push_back({LegendEntry::Heading, {}, "Outside the level"});
            heading = true;
        }
        legend.push_back({s.lands ? LegendEntry::Spawn : LegendEntry::BadSpawn, {},
                          std::to_string(s.row) + ": x " + number(s.position.x) + ", y " +
                              number(s.position.y) + ", z " + number(s.position.z)});
    }
    return legend;
}

std::string viewLine(const RenderOptions& options) {
    switch (options.view) {
    case View::Top:
        return "Top view: columns (x) across, depth (z) down";
    case View::AlongX:
        return options.slice >= 0 ? "Section along x: depth (z) across, rows (y) up"
                                  : "Side view along x: depth (z) across, rows (y) up";
    case View::AlongZ:
        return options.slice >= 0 ? "Section along z: columns (x) across, rows (y) up"
                                  : "Side view along z: columns (x) across, rows (y) up";
    }
    return "";
}

std::string titleLine(const MapManager& map, const RenderOptions& options) {
    std::string name = options.title.empty() ? std::string("level") : options.title;
    return name + ": " + std::to_string(map.columns) + " × " + std::to_string(map.rows) +
           " × " + std::to_string(map.depth) + " cells of 64";
}

int legendIndent(const Metrics& m, LegendEntry::Kind kind) {
    switch (kind) {
    case LegendEntry::Heading:
    case LegendEntry::Blank:
    case LegendEntry::Note:
        return 0;
    case LegendEntry::Spawn:
    case LegendEntry::BadSpawn:
        return m.swatch * 2 + m.swatch / 2;
    default:
        return m.swatch + m.swatch / 2;
    }
}

int legendWidth(const Metrics& m, const std::vector<LegendEntry>& legend) {
    double width = 0;
    for (const LegendEntry& e : legend) {
        width = std::max(width, legendIndent(m, e.kind) +
                                    textWidth(e.label, m.font, e.kind == LegendEntry::Heading));
    }
    return int(std::ceil(width));
}

// Label every step-th index, the step a power of two wide enough for the labels.
int labelStep(int cell, double labelExtent) {
    int step = 1;
    while (step * cell < labelExtent * 1.4) {
        step *= 2;
    }
    return step;
}

struct LabelBox {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    bool overlaps(const LabelBox& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

double markerRadius(int cell) { return std::max(5.0, double(cell) * 0.45); }

void drawLookArrow(Sketch& sketch, double x, double y, double ux, double uy, double radius) {
    double thickness = std::max(2.0, radius / 3.0);
    double tipX = x + ux * radius * 2.8;
    double tipY = y + uy * radius * 2.8;
    // The head's two strokes, 30 degrees either side of the shaft, pointing back.
    double c = 0.866;
    double s = 0.5;
    double h = radius * 1.1;
    double ax = tipX - (ux * c - uy * s) * h;
    double ay = tipY - (uy * c + ux * s) * h;
    double bx = tipX - (ux * c + uy * s) * h;
    double by = tipY - (uy * c - ux * s) * h;
    for (int pass = 0; pass < 2; ++pass) {
        double t = pass == 0 ? thickness + 2.0 : thickness;
        Rgb colour = pass == 0 ? kInk : kLookColour;
        sketch.line(x, y, tipX, tipY, t, colour);
        sketch.line(tipX, tipY, ax, ay, t, colour);
        sketch.line(tipX, tipY, bx, by, t, colour);
    }
}

void drawMarkerDisc(Sketch& sketch, double x, double y, double radius, bool lands) {
    sketch.disc(x, y, radius, kInk);
    sketch.disc(x, y, radius - 1.5, lands ? kSpawnColour : kBadSpawnColour);
}

// The row numbers sit behind the marker, away from its arrow, or else beside it where
// no other label is.
void drawMarkerLabel(Sketch& sketch, const Metrics& m, double x, double y, double ux, double uy,
                     double radius, const std::string& label, std::vector<LabelBox>& placed) {
    FontMetrics font = fontMetrics(m.label);
    double w = textWidth(label, m.label) + 6.0;
    double h = std::ceil(font.ascent + font.descent) + 4.0;
    double away = radius + std::max(w, h) * 0.5 + 2.0;
    const double candidates[][2] = {{-ux, -uy}, {uy, -ux}, {-uy, ux}, {0, -1},
                                    {0, 1},     {-1, 0},   {1, 0}};
    LabelBox box;
    for (const auto& c : candidates) {
        box = {std::round(x + c[0] * away - w / 2), std::round(y + c[1] * away - h / 2), w, h};
        box.x = std::clamp(box.x, 0.0, std::max(0.0, sketch.width - w));
        box.y = std::clamp(box.y, 0.0, std::max(0.0, sketch.height - h));
        bool clear = std::none_of(placed.begin(), placed.end(),
                                  [&box](const LabelBox& other) { return box.overlaps(other); });
        if (clear) {
            break;
        }
    }
    placed.push_back(box);
    sketch.fillRect(box.x, box.y, w, h, kSpawnColour);
    sketch.frameRect(box.x, box.y, w, h, kInk);
    sketch.text(box.x + w / 2, box.y + 2.0 + font.ascent, label, m.label, kInk, Anchor::Middle);
}

void drawBodyOutline(Sketch& sketch, const Layout& layout, vec3 centre) {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    vec3 half = kBodySize * 0.5f;
    worldToPixel(layout, centre - half, x0, y0);
    worldToPixel(layout, centre + half, x1, y1);
    double w = std::max(3.0, std::round(std::fabs(double(x1) - x0)));
    double h = std::max(3.0, std::round(std::fabs(double(y1) - y0)));
    sketch.frameRect(std::round(std::min(x0, x1)), std::round(std::min(y0, y1)), w, h,
                     kLookColour, 2.0);
}

void drawLegend(Sketch& sketch, const Layout& layout, const Metrics& m,
                const std::vector<LegendEntry>& legend) {
    sketch.beginGroup("legend");
    double x = layout.left + layout.across * layout.cell + 3 * m.pad;
    double y = layout.top;
    FontMetrics font = fontMetrics(m.font);
    double sw = m.swatch;
    for (const LegendEntry& e : legend) {
        double middle = y + sw / 2.0;
        switch (e.kind) {
        case LegendEntry::Heading:
        case LegendEntry::Blank:
        case LegendEntry::Note:
            break;
        case LegendEntry::Swatch:
            sketch.fillRect(x, y, sw, sw, e.colour);
            sketch.frameRect(x, y, sw, sw, kInk);
            break;
        case LegendEntry::Hatch:
            sketch.fillRect(x, y, sw, sw, kBackground);
            sketch.hatch(x, y, sw, sw, kOpenSkyColour, std::max(4.0, sw / 3.0), 1.0);
            sketch.frameRect(x, y, sw, sw, kInk);
            break;
        case LegendEntry::Spawn:
        case LegendEntry::BadSpawn:
            sketch.line(x + sw / 2.0, middle, x + sw * 1.7, middle, 3.0, kLookColour);
            drawMarkerDisc(sketch, x + sw / 2.0, middle, sw / 2.0 - 1.0,
                           e.kind == LegendEntry::Spawn);
            break;
        case LegendEntry::Body:
            sketch.frameRect(x + sw / 3.0, y, sw / 3.0 + 2.0, sw, kLookColour, 2.0);
            break;
        }
        if (!e.label.empty()) {
            sketch.text(x + legendIndent(m, e.kind), middle + (font.ascent - font.descent) / 2.0,
                        e.label, m.font, kInk, Anchor::Start, e.kind == LegendEntry::Heading);
        }
        y += m.line;
    }
    sketch.endGroup();
}

void drawAxes(Sketch& sketch, const Layout& layout, const Metrics& m) {
    sketch.beginGroup("axes");
    FontMetrics font = fontMetrics(m.font);
    int last = std::max(layout.across, layout.down) - 1;
    int across = labelStep(layout.cell, textWidth(std::to_string(last), m.font));
    for (int u = 0; u < layout.across; u += across) {
        double x = layout.left + u * layout.cell + layout.cell / 2.0;
        sketch.text(x, layout.top - font.descent - m.pad / 3.0, std::to_string(u), m.font, kInk,
                    Anchor::Middle);
    }
    int down = labelStep(layout.cell, font.ascent);
    for (int index = 0; index < layout.down; index += down) {
        // Side views count rows from the bottom.
        int v = layout.view == View::Top ? index : layout.down - 1 - index;
        double y = layout.top + v * layout.cell + layout.cell / 2.0;
        sketch.text(layout.left - m.pad / 2.0, y + (font.ascent - font.descent) / 2.0,
                    std::to_string(index), m.font, kInk, Anchor::End);
    }
    sketch.endGroup();
}

void hatchCell(Sketch& sketch, const Layout& layout, int u, int v) {
    sketch.hatch(layout.left + u * layout.cell, layout.top + v * layout.cell, layout.cell,
                 layout.cell, kOpenSkyColour, std::max(4.0, layout.cell / 3.0),
                 std::max(1.0, layout.cell / 14.0));
}

// The library's top view, with the hatching over the places with no roof.
void drawTopView(Sketch& sketch, const MapManager& map, const SkyReport& sky,
                 const Layout& layout) {
    drawTopCells(sketch, map, cellGrid(layout));
    sketch.beginGroup("open-sky");
    for (int v = 0; v < layout.down; ++v) {
        for (int u = 0; u < layout.across; ++u) {
            if (sky.openRow(u, v) >= 0) {
                hatchCell(sketch, layout, u, v);
            }
        }
    }
    sketch.endGroup();
}

void drawSideCells(Sketch& sketch, const MapManager& map, const SkyReport& sky,
                   const Layout& layout, const RenderOptions& options) {
    bool alongX = options.view == View::AlongX;
    int count = alongX ? map.columns : map.depth;
    int from = options.slice >= 0 ? std::min(options.slice, count - 1) : 0;
    int to = options.slice >= 0 ? from : count - 1;
    auto cellAt = [alongX](int u, int row, int i) {
        return alongX ? std::array<int, 3>{i, row, u} : std::array<int, 3>{u, row, i};
    };
    auto solidShare = [&](int u, int v) {
        int n = 0;
        for (int i = from; i <= to; ++i) {
            auto [c, r, d] = cellAt(u, map.rows - 1 - v, i);
            n += solid(map, c, r, d);
        }
        return float(n) / float(to - from + 1);
    };
    for (int v = 0; v < layout.down; ++v) {
        for (int u = 0; u < layout.across; ++u) {
            float share = solidShare(u, v);
            Rgb colour = share == 0.0f           ? kSkyColour
                         : options.slice >= 0 ? kSolidColour
                                              : densityColour(share);
            sketch.fillRect(layout.left + u * layout.cell, layout.top + v * layout.cell,
                            layout.cell, layout.cell, colour);
        }
    }
    drawCellGrid(sketch, cellGrid(layout));
    if (options.slice >= 0) {
        drawEdges(sketch, cellGrid(layout), [&](int u, int v) { return solidShare(u, v) > 0.0f; });
    }
    // The open sky over a place to stand: its cell and every cell above it, when the
    // place is in the section (or anywhere along the line of sight).
    sketch.beginGroup("open-sky");
    for (int u = 0; u < layout.across; ++u) {
        int lowestOpen = map.rows;
        for (int i = from; i <= to; ++i) {
            auto [c, r, d] = cellAt(u, 0, i);
            int open = sky.openRow(c, d);
            lowestOpen = open >= 0 ? std::min(lowestOpen, open) : lowestOpen;
        }
        for (int row = lowestOpen; row < map.rows; ++row) {
            hatchCell(sketch, layout, u, map.rows - 1 - row);
        }
    }
    sketch.endGroup();
}

// The look direction as it shows in the picture (y grows downwards there).
void pictureDirection(View view, vec3 d, float& dx, float& dy) {
    switch (view) {
    case View::Top:
        dx = d.x;
        dy = d.z;
        return;
    case View::AlongX:
        dx = d.z;
        dy = -d.y;
        return;
    case View::AlongZ:
        dx = d.x;
        dy = -d.y;
        return;
    }
}

void drawDrop(Sketch& sketch, const Layout& layout, const SpawnMark& s, float x, float y) {
    // Where a player dropped here comes down, so the fall reads at a glance.
    float ex = 0.0f, ey = 0.0f;
    worldToPixel(layout, s.landing, ex, ey);
    ey = std::min(ey, float(layout.top + layout.down * layout.cell));
    for (float t = 0.0f; t < 1.0f; t += 8.0f / std::max(8.0f, ey - y)) {
        sketch.disc(x + (ex - x) * t, y + (ey - y) * t, 1.5, kLookColour);
    }
    if (s.lands) {
        drawBodyOutline(sketch, layout, s.landing);
    }
}

// Markers that would cover each other share one label with all their rows.
void drawSpawns(Sketch& sketch, const Layout& layout, const Metrics& m,
                const std::vector<SpawnMark>& spawns) {
    sketch.beginGroup("spawns");
    double radius = markerRadius(layout.cell);
    struct Placed {
        const SpawnMark* mark;
        float x, y, ux, uy;
        bool arrow;
    };
    std::vector<Placed> placed;
    for (const SpawnMark& s : spawns) {
        if (!s.shown) {
            continue;
        }
        Placed p{&s, 0.0f, 0.0f, 0.0f, 0.0f, false};
        worldToPixel(layout, s.position, p.x, p.y);
        float dx = 0.0f, dy = 0.0f;
        pictureDirection(layout.view, s.direction, dx, dy);
        float length = std::hypot(dx, dy);
        p.arrow = length > 0.2f;
        p.ux = p.arrow ? dx / length : 0.7071f;
        p.uy = p.arrow ? dy / length : -0.7071f;
        placed.push_back(p);
        if (layout.view != View::Top) {
            drawDrop(sketch, layout, s, p.x, p.y);
        }
    }
    for (const Placed& p : placed) {
        if (p.arrow) {
            drawLookArrow(sketch, p.x, p.y, p.ux, p.uy, radius);
        }
    }
    // Markers where a player does not land go last, on top of any they cover.
    for (bool lands : {true, false}) {
        for (const Placed& p : placed) {
            if (p.mark->lands == lands) {
                drawMarkerDisc(sketch, p.x, p.y, radius, lands);
            }
        }
    }
    std::vector<bool> labelled(placed.size(), false);
    std::vector<LabelBox> boxes;
    for (size_t i = 0; i < placed.size(); ++i) {
        if (labelled[i]) {
            continue;
        }
        std::string label = std::to_string(placed[i].mark->row);
        for (size_t j = i + 1; j < placed.size(); ++j) {
            if (!labelled[j] && std::hypot(placed[j].x - placed[i].x, placed[j].y - placed[i].y) <
                                    2.0 * radius) {
                labelled[j] = true;
                label += ", " + std::to_string(placed[j].mark->row);
            }
        }
        const Placed& p = placed[i];
        drawMarkerLabel(sketch, m, p.x, p.y, p.ux, p.uy, radius, label, boxes);
    }
    sketch.endGroup();
}

}  // namespace

Metrics metricsFor(double font) {
    Metrics m;
    m.font = font;
    m.title = font * 1.25;
    m.label = font * 0.85;
    m.pad = int(std::lround(font));
    m.line = int(std::lround(font * 1.6));
    m.swatch = int(std::lround(font * 1.15));
    return m;
}

std::vector<SpawnMark> spawnMarks(MapManager& map, const CheckReport& report,
                                  const RenderOptions& options) {
    std::vector<SpawnMark> marks;
    for (const SpawnResult& fall : report.spawns) {
        SpawnMark s;
        s.row = fall.row;
        s.position = fall.start;
        s.direction = fall.look;
        s.landing = fall.end;
        s.lands = spawnLands(fall);
        s.outside = s.position.x < 0.0f || s.position.x > map.width || s.position.y < 0.0f ||
                    s.position.y > map.height || s.position.z < 0.0f ||
                    s.position.z > map.length;
        int sliceIndex = options.view == View::AlongX ? map.getColumn(s.position.x)
                                                      : map.getDepth(s.position.z);
        s.shown = !s.outside && (options.slice < 0 || sliceIndex == options.slice);
        marks.push_back(s);
    }
    return marks;
}

namespace {

// The picture's layout around a legend already built for these options.
Layout layoutWith(const MapManager& map, const RenderOptions& options,
                  const std::vector<LegendEntry>& legend) {
    Layout layout;
    layout.view = options.view;
    layout.rows = map.rows;
    layout.across = options.view == View::AlongX ? map.depth : map.columns;
    layout.down = options.view == View::Top ? map.depth : map.rows;
    int longest = std::max({layout.across, layout.down, 1});
    // About 640 pixels of grid; big grids get smaller cells, down to one pixel.
    layout.cell = options.cellPixels > 0
                      ? options.cellPixels
                      : std::max(1, std::min(std::clamp(640 / longest, 4, 32), 8192 / longest));
    layout.fontSize = fontSizeFor(layout.cell);
    Metrics m = metricsFor(layout.fontSize);

    double labelWidth = textWidth(std::to_string(longest - 1), m.font);
    layout.left = m.pad + int(std::ceil(labelWidth)) + m.pad / 2 + 2;
    layout.top = m.pad + 3 * m.line;  // the title, the view line, then the column labels

    int legendLeft = layout.left + layout.across * layout.cell + 3 * m.pad;
    double titleWidth = std::max(textWidth(titleLine(map, options), m.title, true),
                                 textWidth(viewLine(options), m.font));
    layout.width = std::max(legendLeft + legendWidth(m, legend), m.pad + int(std::ceil(titleWidth))) +
                   m.pad;
    layout.height = std::max(layout.top + layout.down * layout.cell,
                             layout.top + int(legend.size()) * m.line) +
                    m.pad;
    return layout;
}

}  // namespace

Layout layoutFor(MapManager& map, const CheckReport& report, const RenderOptions& options) {
    return layoutWith(map, options, legendFor(map, options, spawnMarks(map, report, options)));
}

void worldToPixel(const Layout& layout, vec3 point, float& x, float& y) {
    float scale = float(layout.cell) / kCellEdgeF;
    float top = float(layout.rows) * kCellEdgeF;
    switch (layout.view) {
    case View::Top:
        x = float(layout.left) + point.x * scale;
        y = float(layout.top) + point.z * scale;
        return;
    case View::AlongX:
        x = float(layout.left) + point.z * scale;
        y = float(layout.top) + (top - point.y) * scale;
        return;
    case View::AlongZ:
        x = float(layout.left) + point.x * scale;
        y = float(layout.top) + (top - point.y) * scale;
        return;
    }
}

Sketch renderLevel(MapManager& map, const CheckReport& report, const RenderOptions& options) {
    std::vector<SpawnMark> spawns = spawnMarks(map, report, options);
    std::vector<LegendEntry> legend = legendFor(map, options, spawns);
    Layout layout = layoutWith(map, options, legend);
    Metrics m = metricsFor(layout.fontSize);
    Sketch sketch;
    sketch.width = layout.width;
    sketch.height = layout.height;
    sketch.background = kBackground;

    sketch.beginGroup("title");
    FontMetrics title = fontMetrics(m.title, true);
    FontMetrics font = fontMetrics(m.font);
    sketch.text(m.pad, m.pad + title.ascent, titleLine(map, options), m.title, kInk,
                Anchor::Start, true);
    sketch.text(m.pad, m.pad + m.line + font.ascent + (m.line - title.ascent) / 2.0,
                viewLine(options), m.font, kInk);
    sketch.endGroup();

    sketch.beginGroup("cells");
    if (options.view == View::Top) {
        drawTopView(sketch, map, report.sky, layout);
    } else {
        drawSideCells(sketch, map, report.sky, layout, options);
    }
    sketch.frameRect(layout.left - 1, layout.top - 1, layout.across * layout.cell + 2,
                     layout.down * layout.cell + 2, kInk);
    sketch.endGroup();
    drawAxes(sketch, layout, m);
    drawSpawns(sketch, layout, m, spawns);
    drawLegend(sketch, layout, m, legend);
    return sketch;
}
