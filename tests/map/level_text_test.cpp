#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "map/LevelText.h"

namespace {

// Lines as the file reader gives them: split at line feeds only, the feeds dropped.
std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(bytes);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

struct TextCase {
    const char* name;
    const char* bytes;
    TextStop stop;
    int64_t cellsRead;
    int64_t cellsNeeded;
    std::vector<FusedLineEnd> fused;
    int stopLine = 0;
    int stopColumn = 0;
    const char* stopText = "";
    int64_t leftOver = 0;
    bool textLeftOver = false;
};

// The worked example: two columns, one row, two depths.
const std::vector<TextCase> kCases = {
    {"complete", "2 1 2 \n1 0 0 0 \n1 3 0 0 \n", TextStop::Complete, 4, 4, {}},
    {"carriage returns separate", "2 1 2\r\n1 0 0 0\r\n1 3 0 0\r\n", TextStop::Complete, 4, 4, {}},
    {"last line without a blank", "2 1 2 \n1 0 0 0 \n1 3 0 0", TextStop::Complete, 4, 4, {}},
    {"sign after a line end", "2 1 2\n-1 0 0 0 \n1 3 0 0 \n", TextStop::Complete, 4, 4, {}},
    {"fused header", "2 1 2\n1 0 0 0 \n1 3 0 0 \n", TextStop::EndOfText, 3, 42, {{1, 2, "21"}}},
    {"fused across an empty line", "2 1 2 \n1 0 0 0\n\n1 3 0 0 \n", TextStop::EndOfText, 3, 4,
     {{2, 4, "01"}}},
    {"two fused ends", "2 1 2 \n1 0 0 0\n1 3 0 0\n0 0 \n", TextStop::Complete, 4, 4,
     {{2, 3, "01"}, {3, 4, "00"}}},
    {"too few numbers", "2 1 2 \n1 0 0 0 \n1 3 \n", TextStop::EndOfText, 3, 4, {}},
    {"half a cell", "2 1 2 \n1 0 0 0 \n1 \n", TextStop::EndOfText, 2, 4, {}},
    {"only the header", "2 1 2 \n", TextStop::EndOfText, 0, 4, {}},
    {"not a number", "2 1 2 \n1 0 x 0 \n1 3 0 0 \n", TextStop::NotANumber, 1, 4, {}, 2, 5, "x"},
    {"a decimal point", "2 1 2 \n1 0 0.5 0 \n", TextStop::NotANumber, 1, 4, {}, 2, 6, ".5"},
    {"out of range", "2 1 2 \n1 0 99999999999 0 \n", TextStop::OutOfRange, 1, 4, {}, 2, 5,
     "99999999999"},
    {"the lowest int fits", "2 1 2 \n1 0 -2147483648 0 \n1 3 0 0 \n", TextStop::Complete, 4, 4,
     {}},
    {"one beyond the highest", "2 1 2 \n1 0 2147483648 0 \n", TextStop::OutOfRange, 1, 4, {}, 2,
     5, "2147483648"},
    {"numbers left over", "2 1 2 \n1 0 0 0 \n1 3 0 0 \n7 8 \n", TextStop::Complete, 4, 4, {}, 0,
     0, "", 2},
    {"text left over", "2 1 2 \n1 0 0 0 \n1 3 0 0 \n5 end \n", TextStop::Complete, 4, 4, {}, 0, 0,
     "", 1, true},
    {"header not a number", "two 1 2 \n", TextStop::NotANumber, 0, 0, {}, 1, 1, "two"},
};

}  // namespace

TEST(LevelText, ReadsAsTheLoaderDoes) {
    for (const TextCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TextReport r = analyseLevelText(linesOf(c.bytes));
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.cellsRead < 0 ? 0 : r.cellsRead, c.cellsRead);
        EXPECT_EQ(r.cellsNeeded, c.cellsNeeded);
        ASSERT_EQ(r.fused.size(), c.fused.size());
        for (size_t i = 0; i < c.fused.size(); ++i) {
            EXPECT_EQ(r.fused[i].line, c.fused[i].line);
            EXPECT_EQ(r.fused[i].nextLine, c.fused[i].nextLine);
            EXPECT_EQ(r.fused[i].reads, c.fused[i].reads);
        }
        EXPECT_EQ(r.stopLine, c.stopLine);
        EXPECT_EQ(r.stopColumn, c.stopColumn);
        EXPECT_EQ(r.stopText, c.stopText);
        EXPECT_EQ(r.numbersLeftOver, c.leftOver);
        EXPECT_EQ(r.textLeftOver, c.textLeftOver);
    }
}

TEST(LevelText, CountsAsRead) {
    TextReport r = analyseLevelText(linesOf("10 3 7 \n"));
    EXPECT_EQ(r.counts[0], 10);
    EXPECT_EQ(r.counts[1], 3);
    EXPECT_EQ(r.counts[2], 7);
    EXPECT_EQ(r.numbersNeeded, 3 + 2 * 210);
    EXPECT_EQ(r.numbersRead, 3);

    // A count below 1 leaves no cells to read; the loader refuses such a level anyway.
    r = analyseLevelText(linesOf("3 0 2 \n1 0 \n"));
    EXPECT_EQ(r.cellsNeeded, 0);
    EXPECT_EQ(r.stop, TextStop::Complete);
    EXPECT_EQ(r.numbersLeftOver, 2);
    EXPECT_EQ(r.leftOverLine, 2);

    r = analyseLevelText(linesOf("2147483647 2147483647 2147483647 \n1 0 \n"));
    EXPECT_EQ(r.cellsNeeded, kCellCountLimit);
    EXPECT_EQ(r.stop, TextStop::EndOfText);
    EXPECT_EQ(r.cellsRead, 1);
}
