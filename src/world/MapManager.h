#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/Box.h"
#include "math/Vector.h"
#include "net/Result.h"

// The edge of a cell of the level's grid, in world units.
constexpr int kCellEdge = 64;

// The level: a grid of 64-unit cells, cubes[column][row][depth], the origin at the
// smallest corner; x along columns, y (up) along rows, z along the depth.
struct MapManager {
    // The largest grid a level may hold (256 x 256 x 64, about 218 MB of cells); it also
    // keeps every count x 64 far inside int.
    static constexpr int64_t kMaxCells = 4194304;

    int rows = 0;
    int columns = 0;
    int depth = 0;
    float width = 0.0f;
    float height = 0.0f;
    float length = 0.0f;
    float cubeSize = 0.0f;
    // Read-only after loading; change a cell through setCubeType, which keeps the
    // clearance grid in step.
    std::vector<std::vector<std::vector<Box>>> cubes;
    // Per cell: how many cells away (king's moves, capped at 255) the nearest solid
    // cell lies; 0 for a solid cell. The ray walk skips the samples it proves to lie
    // in empty cells, and collides(Box) reads solidity from it.
    std::vector<uint8_t> clearance;

    MapManager() = default;

    // Builds the grid from the text of a level file. A level that cannot be played (a
    // count below 1, a grid too large) is a fault whose line is "Error loading map: ...".
    Result<> init(std::string text);
    // Changes one cell of a loaded level (tests build walls this way).
    void setCubeType(int column, int row, int depthIndex, int cubeType);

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
    // The clearance grid has a border of one cell on every side.
    size_t cellOffset(int column, int row, int depthIndex) const {
        return (static_cast<size_t>(column + 1) * (rows + 2) + (row + 1)) * (depth + 2) +
               (depthIndex + 1);
    }
    void buildClearance();
    // Walks up to `limit` samples from p; returns how many it took before the first
    // hit (p left on it), or `limit` (p left `limit` steps on).
    int walkEverySample(vec3& p, vec3 step, int limit) const;
    int walkSkippingEmptyCells(vec3& p, vec3 step, int limit) const;
    template <int (MapManager::*walk)(vec3&, vec3, int) const>
    vec3 firstSolidCell(vec3 start, vec3 step) const;
    vec3 entryPoint(vec3 start, vec3 direction, vec3 cell) const;
};
