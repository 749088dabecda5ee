#include "map/LevelText.h"

#include <algorithm>
#include <climits>

namespace {

// The blanks that formatted stream input skips in the classic locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Word {
    size_t offset = 0;  // first character that is not a blank
    size_t end = 0;     // one past the last character the read consumed
    bool isNumber = false;
    bool fits = false;
    bool atEnd = false;  // only blanks were left
};

// One `stream >> int` from pos: what it consumes and whether it succeeds.
Word readInt(const std::string& text, size_t pos) {
    Word w;
    while (pos < text.size() && isBlank(text[pos])) {
        ++pos;
    }
    w.offset = pos;
    if (pos == text.size()) {
        w.atEnd = true;
        w.end = pos;
        return w;
    }
    size_t p = pos;
    bool negative = false;
    if (text[p] == '+' || text[p] == '-') {
        negative = text[p] == '-';
        ++p;
    }
    size_t digitsStart = p;
    int64_t value = 0;
    bool overflow = false;
    while (p < text.size() && isDigit(text[p])) {
        if (!overflow) {
            value = value * 10 + (text[p] - '0');
            if (value > int64_t(INT_MAX) + 1) {
                overflow = true;
            }
        }
        ++p;
    }
    w.end = p;
    w.isNumber = p > digitsStart;
    if (w.isNumber) {
        int64_t limit = negative ? int64_t(INT_MAX) + 1 : int64_t(INT_MAX);
        w.fits = !overflow && value <= limit;
    }
    return w;
}

// The word that starts at pos (after blanks), for messages.
std::string wordAt(const std::string& text, size_t pos) {
    size_t end = pos;
    while (end < text.size() && !isBlank(text[end]) && end - pos < 24) {
        ++end;
    }
    return text.substr(pos, end - pos);
}

struct LineMap {
    std::vector<size_t> starts;  // offset in the joined text where each line begins

    explicit LineMap(const std::vector<std::string>& lines) {
        size_t offset = 0;
        for (const std::string& line : lines) {
            starts.push_back(offset);
            offset += line.size();
        }
    }
    // 0-based index of the line that holds the character at offset.
    int lineOf(size_t offset) const {
        auto it = std::upper_bound(starts.begin(), starts.end(), offset);
        return int(it - starts.begin()) - 1;
    }
};

std::vector<FusedLineEnd> findFusedLineEnds(const std::vector<std::string>& lines,
                                            const std::string& text, const LineMap& map) {
    std::vector<FusedLineEnd> fused;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || !isDigit(line.back())) {
            continue;
        }
        size_t next = map.starts[i] + line.size();
        if (next >= text.size() || !isDigit(text[next])) {
            continue;
        }
        size_t begin = next - 1;
        while (begin > 0 && isDigit(text[begin - 1])) {
            --begin;
        }
        size_t end = next;
        while (end < text.size() && isDigit(text[end])) {
            ++end;
        }
        fused.push_back({int(i) + 1, map.lineOf(next) + 1, text.substr(begin, end - begin)});
    }
    return fused;
}

// Three counts of up to 2^31 overflow 64 bits; such a grid is refused anyway, and
// kCellCountLimit still leaves room for the two numbers per cell.
int64_t cellCount(const int64_t counts[3]) {
    int64_t cells = 1;
    for (int i = 0; i < 3; ++i) {
        if (cells > kCellCountLimit / counts[i]) {
            return kCellCountLimit;
        }
        cells *= counts[i];
    }
    return cells;
}

}  // namespace

TextReport analyseLevelText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    LineMap map(lines);
    TextReport report;
    report.fused = findFusedLineEnds(lines, text, map);

    auto stopAt = [&](const Word& w) {
        if (w.atEnd) {
            report.stop = TextStop::EndOfText;
            return;
        }
        report.stop = w.isNumber ? TextStop::OutOfRange : TextStop::NotANumber;
        int line = map.lineOf(w.offset);
        report.stopLine = line + 1;
        report.stopColumn = int(w.offset - map.starts[size_t(line)]) + 1;
        report.stopText = wordAt(text, w.offset);
    };

    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        Word w = readInt(text, pos);
        if (!w.isNumber || !w.fits) {
            stopAt(w);
            return report;
        }
        report.counts[i] = std::stoll(text.substr(w.offset, w.end - w.offset));
        ++report.numbersRead;
        pos = w.end;
    }
    bool empty = report.counts[0] <= 0 || report.counts[1] <= 0 || report.counts[2] <= 0;
    report.cellsNeeded = empty ? 0 : cellCount(report.counts);
    report.numbersNeeded = 3 + 2 * report.cellsNeeded;

    while (report.numbersRead < report.numbersNeeded) {
        Word w = readInt(text, pos);
        if (!w.isNumber || !w.fits) {
            stopAt(w);
            break;
        }
        ++report.numbersRead;
        pos = w.end;
    }
    report.cellsRead = (report.numbersRead - 3) / 2;
    if (report.stop != TextStop::Complete) {
        return report;
    }

    for (;;) {
        Word w = readInt(text, pos);
        if (w.atEnd) {
            break;
        }
        if (report.numbersLeftOver == 0 && !report.textLeftOver) {
            report.leftOverLine = map.lineOf(w.offset) + 1;
        }
        if (!w.isNumber) {
            report.textLeftOver = true;
            break;
        }
        ++report.numbersLeftOver;
        pos = w.end;
    }
    return report;
}
