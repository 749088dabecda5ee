#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the loader reads from a level file, found by reading the numbers the way the
// loader does (stream rules: blanks skipped, optional sign, decimal digits) over the
// lines joined as the file reader joins them. It names what the loader passes over.

// A number at the end of a line with no blank before the line feed, run together
// with the first number of the next line that holds text.
struct FusedLineEnd {
    int line = 0;      // 1-based
    int nextLine = 0;  // 1-based
    std::string reads; // the digits the loader reads as one number
};

enum class TextStop {
    Complete,     // every count and cell was read
    EndOfText,    // too few numbers
    NotANumber,   // a character that cannot start a number
    OutOfRange,   // a number beyond a signed 32-bit integer
};

// Cell counts stop growing here, far beyond any grid the loader accepts.
constexpr int64_t kCellCountLimit = int64_t(1) << 60;

struct TextReport {
    int64_t counts[3] = {0, 0, 0};  // columns, rows, depth as read (0 where unread)
    int64_t numbersNeeded = 3;      // 3 counts and 2 per cell
    int64_t numbersRead = 0;        // numbers read before reading stopped
    int64_t cellsNeeded = 0;        // at most kCellCountLimit
    int64_t cellsRead = 0;          // cells whose two numbers were both read
    TextStop stop = TextStop::Complete;
    int stopLine = 0;               // 1-based, where reading stopped (not for EndOfText)
    int stopColumn = 0;             // 1-based byte column within that line
    std::string stopText;           // the word reading stopped at
    int64_t numbersLeftOver = 0;    // numbers after the last cell
    bool textLeftOver = false;      // a word after the last cell that is not a number
    int leftOverLine = 0;           // 1-based line of the first thing left over
    std::vector<FusedLineEnd> fused;
};

TextReport analyseLevelText(const std::vector<std::string>& lines);
