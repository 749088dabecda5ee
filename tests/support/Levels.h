#pragma once

// Levels for tests, written in the level file's own text format.

#include <functional>
#include <sstream>
#include <string>

// solid(column, row, depth) decides each cell. Every line ends in a blank, as the
// format requires.
inline std::string makeLevel(int columns, int rows, int depth,
                             const std::function<bool(int, int, int)>& solid) {
    std::ostringstream out;
    out << columns << ' ' << rows << ' ' << depth << " \n";
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            for (int k = 0; k < depth; ++k) out << (solid(i, j, k) ? 1 : 0) << " 0 ";
        }
        out << '\n';
    }
    return out.str();
}

// A closed room as big as the arena (2048 x 1024 x 2048): floor, ceiling and four
// walls, open inside, so every spawn point falls to the same floor (top at y 64).
inline std::string closedRoom() {
    return makeLevel(32, 16, 32, [](int i, int j, int k) {
        return j == 0 || j == 15 || i == 0 || i == 31 || k == 0 || k == 31;
    });
}

// The same room without its ceiling and with one wall missing: shots along -x
// from inside leave through the gap and meet nothing.
inline std::string openRoom() {
    return makeLevel(32, 16, 32, [](int i, int j, int k) {
        return j == 0 || i == 31 || k == 0 || k == 31;
    });
}
