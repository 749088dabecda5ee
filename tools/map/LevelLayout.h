#pragma once

#include <string>

#include "world/MapWriter.h"

// `cubearena-map build`: a level drawn as text. A layout holds
//   size COLUMNS ROWS DEPTH        first, once
//   legend C TYPE [PARAM]          the cell a character stands for ('#' 1 0 and '.' 0 0 given)
//   heights [C]                    then DEPTH lines of COLUMNS characters: a digit d fills
//                                  rows 0 to d - 1 with C's cell (default '#'), a legend
//                                  character fills the whole column with its cell
//   row N [C]                      row N all C, or else DEPTH lines of legend characters
// Grid lines run along x, one line per depth from z 0 down; rows count from the floor, and
// a row grid replaces what the heights put in its row. ';' starts a comment; blank lines
// are skipped.

struct LayoutError {
    int line = 0;    // 1-based; 0 for the layout as a whole
    int column = 0;  // 1-based byte column, 0 for the whole line
    std::string message;
};

// False with the first fault; the level is complete only on true.
bool parseLayout(const std::string& text, LevelCells& level, LayoutError& error);
