#include "operator/Startup.h"

#include <unistd.h>

#include "player/SpawnCheck.h"
#include "world/FileLoader.h"
#include "world/FilePath.h"
#include "world/MapManager.h"

namespace {

constexpr const char* kLevelName = "mapdata";

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string defaultLevelPath() {
    const std::string beside = getResourcePath(kLevelName);
    if (readable(beside)) return beside;
    const std::string installed = getInstalledDataPath(kLevelName);
    return readable(installed) ? installed : beside;
}

Result<std::string> loadLevel(MapManager& map, const std::string& path) {
    Result<std::string> text = fileStringContents(path);
    if (!text) return text;
    Result<> loaded = map.init(text.value);
    if (!loaded) return Fault{loaded.fault->line, "the level " + path + " was refused"};
    return text;
}

std::vector<std::string> spawnWarnings(MapManager& map) {
    std::vector<std::string> warnings;
    for (const SpawnResult& spawn : simulateAllSpawns(map)) {
        if (!spawnLands(spawn)) warnings.push_back("warning: " + describeSpawn(spawn));
    }
    return warnings;
}
