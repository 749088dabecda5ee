#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/Box.h"
#include "math/Vector.h"
#include "net/Result.h"

// The edge of a cell of the level's grid, in world units.
constexpr int kCellEdge = 64;

// The level: a grid of 64-unit cells, indexed [column][row][depth], the origin at the
// smallest corner; x along columns, y (up) along rows, z along the depth.
struct MapManager {
    // The largest grid a level may hold (256 x 256 x 64 cells, a few bytes each); it
    // also keeps every count x 64 far inside int.
    static constexpr int64_t kMaxCells = 4194304;

    int rows = 0;
    int columns = 0;
    int depth = 0;
    float width = 0.0f;
    float height = 0.0f;
    float length = 0.0f;
    float cubeSize = 0.0f;
    // Per cell: how many cells away (king's moves, capped at 255) the nearest solid
    // cell lies; 0 for a solid cell. The ray walk skips the samples it proves to lie
    // in empty cells, and collides(Box) reads solidity from it. Read-only after
    // loading; change a cell through setCubeType, which keeps it in step.
    std::vector<uint8_t> clearance;

    MapManager() = default;

    // Builds the grid from the text of a level file. A level that cannot be played (a
    // count below 1, a grid too large) is a fault whose line is "Error loading map: ...".
    Result<> init(const std::string& text);
    // Changes one cell of a loaded level (tests build walls this way).
    void setCubeType(int column, int row, int depthIndex, int cubeType);

    // The cell's cube, worked out from its indices and its two numbers from the file,
    // bit for bit the box the loader once kept for every cell. The indices must lie
    // inside the grid.
    Box getCube(int column, int row, int depthIndex) const;
    bool cubeIsNull(int column, int row, int depthIndex) const;
    bool outOfBounds(vec3 point) const;
    int getColumn(float x) const;
    int getRow(float y) const;
    int getDepth(float z) const;
    vec3 cubeIndices(vec3 point) const;
    bool collides(Box box) const;
    bool collides(vec3 point) const;
    // Indices of the first solid cell met by a walk in whole steps, or (-1, -1, -1).
    vec3 boxToCheckForLineIntersection(vec3 start, vec3 step) const;
    // Where the ray first enters a solid cube, or (-1, -1, -1).
    vec3 pointOfIntersection(vec3 start, vec3 direction) const;

    // The same two walks testing every sample: the reference the skipping walk above
    // must match bit for bit.
    vec3 referenceBoxToCheckForLineIntersection(vec3 start, vec3 step) const;
    vec3 referencePointOfIntersection(vec3 start, vec3 direction) const;
    // collides(Box) reading every cell it overlaps: the reference for the one that reads
    // solidity from the clearance grid.
    bool referenceCollides(Box box) const;

private:
    // A cell's two numbers from the file.
    struct CellKind {
        int cubeType = 0;
        int cubeParam = 0;
        bool operator==(const CellKind&) const = default;
    };
    // The largest number of distinct kinds the 16-bit cell indices name.
    static constexpr size_t kMaxKinds = size_t{1} << 16;

    // The cells, in the file's order (column slowest, depth fastest). A level holds few
    // distinct kinds, so each cell names its kind in `kinds` (the first is the empty
    // 0 0); a level of more than kMaxKinds keeps every cell's numbers in `plainCells`
    // instead.
    std::vector<CellKind> kinds;
    std::vector<uint16_t> cellKinds;
    std::vector<CellKind> plainCells;

    size_t cellOffset(int column, int row, int depthIndex) const {
        return (static_cast<size_t>(column) * static_cast<size_t>(rows) +
                static_cast<size_t>(row)) *
                   static_cast<size_t>(depth) +
               static_cast<size_t>(depthIndex);
    }
    // The cell's box as Box(centre, edge) makes it, without its numbers; made in line,
    // since the walks ask for it at every sample in a solid cell.
    static Box cellBox(int column, int row, int depthIndex) {
        Box cell;
        cell.center = vec3(static_cast<float>(kCellEdge * column + kCellEdge / 2),
                           static_cast<float>(kCellEdge * row + kCellEdge / 2),
                           static_cast<float>(kCellEdge * depthIndex + kCellEdge / 2));
        const vec3 half = vec3(static_cast<float>(kCellEdge)) / 2.0f;
        cell.min = cell.center - half;
        cell.max = cell.center + half;
        return cell;
    }
    CellKind cellKind(size_t offset) const {
        return plainCells.empty() ? kinds[cellKinds[offset]] : plainCells[offset];
    }
    // Stores the kind of the cell at `offset`; `index` of the kind in `kinds`, or
    // kinds.size() for a kind not there yet.
    void storeKind(size_t offset, CellKind kind, size_t index);
    void buildClearance();
    // Walks up to `limit` samples from p; returns how many it took before the first
    // hit (p left on it), or `limit` (p left `limit` steps on).
    int walkEverySample(vec3& p, vec3 step, int limit) const;
    int walkSkippingEmptyCells(vec3& p, vec3 step, int limit) const;
    template <int (MapManager::*walk)(vec3&, vec3, int) const>
    vec3 firstSolidCell(vec3 start, vec3 step) const;
    vec3 entryPoint(vec3 start, vec3 direction, vec3 cell) const;
};
