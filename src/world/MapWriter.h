#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A level's cells as its file lists them, for programs that write levels.
struct LevelCells {
    struct Cell {
        int cubeType = 0;  // 0 empty, anything else solid
        int cubeParam = 0;
    };

    int columns = 0;
    int rows = 0;
    int depth = 0;
    std::vector<Cell> cells;  // the file's order: column slowest, depth fastest

    LevelCells() = default;
    LevelCells(int columns, int rows, int depth);

    size_t index(int column, int row, int depthIndex) const {
        return (size_t(column) * size_t(rows) + size_t(row)) * size_t(depth) + size_t(depthIndex);
    }
    Cell& at(int column, int row, int depthIndex) { return cells[index(column, row, depthIndex)]; }
    const Cell& at(int column, int row, int depthIndex) const {
        return cells[index(column, row, depthIndex)];
    }
};

// The text of a level file: the header line, then one line per column and row with the
// cells along the depth. Every line ends in a blank, since the reader joins the lines
// with nothing between them.
std::string levelFileText(const LevelCells& level);
