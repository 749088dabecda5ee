#include "world/MapWriter.h"

#include <charconv>

LevelCells::LevelCells(int columns, int rows, int depth)
    : columns(columns), rows(rows), depth(depth),
      cells(size_t(columns) * size_t(rows) * size_t(depth)) {}

namespace {

void appendNumber(std::string& out, int value) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // an int always fits
    out.append(digits, end);
    out += ' ';
}

}  // namespace

std::string levelFileText(const LevelCells& level) {
    std::string out;
    out.reserve(16 + level.cells.size() * 4 + size_t(level.columns) * size_t(level.rows));
    appendNumber(out, level.columns);
    appendNumber(out, level.rows);
    appendNumber(out, level.depth);
    out += '\n';
    for (int c = 0; c < level.columns; ++c) {
        for (int r = 0; r < level.rows; ++r) {
            for (int d = 0; d < level.depth; ++d) {
                const LevelCells::Cell& cell = level.at(c, r, d);
                appendNumber(out, cell.cubeType);
                appendNumber(out, cell.cubeParam);
            }
            out += '\n';
        }
    }
    return out;
}
