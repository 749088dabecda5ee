#include "map/LevelCheck.h"

#include <fstream>

#include "world/FileLoader.h"
#include "world/MapManager.h"

namespace {

const char* plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

void printFused(const TextReport& t, std::ostream& out) {
    for (const FusedLineEnd& f : t.fused) {
        out << "error: line " << f.line << " ends in a number with no blank before the line feed;"
            << " it fuses with line " << f.nextLine << " and reads as " << f.reads << "\n";
    }
}

// Only for a level the loader accepted: the cells it read and what it passed over.
void printReading(const TextReport& t, std::ostream& out) {
    int64_t cellsRead = t.cellsRead < 0 ? 0 : t.cellsRead;
    switch (t.stop) {
    case TextStop::Complete:
        break;
    case TextStop::EndOfText:
        out << "error: too few numbers: the file holds " << t.numbersRead << " of the "
            << t.numbersNeeded << " the grid needs; " << cellsRead << " of " << t.cellsNeeded
            << " cells read, the rest are empty\n";
        break;
    case TextStop::NotANumber:
    case TextStop::OutOfRange:
        out << "error: line " << t.stopLine << ", column " << t.stopColumn << ": \"" << t.stopText
            << "\" "
            << (t.stop == TextStop::NotANumber ? "is not a number"
                                               : "does not fit a 32-bit integer")
            << "; reading stops there: " << cellsRead << " of " << t.cellsNeeded
            << " cells read, the rest are empty\n";
        break;
    }
    if (t.numbersLeftOver > 0) {
        out << "warning: " << t.numbersLeftOver << " "
            << plural(t.numbersLeftOver, "number", "numbers")
            << " left over after the last cell (from line " << t.leftOverLine
            << "); the loader ignores them\n";
    }
    if (t.textLeftOver) {
        out << "warning: text left over after the last cell (from line " << t.leftOverLine
            << "); the loader ignores it\n";
    }
}

void printSky(const SkyReport& sky, std::ostream& out) {
    if (sky.places == 0) {
        out << "closed above: no place to stand\n";
        return;
    }
    if (sky.open == 0) {
        out << "closed above: a cube overhead at all " << sky.places << " places to stand\n";
        return;
    }
    out << "open above: " << sky.open << " of " << sky.places
        << " places to stand have no cube overhead (";
    const char* separator = "";
    for (const SkyFloor& f : sky.floors) {
        out << separator << "floor y " << f.row * 64 << ": " << f.open << " of " << f.places;
        separator = ", ";
    }
    out << "); a shot that meets no cube soaks nobody\n";
}

int problemCount(const CheckReport& r, int& spawnsDown) {
    spawnsDown = 0;
    for (const SpawnResult& s : r.spawns) {
        spawnsDown += spawnLands(s) ? 0 : 1;
    }
    return spawnsDown + int(r.text.fused.size()) + (r.text.stop == TextStop::Complete ? 0 : 1);
}

void printVerdict(const CheckReport& r, std::ostream& out) {
    int spawnsDown = 0;
    int problems = problemCount(r, spawnsDown);
    if (problems == 0) {
        out << "check passed: every spawn lands\n";
        return;
    }
    out << "check failed: ";
    const char* separator = "";
    if (spawnsDown > 0) {
        out << spawnsDown << " " << plural(spawnsDown, "spawn does", "spawns do") << " not land";
        separator = ", ";
    }
    if (!r.text.fused.empty()) {
        out << separator << r.text.fused.size() << " fused line "
            << plural(int64_t(r.text.fused.size()), "end", "ends");
        separator = ", ";
    }
    if (r.text.stop != TextStop::Complete) {
        out << separator << "cells left unread";
    }
    out << "\n";
}

}  // namespace

CheckReport checkLevel(const std::string& path, MapManager& map) {
    Result<std::vector<std::string>> lines = fileVectorStringContents(path);
    Result<std::string> joined = fileStringContents(path);
    if (!lines || !joined) {
        CheckReport report;
        report.path = path;
        report.readFault = lines ? *joined.fault : *lines.fault;
        return report;
    }
    TextReport text = analyseLevelText(lines.value);
    const Result<> loaded = map.init(joined.value);
    CheckReport report = loaded ? checkLoadedLevel(map) : CheckReport{};
    report.path = path;
    report.opened = true;
    report.loaded = loaded.ok();
    if (!loaded) report.loadError = loaded.fault->line;
    report.text = text;
    return report;
}

CheckReport checkLevel(const std::string& path) {
    MapManager map;
    return checkLevel(path, map);
}

CheckReport checkLoadedLevel(MapManager& map) {
    CheckReport report;
    report.opened = true;
    report.loaded = true;
    report.columns = map.columns;
    report.rows = map.rows;
    report.depth = map.depth;
    report.width = map.width;
    report.height = map.height;
    report.length = map.length;
    for (int column = 0; column < map.columns; ++column) {
        for (int row = 0; row < map.rows; ++row) {
            for (int depth = 0; depth < map.depth; ++depth) {
                report.solidCells += map.cubeIsNull(column, row, depth) ? 0 : 1;
            }
        }
    }
    report.spawns = simulateAllSpawns(map);
    report.sky = checkSky(map);
    return report;
}

void printCheckReport(const CheckReport& r, std::ostream& out) {
    out << "level " << r.path << "\n";
    if (!r.opened) {
        out << "Error reading file at: " << r.path << "\n";
        return;
    }
    printFused(r.text, out);
    if (!r.loaded) {
        out << r.loadError << "\n";
        return;
    }
    printReading(r.text, out);
    int64_t cells = int64_t(r.columns) * r.rows * r.depth;
    out << "grid: " << r.columns << " " << plural(r.columns, "column", "columns") << " (x), "
        << r.rows << " " << plural(r.rows, "row", "rows") << " (y), " << r.depth
        << " depth (z): " << cells << " " << plural(cells, "cell", "cells") << ", "
        << r.solidCells << " solid\n";
    out << "extents: width " << r.width << ", height " << r.height << ", length " << r.length
        << "\n";
    for (const SpawnResult& s : r.spawns) {
        out << describeSpawn(s) << "\n";
    }
    printSky(r.sky, out);
    printVerdict(r, out);
}

void printCheckWarnings(const CheckReport& r, std::ostream& out) {
    if (!r.opened) {
        out << "Error reading file at: " << r.path << "\n";
        return;
    }
    printFused(r.text, out);
    if (!r.loaded) {
        out << r.loadError << "\n";
        return;
    }
    printReading(r.text, out);
    for (const SpawnResult& s : r.spawns) {
        if (!spawnLands(s)) {
            out << describeSpawn(s) << "\n";
        }
    }
    if (r.sky.open > 0) {
        printSky(r.sky, out);
    }
    if (checkExitStatus(r) != 0) {
        printVerdict(r, out);
    }
}

int checkExitStatus(const CheckReport& r) {
    if (!r.opened || !r.loaded) {
        return 1;
    }
    int spawnsDown = 0;
    return problemCount(r, spawnsDown) == 0 ? 0 : 1;
}
