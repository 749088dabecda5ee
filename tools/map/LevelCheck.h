#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "map/LevelText.h"
#include "player/SpawnCheck.h"

#include "net/Result.h"

struct MapManager;

// `cubearena-map check`: everything the tool finds out about one level file.
struct CheckReport {
    std::string path;
    bool opened = false;
    Fault readFault;  // when not opened: why, as the server says it
    bool loaded = false;
    std::string loadError;  // the server's own refusal line
    int columns = 0;
    int rows = 0;
    int depth = 0;
    float width = 0.0f;
    float height = 0.0f;
    float length = 0.0f;
    int64_t solidCells = 0;
    TextReport text;
    std::vector<SpawnResult> spawns;
    SkyReport sky;
};

CheckReport checkLevel(const std::string& path);
// The same, leaving the level in `map` when it loads.
CheckReport checkLevel(const std::string& path, MapManager& map);
// The grid's counts, spawns and sky of a level already loaded (no path, no text).
CheckReport checkLoadedLevel(MapManager& map);
void printCheckReport(const CheckReport& report, std::ostream& out);
// Only the lines of the report that warn or fail.
void printCheckWarnings(const CheckReport& report, std::ostream& out);
// 0 when the level loads, reads as written and every spawn lands; 1 otherwise.
int checkExitStatus(const CheckReport& report);
