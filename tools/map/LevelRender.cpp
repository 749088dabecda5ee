#include "map/LevelRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "player/SpawnCheck.h"
#include "player/Player.h"
#include "world/MapManager.h"

namespace {

constexpr float kCellEdge = 64.0f;
constexpr int kPad = 12;
constexpr int kTextScale = 2;
constexpr int kTextHeight = kGlyphHeight * kTextScale;
constexpr int kLineHeight = kTextHeight + 8;
constexpr int kSwatch = kLineHeight - 6;
// More floor heights than this and the legend shows an even selection of them.
constexpr size_t kMaxFloorSwatches = 20;
constexpr Rgb kEdgeColour{36, 36, 36};

bool solid(const MapManager& map, int column, int row, int depth) {
    return map.cubes[size_t(column)][size_t(row)][size_t(depth)].cubeType != 0;
}

Rgb mix(Rgb a, Rgb b, float t) {
    auto channel = [t](uint8_t x, uint8_t y) {
        return uint8_t(std::lround(float(x) + (float(y) - float(x)) * t));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Side views: the share of the cells along the line of sight that are solid.
Rgb densityColour(float share) {
    return mix(Rgb{200, 200, 200}, Rgb{44, 44, 44}, share);
}

struct LegendEntry {
    enum Kind { Heading, Swatch, Spawn, BadSpawn, Body } kind = Heading;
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

const char* axisName(View view) { return view == View::AlongX ? "X" : "Z"; }

std::vector<LegendEntry> legendFor(const MapManager& map, const RenderOptions& options) {
    std::vector<LegendEntry> legend;
    if (options.view == View::Top) {
        legend.push_back({LegendEntry::Heading, {}, "FLOOR Y"});
        FloorRange range = floorRange(map);
        for (int row : floorRowsPresent(map)) {
            legend.push_back({LegendEntry::Swatch, floorColour(row, range),
                              std::to_string(row * 64)});
        }
        legend.push_back({LegendEntry::Heading, {}, ""});
        legend.push_back({LegendEntry::Swatch, kWallColour, "WALL: SOLID COLUMN"});
        legend.push_back({LegendEntry::Swatch, kHoleColour, "HOLE: NO FLOOR"});
    } else if (options.slice >= 0) {
        std::string where = options.view == View::AlongX ? "COLUMN " : "DEPTH ";
        legend.push_back({LegendEntry::Heading, {}, "SECTION AT " + where +
                                                        std::to_string(options.slice)});
        legend.push_back({LegendEntry::Swatch, kSolidColour, "SOLID"});
        legend.push_back({LegendEntry::Swatch, kSkyColour, "EMPTY"});
    } else {
        legend.push_back({LegendEntry::Heading, {}, std::string("SOLID ALONG ") +
                                                        axisName(options.view)});
        for (int percent : {100, 75, 50, 25}) {
            legend.push_back({LegendEntry::Swatch, densityColour(float(percent) / 100.0f),
                              std::to_string(percent) + "%"});
        }
        legend.push_back({LegendEntry::Swatch, kSkyColour, "EMPTY"});
    }
    legend.push_back({LegendEntry::Heading, {}, ""});
    legend.push_back({LegendEntry::Spawn, {}, "SPAWN ROW, LOOKING"});
    legend.push_back({LegendEntry::BadSpawn, {}, "DOES NOT LAND"});
    if (options.view != View::Top) {
        legend.push_back({LegendEntry::Body, {}, "WHERE IT LANDS"});
    }
    return legend;
}

std::string viewLine(const RenderOptions& options) {
    switch (options.view) {
    case View::Top:
        return "TOP VIEW: COLUMN (X) ACROSS, DEPTH (Z) DOWN";
    case View::AlongX:
        return options.slice >= 0 ? "SECTION ALONG X: DEPTH (Z) ACROSS, ROW (Y) UP"
                                  : "SIDE VIEW ALONG X: DEPTH (Z) ACROSS, ROW (Y) UP";
    case View::AlongZ:
        return options.slice >= 0 ? "SECTION ALONG Z: COLUMN (X) ACROSS, ROW (Y) UP"
                                  : "SIDE VIEW ALONG Z: COLUMN (X) ACROSS, ROW (Y) UP";
    }
    return "";
}

std::string titleLine(const MapManager& map, const RenderOptions& options) {
    std::string name = options.title.empty() ? std::string("LEVEL") : options.title;
    return name + ": " + std::to_string(map.columns) + " X " + std::to_string(map.rows) +
           " X " + std::to_string(map.depth) + " CELLS OF 64";
}

int legendWidth(const std::vector<LegendEntry>& legend) {
    int width = 0;
    for (const LegendEntry& e : legend) {
        int indent = e.kind == LegendEntry::Heading ? 0 : kSwatch + 8 + kSwatch / 2;
        width = std::max(width, indent + textWidth(e.label, kTextScale));
    }
    return width;
}

// Label every step-th index, the step a power of two wide enough for the labels.
int labelStep(int cell, int labelExtent) {
    int step = 1;
    while (step * cell < labelExtent + 6) {
        step *= 2;
    }
    return step;
}

struct LabelBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool overlaps(const LabelBox& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

void drawSpawnMarker(Canvas& canvas, float x, float y, float dx, float dy, int row, int cell,
                     bool lands, std::vector<LabelBox>& placed) {
    float radius = std::max(5.0f, float(cell) * 0.45f);
    float thickness = std::max(2.0f, radius / 3.0f);
    float length = std::hypot(dx, dy);
    bool hasArrow = length > 0.2f;
    float ux = hasArrow ? dx / length : 0.7071f;
    float uy = hasArrow ? dy / length : -0.7071f;
    if (hasArrow) {
        float tipX = x + ux * radius * 2.8f;
        float tipY = y + uy * radius * 2.8f;
        // The head's two strokes, 30 degrees either side of the shaft, pointing back.
        float c = 0.866f;
        float s = 0.5f;
        float h = radius * 1.1f;
        float ax = tipX - (ux * c - uy * s) * h;
        float ay = tipY - (uy * c + ux * s) * h;
        float bx = tipX - (ux * c + uy * s) * h;
        float by = tipY - (uy * c - ux * s) * h;
        for (int pass = 0; pass < 2; ++pass) {
            float t = pass == 0 ? thickness + 2.0f : thickness;
            Rgb colour = pass == 0 ? kInk : kLookColour;
            canvas.line(x, y, tipX, tipY, t, colour);
            canvas.line(tipX, tipY, ax, ay, t, colour);
            canvas.line(tipX, tipY, bx, by, t, colour);
        }
    }
    canvas.fillDisc(x, y, radius, kInk);
    canvas.fillDisc(x, y, radius - 1.5f, lands ? kSpawnColour : kBadSpawnColour);

    // The row number sits behind the marker, away from its arrow, or else beside it
    // where no other row number is.
    std::string label = std::to_string(row);
    int w = textWidth(label, kTextScale) + 6;
    int h = kTextHeight + 6;
    float away = radius + float(std::max(w, h)) * 0.5f + 2.0f;
    const float candidates[][2] = {{-ux, -uy}, {uy, -ux}, {-uy, ux}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    LabelBox box;
    for (const auto& c : candidates) {
        box = {int(std::lround(x + c[0] * away)) - w / 2, int(std::lround(y + c[1] * away)) - h / 2,
               w, h};
        box.x = std::clamp(box.x, 0, std::max(0, canvas.width - w));
        box.y = std::clamp(box.y, 0, std::max(0, canvas.height - h));
        bool clear = std::none_of(placed.begin(), placed.end(),
                                  [&box](const LabelBox& other) { return box.overlaps(other); });
        if (clear) {
            break;
        }
    }
    placed.push_back(box);
    canvas.fillRect(box.x, box.y, w, h, kSpawnColour);
    canvas.frameRect(box.x, box.y, w, h, kInk);
    drawText(canvas, box.x + 3, box.y + 3, label, kTextScale, kInk);
}

void drawBodyOutline(Canvas& canvas, const Layout& layout, vec3 centre) {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    vec3 half(25.0f, 75.0f, 25.0f);
    worldToPixel(layout, centre - half, x0, y0);
    worldToPixel(layout, centre + half, x1, y1);
    int left = int(std::lround(std::min(x0, x1)));
    int top = int(std::lround(std::min(y0, y1)));
    int w = std::max(3, int(std::lround(std::fabs(x1 - x0))));
    int h = std::max(3, int(std::lround(std::fabs(y1 - y0))));
    canvas.frameRect(left, top, w, h, kLookColour);
    canvas.frameRect(left + 1, top + 1, w - 2, h - 2, kLookColour);
}

void drawLegend(Canvas& canvas, const Layout& layout, const std::vector<LegendEntry>& legend) {
    int x = layout.left + layout.across * layout.cell + 3 * kPad;
    int y = layout.top;
    for (const LegendEntry& e : legend) {
        bool spawn = e.kind == LegendEntry::Spawn || e.kind == LegendEntry::BadSpawn;
        int textX = x + kSwatch + 8 + (spawn ? kSwatch / 2 : 0);
        int textY = y + (kSwatch - kTextHeight) / 2;
        switch (e.kind) {
        case LegendEntry::Heading:
            textX = x;
            break;
        case LegendEntry::Swatch:
            canvas.fillRect(x, y, kSwatch, kSwatch, e.colour);
            canvas.frameRect(x, y, kSwatch, kSwatch, kInk);
            break;
        case LegendEntry::Spawn:
        case LegendEntry::BadSpawn:
            canvas.line(float(x) + kSwatch / 2.0f, float(y) + kSwatch / 2.0f,
                        float(x) + kSwatch * 1.2f, float(y) + kSwatch / 2.0f, 3.0f, kLookColour);
            canvas.fillDisc(float(x) + kSwatch / 2.0f, float(y) + kSwatch / 2.0f,
                            kSwatch / 2.0f - 1.0f, kInk);
            canvas.fillDisc(float(x) + kSwatch / 2.0f, float(y) + kSwatch / 2.0f,
                            kSwatch / 2.0f - 2.5f,
                            e.kind == LegendEntry::Spawn ? kSpawnColour : kBadSpawnColour);
            break;
        case LegendEntry::Body:
            canvas.frameRect(x + kSwatch / 3, y, kSwatch / 3 + 1, kSwatch, kLookColour);
            break;
        }
        drawText(canvas, textX, textY, e.label, kTextScale, kInk);
        y += kLineHeight;
    }
}

void drawAxes(Canvas& canvas, const Layout& layout) {
    int last = std::max(layout.across, layout.down) - 1;
    int across = labelStep(layout.cell, textWidth(std::to_string(last), kTextScale));
    for (int u = 0; u < layout.across; u += across) {
        std::string label = std::to_string(u);
        int x = layout.left + u * layout.cell + layout.cell / 2 - textWidth(label, kTextScale) / 2;
        drawText(canvas, x, layout.top - kLineHeight + 4, label, kTextScale, kInk);
    }
    int down = labelStep(layout.cell, kTextHeight);
    for (int index = 0; index < layout.down; index += down) {
        // Side views count rows from the bottom.
        int v = layout.view == View::Top ? index : layout.down - 1 - index;
        std::string label = std::to_string(index);
        int x = layout.left - 6 - textWidth(label, kTextScale);
        int y = layout.top + v * layout.cell + layout.cell / 2 - kTextHeight / 2;
        drawText(canvas, x, y, label, kTextScale, kInk);
    }
}

// A dark line wherever two neighbouring cells read differently.
template <typename Key>
void drawEdges(Canvas& canvas, const Layout& layout, Key key) {
    for (int v = 0; v < layout.down; ++v) {
        for (int u = 0; u < layout.across; ++u) {
            int x = layout.left + u * layout.cell;
            int y = layout.top + v * layout.cell;
            if (u > 0 && key(u, v) != key(u - 1, v)) {
                canvas.fillRect(x, y, 1, layout.cell, kEdgeColour);
            }
            if (v > 0 && key(u, v) != key(u, v - 1)) {
                canvas.fillRect(x, y, layout.cell, 1, kEdgeColour);
            }
        }
    }
}

void drawTopCells(Canvas& canvas, const MapManager& map, const Layout& layout) {
    auto key = [&map](int u, int v) {
        ColumnFloor f = columnFloor(map, u, v);
        return f.kind == ColumnKind::Floor ? f.floorRow : -1 - int(f.kind);
    };
    FloorRange range = floorRange(map);
    for (int v = 0; v < layout.down; ++v) {
        for (int u = 0; u < layout.across; ++u) {
            ColumnFloor f = columnFloor(map, u, v);
            Rgb colour = f.kind == ColumnKind::Floor ? floorColour(f.floorRow, range)
                         : f.kind == ColumnKind::Wall ? kWallColour
                                                      : kHoleColour;
            canvas.fillRect(layout.left + u * layout.cell, layout.top + v * layout.cell,
                            layout.cell, layout.cell, colour);
        }
    }
    drawEdges(canvas, layout, key);
}

void drawSideCells(Canvas& canvas, const MapManager& map, const Layout& layout,
                   const RenderOptions& options) {
    bool alongX = options.view == View::AlongX;
    int count = alongX ? map.columns : map.depth;
    int from = options.slice >= 0 ? std::min(options.slice, count - 1) : 0;
    int to = options.slice >= 0 ? from : count - 1;
    auto solidShare = [&](int u, int v) {
        int row = map.rows - 1 - v;
        int n = 0;
        for (int i = from; i <= to; ++i) {
            n += alongX ? solid(map, i, row, u) : solid(map, u, row, i);
        }
        return float(n) / float(to - from + 1);
    };
    for (int v = 0; v < layout.down; ++v) {
        for (int u = 0; u < layout.across; ++u) {
            float share = solidShare(u, v);
            Rgb colour = share == 0.0f           ? kSkyColour
                         : options.slice >= 0 ? kSolidColour
                                              : densityColour(share);
            canvas.fillRect(layout.left + u * layout.cell, layout.top + v * layout.cell,
                            layout.cell, layout.cell, colour);
        }
    }
    if (options.slice >= 0) {
        drawEdges(canvas, layout, [&](int u, int v) { return solidShare(u, v) > 0.0f; });
    }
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

void drawSpawns(Canvas& canvas, MapManager& map, const Layout& layout,
                const RenderOptions& options) {
    std::vector<LabelBox> placed;
    for (int row = 0; row < kSpawnRowCount; ++row) {
        Player player('1', "render", 0.0f);
        player.setMapMan(&map);
        player.spawnAt(row);
        vec3 p = player.getPosition();
        int sliceIndex = options.view == View::AlongX ? map.getColumn(p.x) : map.getDepth(p.z);
        if (options.slice >= 0 && sliceIndex != options.slice) {
            continue;
        }
        float x = 0.0f, y = 0.0f, dx = 0.0f, dy = 0.0f;
        worldToPixel(layout, player.getPosition(), x, y);
        SpawnResult fall = simulateSpawn(map, row);
        if (layout.view != View::Top) {
            // Where a player dropped here comes down, so the fall reads at a glance.
            float ex = 0.0f, ey = 0.0f;
            worldToPixel(layout, fall.end, ex, ey);
            ey = std::min(ey, float(layout.top + layout.down * layout.cell));
            for (float t = 0.0f; t < 1.0f; t += 8.0f / std::max(8.0f, ey - y)) {
                canvas.fillDisc(x + (ex - x) * t, y + (ey - y) * t, 1.5f, kLookColour);
            }
            if (spawnLands(fall)) {
                drawBodyOutline(canvas, layout, fall.end);
            }
        }
        pictureDirection(layout.view, player.getDirection(), dx, dy);
        drawSpawnMarker(canvas, x, y, dx, dy, row, layout.cell, spawnLands(fall), placed);
    }
}

}  // namespace

ColumnFloor columnFloor(const MapManager& map, int column, int depth) {
    bool anyEmpty = false;
    for (int row = map.rows - 1; row >= 0; --row) {
        if (solid(map, column, row, depth)) {
            if (anyEmpty) {
                return {ColumnKind::Floor, row + 1};
            }
        } else {
            anyEmpty = true;
        }
    }
    return {anyEmpty ? ColumnKind::Hole : ColumnKind::Wall, 0};
}

FloorRange floorRange(const MapManager& map) {
    FloorRange range{map.rows, 0};
    for (int c = 0; c < map.columns; ++c) {
        for (int d = 0; d < map.depth; ++d) {
            ColumnFloor f = columnFloor(map, c, d);
            if (f.kind == ColumnKind::Floor) {
                range.lowest = std::min(range.lowest, f.floorRow);
                range.highest = std::max(range.highest, f.floorRow);
            }
        }
    }
    return range;
}

Rgb floorColour(int floorRow, FloorRange range) {
    // Blue, through teal and green, to orange: none of them reads as grey, black or white.
    static constexpr Rgb kRamp[] = {{44, 82, 190}, {38, 168, 176}, {148, 202, 64}, {250, 168, 40}};
    constexpr int kSegments = int(std::size(kRamp)) - 1;
    int span = range.highest - range.lowest;
    float t = span > 0 ? float(floorRow - range.lowest) / float(span) : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f) * float(kSegments);
    int segment = std::min(int(t), kSegments - 1);
    return mix(kRamp[segment], kRamp[segment + 1], t - float(segment));
}

Layout layoutFor(const MapManager& map, const RenderOptions& options) {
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

    int labelWidth = textWidth(std::to_string(longest - 1), kTextScale) + 6;
    layout.left = kPad + labelWidth;
    layout.top = kPad + 3 * kLineHeight;  // two title lines, then the column labels

    std::vector<LegendEntry> legend = legendFor(map, options);
    int legendLeft = layout.left + layout.across * layout.cell + 3 * kPad;
    int titleWidth = std::max(textWidth(titleLine(map, options), kTextScale),
                              textWidth(viewLine(options), kTextScale));
    layout.width = std::max(legendLeft + legendWidth(legend), kPad + titleWidth) + kPad;
    layout.height = std::max(layout.top + layout.down * layout.cell,
                             layout.top + int(legend.size()) * kLineHeight) +
                    kPad;
    return layout;
}

void worldToPixel(const Layout& layout, vec3 point, float& x, float& y) {
    float scale = float(layout.cell) / kCellEdge;
    float top = float(layout.rows) * kCellEdge;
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

Canvas renderLevel(MapManager& map, const RenderOptions& options) {
    Layout layout = layoutFor(map, options);
    Canvas canvas(layout.width, layout.height, kBackground);
    drawText(canvas, kPad, kPad, titleLine(map, options), kTextScale, kInk);
    drawText(canvas, kPad, kPad + kLineHeight, viewLine(options), kTextScale, kInk);
    if (options.view == View::Top) {
        drawTopCells(canvas, map, layout);
    } else {
        drawSideCells(canvas, map, layout, options);
    }
    canvas.frameRect(layout.left - 1, layout.top - 1, layout.across * layout.cell + 2,
                     layout.down * layout.cell + 2, kInk);
    drawAxes(canvas, layout);
    drawSpawns(canvas, map, layout, options);
    drawLegend(canvas, layout, legendFor(map, options));
    return canvas;
}
