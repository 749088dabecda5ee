#pragma once

#include <string>
#include <vector>

#include "net/Result.h"

struct MapManager;

// The level the server loads when none is given: Resources/mapdata beside the program
// (the build tree, and every earlier layout) if it is there, else the one in the data
// folder of an install; when neither is there, the first, so the error names it.
std::string defaultLevelPath();

// Loads the level at `path` and returns its text (a journal keeps it), or the fault of a
// file that cannot be read or a level the loader refuses.
Result<std::string> loadLevel(MapManager& map, const std::string& path);

// The server's own check of a loaded level: one warning per spawn point where a player
// who joins would not land, empty when every spawn lands.
std::vector<std::string> spawnWarnings(MapManager& map);
