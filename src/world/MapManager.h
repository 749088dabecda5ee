#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/Box.h"
#include "math/Vector.h"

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
    std::vector<std::vector<std::vector<Box>>> cubes;

    MapManager() = default;

    // Builds the grid from the text of a level file. A level that cannot be played
    // (a count below 1, a grid too large) prints "Error loading map: ..." and exits 1.
    void init(std::string text);
    // The same without ending the process: false, with the line that init would print.
    bool tryInit(std::string text, std::string& error);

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
};
