#include "map/LevelLayout.h"

#include <charconv>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "world/MapManager.h"

namespace {

struct Line {
    int number = 0;
    std::string text;  // comment and trailing blanks removed
};

struct Grid {
    int keywordLine = 0;
    std::optional<int> row;  // none for the heights
    char fill = '#';         // heights: the cell digits stand for; a row: the whole row
    bool filled = false;     // a row given by one character
    std::vector<Line> lines;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool canBeLegendChar(char c) { return c > ' ' && c < 127 && c != ';' && !isDigit(c); }

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

bool parseNumber(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::string quoted(char c) { return std::string("'") + c + "'"; }

struct Parser {
    LevelCells& level;
    LayoutError& error;
    bool sized = false;
    std::map<char, LevelCells::Cell> legend{{'#', {1, 0}}, {'.', {0, 0}}};
    std::optional<Grid> heights;
    std::vector<Grid> rows;
    Grid* open = nullptr;  // the grid whose lines come next

    Parser(LevelCells& level, LayoutError& error) : level(level), error(error) {}

    bool fail(int line, int column, std::string message) {
        error = {line, column, std::move(message)};
        return false;
    }

    bool legendChar(const Line& line, const std::string& word, char& c) {
        if (word.size() != 1 || !canBeLegendChar(word[0])) {
            return fail(line.number, 0,
                        "\"" + word + "\" cannot stand for a cell: one printable character, "
                                      "not a digit or ';'");
        }
        c = word[0];
        return true;
    }

    bool keyword(const Line& line) {
        std::vector<std::string> words = wordsOf(line.text);
        const std::string& name = words[0];
        if (name == "size") {
            return size(line, words);
        }
        if (!sized) {
            return fail(line.number, 0, "the layout starts with its size: size COLUMNS ROWS DEPTH");
        }
        if (name == "legend") {
            return legendEntry(line, words);
        }
        if (name == "heights") {
            return heightsGrid(line, words);
        }
        if (name == "row") {
            return rowGrid(line, words);
        }
        return fail(line.number, 0,
                    "\"" + name + "\" is not a keyword: size, legend, heights or row");
    }

    bool size(const Line& line, const std::vector<std::string>& words) {
        if (sized) {
            return fail(line.number, 0, "the size is given twice");
        }
        int counts[3] = {0, 0, 0};
        bool numbers = words.size() == 4;
        for (size_t i = 0; numbers && i < 3; ++i) {
            numbers = parseNumber(words[i + 1], counts[i]) && counts[i] >= 1;
        }
        if (!numbers) {
            return fail(line.number, 0, "size wants three counts of at least 1: COLUMNS ROWS DEPTH");
        }
        int64_t cells = int64_t(counts[0]) * counts[1];
        if (cells > MapManager::kMaxCells || cells * counts[2] > MapManager::kMaxCells) {
            return fail(line.number, 0,
                        "a level holds at most " + std::to_string(MapManager::kMaxCells) + " cells");
        }
        level = LevelCells(counts[0], counts[1], counts[2]);
        sized = true;
        return true;
    }

    bool legendEntry(const Line& line, const std::vector<std::string>& words) {
        char c = 0;
        LevelCells::Cell cell;
        if (words.size() < 3 || words.size() > 4) {
            return fail(line.number, 0, "legend wants a character and one or two numbers: "
                                        "legend C TYPE [PARAM]");
        }
        if (!legendChar(line, words[1], c)) {
            return false;
        }
        if (!parseNumber(words[2], cell.cubeType) ||
            (words.size() == 4 && !parseNumber(words[3], cell.cubeParam))) {
            return fail(line.number, 0, "a cell's TYPE and PARAM are whole numbers that fit an int");
        }
        legend[c] = cell;
        return true;
    }

    bool heightsGrid(const Line& line, const std::vector<std::string>& words) {
        if (heights) {
            return fail(line.number, 0, "the heights are given twice (first at line " +
                                            std::to_string(heights->keywordLine) + ")");
        }
        Grid grid;
        grid.keywordLine = line.number;
        if (words.size() > 2 || (words.size() == 2 && !legendChar(line, words[1], grid.fill))) {
            return words.size() > 2 ? fail(line.number, 0, "heights takes at most one character")
                                    : false;
        }
        heights = grid;
        open = &*heights;
        return true;
    }

    bool rowGrid(const Line& line, const std::vector<std::string>& words) {
        int row = 0;
        if (words.size() < 2 || words.size() > 3 || !parseNumber(words[1], row) || row < 0 ||
            row >= level.rows) {
            return fail(line.number, 0, "row wants a row from 0 to " +
                                            std::to_string(level.rows - 1) +
                                            " and at most one character: row N [C]");
        }
        for (const Grid& other : rows) {
            if (other.row == row) {
                return fail(line.number, 0, "row " + std::to_string(row) +
                                                " is given twice (first at line " +
                                                std::to_string(other.keywordLine) + ")");
            }
        }
        Grid grid;
        grid.keywordLine = line.number;
        grid.row = row;
        if (words.size() == 3) {
            if (!legendChar(line, words[2], grid.fill)) {
                return false;
            }
            grid.filled = true;
        }
        rows.push_back(grid);
        open = grid.filled ? nullptr : &rows.back();
        return true;
    }

    bool gridLine(const Line& line) {
        if (int(line.text.size()) != level.columns) {
            return fail(line.number, 0,
                        "a grid line holds one character per column: " +
                            std::to_string(level.columns) + " wanted, " +
                            std::to_string(line.text.size()) + " found (the grid of line " +
                            std::to_string(open->keywordLine) + " has " +
                            std::to_string(open->lines.size()) + " of its " +
                            std::to_string(level.depth) + " lines)");
        }
        open->lines.push_back(line);
        if (int(open->lines.size()) == level.depth) {
            open = nullptr;
        }
        return true;
    }

    bool cellOf(char c, const Line& line, int column, LevelCells::Cell& cell) {
        auto it = legend.find(c);
        if (it == legend.end()) {
            return fail(line.number, column, quoted(c) + " is not in the legend");
        }
        cell = it->second;
        return true;
    }

    bool applyHeights() {
        LevelCells::Cell filler;
        if (!heights) {
            return true;
        }
        if (!cellOf(heights->fill, {heights->keywordLine, ""}, 0, filler)) {
            return false;
        }
        for (int d = 0; d < level.depth; ++d) {
            const Line& line = heights->lines[size_t(d)];
            for (int c = 0; c < level.columns; ++c) {
                char ch = line.text[size_t(c)];
                LevelCells::Cell whole;
                int height = level.rows;
                if (isDigit(ch)) {
                    height = ch - '0';
                    if (height > level.rows) {
                        return fail(line.number, c + 1, "height " + std::to_string(height) +
                                                            " is above the level's " +
                                                            std::to_string(level.rows) + " rows");
                    }
                    whole = filler;
                } else if (!cellOf(ch, line, c + 1, whole)) {
                    return false;
                }
                for (int r = 0; r < height; ++r) {
                    level.at(c, r, d) = whole;
                }
            }
        }
        return true;
    }

    bool applyRow(const Grid& grid) {
        int r = *grid.row;
        for (int d = 0; d < level.depth; ++d) {
            for (int c = 0; c < level.columns; ++c) {
                const Line& line = grid.filled ? Line{grid.keywordLine, ""} : grid.lines[size_t(d)];
                char ch = grid.filled ? grid.fill : line.text[size_t(c)];
                if (!cellOf(ch, line, grid.filled ? 0 : c + 1, level.at(c, r, d))) {
                    return false;
                }
            }
        }
        return true;
    }

    bool run(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        int number = 0;
        while (std::getline(in, raw)) {
            ++number;
            Line line{number, raw.substr(0, raw.find(';'))};
            while (!line.text.empty() && isBlank(line.text.back())) {
                line.text.pop_back();
            }
            if (line.text.empty()) {
                continue;
            }
            if (!(open != nullptr ? gridLine(line) : keyword(line))) {
                return false;
            }
        }
        if (open != nullptr) {
            return fail(0, 0, "the grid of line " + std::to_string(open->keywordLine) +
                                  " stops at the end after " + std::to_string(open->lines.size()) +
                                  " of its " + std::to_string(level.depth) + " lines");
        }
        if (!sized) {
            return fail(0, 0, "no size line: size COLUMNS ROWS DEPTH");
        }
        if (!applyHeights()) {
            return false;
        }
        for (const Grid& grid : rows) {
            if (!applyRow(grid)) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

bool parseLayout(const std::string& text, LevelCells& level, LayoutError& error) {
    level = LevelCells();
    Parser parser(level, error);
    return parser.run(text);
}
