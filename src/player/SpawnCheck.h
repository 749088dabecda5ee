#pragma once

#include <string>
#include <vector>

#include "math/Vector.h"

struct MapManager;

// Runs the server's own player physics from each spawn point, with no key held, to
// see where a player who just joined ends up.

enum class SpawnOutcome {
    Lands,
    StartsInside,  // the body overlaps a cube at the spawn point
    FallsOut,      // the body dropped below the level
    StillFalling,  // neither at rest nor out after the tick bound
};

// Generous: a player falls about 0.25 * n * n units in n ticks.
constexpr int kSettleTickBound = 3600;

struct SpawnResult {
    int row = 0;
    SpawnOutcome outcome = SpawnOutcome::Lands;
    int ticks = 0;   // updates until at rest, out of the level, or the bound
    vec3 start;      // position right after spawning
    vec3 look;       // view direction right after spawning
    vec3 end;        // position when the run stopped
    float feet = 0;  // bottom of the body when the run stopped
    bool outside = false;  // the spawn point lies beyond the level's x or z extent
    // Lands, FallsOut: the cell under the player's centre (row: the floor's cell);
    // StartsInside: the first solid cell the body overlaps.
    int cellColumn = 0;
    int cellRow = 0;
    int cellDepth = 0;
};

bool spawnLands(const SpawnResult& result);
// One line on what happened, "spawn 4: falls out of the level after 40 ticks: ...".
std::string describeSpawn(const SpawnResult& result);

// The map is not changed; the player only needs a mutable pointer to it.
SpawnResult simulateSpawn(MapManager& map, int row, int tickBound = kSettleTickBound);
std::vector<SpawnResult> simulateAllSpawns(MapManager& map, int tickBound = kSettleTickBound);

// Places to stand: an empty cell over a solid one with room for a body above. A shot
// that leaves the level meets no cube and soaks nobody, so open sky over them matters.
struct SkyFloor {
    int row = 0;  // the row of the standing cell; the floor is at 64 * row
    int places = 0;
    int open = 0;
};

struct SkyReport {
    int places = 0;
    int open = 0;                  // places where a shot straight up meets no cube
    std::vector<SkyFloor> floors;  // by floor height, ascending
    // A column has at most one open place, as the floor of any lower one is overhead:
    // its row, or -1, for column c and depth d at c * depth + d.
    int depth = 0;
    std::vector<int> openRows;

    int openRow(int column, int depthIndex) const {
        return openRows[size_t(column) * size_t(depth) + size_t(depthIndex)];
    }
};

SkyReport checkSky(const MapManager& map);
