#include "world/TopView.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

bool solid(const MapManager& map, int column, int row, int depth) {
    return map.getCube(column, row, depth).cubeType != 0;
}

}  // namespace

Rgb mix(Rgb a, Rgb b, float t) {
    auto channel = [t](uint8_t x, uint8_t y) {
        return uint8_t(std::lround(float(x) + (float(y) - float(x)) * t));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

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

void drawCellGrid(Sketch& sketch, const CellGrid& grid) {
    if (grid.cell < kMinGridCell) {
        return;
    }
    double right = grid.left + grid.across * grid.cell;
    double bottom = grid.top + grid.down * grid.cell;
    for (int u = 1; u < grid.across; ++u) {
        double x = grid.left + u * grid.cell + 0.5;
        sketch.line(x, grid.top, x, bottom, 1.0, kInk, 0.18);
    }
    for (int v = 1; v < grid.down; ++v) {
        double y = grid.top + v * grid.cell + 0.5;
        sketch.line(grid.left, y, right, y, 1.0, kInk, 0.18);
    }
}

void drawTopCells(Sketch& sketch, const MapManager& map, const CellGrid& grid) {
    auto key = [&map](int u, int v) {
        ColumnFloor f = columnFloor(map, u, v);
        return f.kind == ColumnKind::Floor ? f.floorRow : -1 - int(f.kind);
    };
    FloorRange range = floorRange(map);
    for (int v = 0; v < grid.down; ++v) {
        for (int u = 0; u < grid.across; ++u) {
            ColumnFloor f = columnFloor(map, u, v);
            Rgb colour = f.kind == ColumnKind::Floor ? floorColour(f.floorRow, range)
                         : f.kind == ColumnKind::Wall ? kWallColour
                                                      : kHoleColour;
            sketch.fillRect(grid.left + u * grid.cell, grid.top + v * grid.cell, grid.cell,
                            grid.cell, colour);
        }
    }
    drawCellGrid(sketch, grid);
    drawEdges(sketch, grid, key);
}

Sketch levelTopView(const MapManager& map) {
    const CellGrid grid{0, 0, kCellEdge, map.columns, map.depth};
    Sketch sketch;
    sketch.width = map.columns * kCellEdge;
    sketch.height = map.depth * kCellEdge;
    sketch.background = kBackground;
    sketch.beginGroup("cells");
    drawTopCells(sketch, map, grid);
    sketch.endGroup();
    return sketch;
}
