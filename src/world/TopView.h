#pragma once

#include "world/MapManager.h"
#include "world/Sketch.h"

// The level seen from above, as the level tool's top view, the replay's match picture and
// the live view's page all show it: each cell column coloured by the floor a player would
// land on there, walls grey, holes black, a dark edge wherever two columns differ.

// What a player finds in one cell column of the grid, seen from above.
enum class ColumnKind {
    Floor,  // the highest top of a cube with an empty cell on it
    Wall,   // solid from the bottom to the top of the level
    Hole,   // nothing under the empty cells: a player falls out
};

struct ColumnFloor {
    ColumnKind kind = ColumnKind::Hole;
    int floorRow = 0;  // Floor: a player stands at y = 64 * floorRow
};

ColumnFloor columnFloor(const MapManager& map, int column, int depth);

// The ramp runs from the lowest to the highest floor of the level, blue to orange.
struct FloorRange {
    int lowest = 0;
    int highest = 0;
};
FloorRange floorRange(const MapManager& map);
Rgb floorColour(int floorRow, FloorRange range);
Rgb mix(Rgb a, Rgb b, float t);

constexpr Rgb kBackground{246, 246, 242};
constexpr Rgb kInk{24, 24, 28};
constexpr Rgb kWallColour{128, 128, 128};
constexpr Rgb kHoleColour{0, 0, 0};
constexpr Rgb kEdgeColour{36, 36, 36};
// Below this many pixels a cell the grid lines would hide the cells.
constexpr int kMinGridCell = 6;

// Where a grid of `across` x `down` cells of `cell` pixels sits in a picture.
struct CellGrid {
    int left = 0;
    int top = 0;
    int cell = 0;
    int across = 0;
    int down = 0;
};

// One light line between every two cells.
void drawCellGrid(Sketch& sketch, const CellGrid& grid);

// A dark line wherever two neighbouring cells read differently: key(u, v) tells them apart.
template <typename Key>
void drawEdges(Sketch& sketch, const CellGrid& grid, Key key) {
    for (int v = 0; v < grid.down; ++v) {
        for (int u = 0; u < grid.across; ++u) {
            int x = grid.left + u * grid.cell;
            int y = grid.top + v * grid.cell;
            if (u > 0 && key(u, v) != key(u - 1, v)) {
                sketch.fillRect(x, y, 1, grid.cell, kEdgeColour);
            }
            if (v > 0 && key(u, v) != key(u, v - 1)) {
                sketch.fillRect(x, y, grid.cell, 1, kEdgeColour);
            }
        }
    }
}

// The columns (x across, z down) of `map` in `grid`: their colours, the grid, the edges.
void drawTopCells(Sketch& sketch, const MapManager& map, const CellGrid& grid);

// The top view alone, one pixel a world unit: x across and z down from the level's corner,
// so a drawing over it can use world coordinates as they are.
Sketch levelTopView(const MapManager& map);
