#include "player/SpawnCheck.h"

#include <sstream>

#include "math/Collisions.h"
#include "player/Player.h"
#include "world/MapManager.h"

namespace {

constexpr float kCellEdgeF = static_cast<float>(kCellEdge);
constexpr float kTickMs = 16.0f;
// Standing on a floor, the body reaches into this many cells above it (150 tall: three).
constexpr int kBodyCells = static_cast<int>(kBodySize.y) / kCellEdge + 1;
// A standing body's centre above the floor it stands on.
constexpr float kBodyHalfHeight = kBodySize.y / 2.0f;

bool firstSolidOverlap(const MapManager& map, const Box& body, int& column, int& row,
                       int& depth) {
    for (int c = map.getColumn(body.min.x); c <= map.getColumn(body.max.x); ++c) {
        for (int r = map.getRow(body.min.y); r <= map.getRow(body.max.y); ++r) {
            for (int d = map.getDepth(body.min.z); d <= map.getDepth(body.max.z); ++d) {
                const Box cell = map.getCube(c, r, d);
                if (cell.cubeType != 0 && intersects(body, cell)) {
                    column = c;
                    row = r;
                    depth = d;
                    return true;
                }
            }
        }
    }
    return false;
}

bool solid(const MapManager& map, int column, int row, int depth) {
    return map.getCube(column, row, depth).cubeType != 0;
}

// The standing cell is the empty one at `row`, on the solid cell below it.
bool placeToStand(const MapManager& map, int column, int row, int depth) {
    if (row < 1 || row >= map.rows || !solid(map, column, row - 1, depth)) {
        return false;
    }
    for (int r = row; r < row + kBodyCells && r < map.rows; ++r) {
        if (solid(map, column, r, depth)) {
            return false;
        }
    }
    return true;
}

bool openSkyAbove(const MapManager& map, int column, int row, int depth) {
    vec3 eye((float(column) + 0.5f) * kCellEdgeF, float(row) * kCellEdgeF + kBodyHalfHeight,
             (float(depth) + 0.5f) * kCellEdgeF);
    return map.pointOfIntersection(eye, vec3(0.0f, 1.0f, 0.0f)).x < 0.0f;
}

}  // namespace

std::string describeSpawn(const SpawnResult& s) {
    std::ostringstream out;
    out << "spawn " << s.row << ": ";
    switch (s.outcome) {
    case SpawnOutcome::Lands:
        out << "lands after " << s.ticks << " " << (s.ticks == 1 ? "tick" : "ticks")
            << " on the floor at y " << int(s.feet) / 64 * 64 << " in column " << s.cellColumn
            << ", depth " << s.cellDepth << " (rests at " << s.end.x << " " << s.end.y << " "
            << s.end.z << ")";
        break;
    case SpawnOutcome::StartsInside:
        out << "starts inside a cube at column " << s.cellColumn << ", row " << s.cellRow
            << ", depth " << s.cellDepth << " (spawn point " << s.start.x << " " << s.start.y
            << " " << s.start.z << ")";
        break;
    case SpawnOutcome::FallsOut:
        out << "falls out of the level after " << s.ticks << " ticks: ";
        if (s.outside) {
            out << "the spawn point lies outside the level";
        } else {
            out << "nothing below column " << s.cellColumn << ", depth " << s.cellDepth;
        }
        out << " (spawn point " << s.start.x << " " << s.start.y << " " << s.start.z << ")";
        break;
    case SpawnOutcome::StillFalling:
        out << "still falling after " << s.ticks << " ticks, at y " << s.end.y;
        break;
    }
    return out.str();
}

bool spawnLands(const SpawnResult& result) { return result.outcome == SpawnOutcome::Lands; }

SpawnResult simulateSpawn(MapManager& map, int row, int tickBound) {
    Player player('1', "check", 0.0f);
    player.setMapMan(&map);
    player.spawnAt(row);

    SpawnResult result;
    result.row = row;
    result.start = player.getPosition();
    result.look = player.getDirection();
    result.outside = map.outOfBounds(vec3(result.start.x, 0.0f, result.start.z));
    auto finish = [&](SpawnOutcome outcome, int ticks) {
        result.outcome = outcome;
        result.ticks = ticks;
        result.end = player.getPosition();
        result.feet = player.getBox().min.y;
        if (outcome != SpawnOutcome::StartsInside) {
            result.cellColumn = map.getColumn(result.end.x);
            result.cellRow = map.getRow(result.feet - 1.0f);
            result.cellDepth = map.getDepth(result.end.z);
        }
        return result;
    };

    if (map.collides(player.getBox())) {
        firstSolidOverlap(map, player.getBox(), result.cellColumn, result.cellRow,
                          result.cellDepth);
        return finish(SpawnOutcome::StartsInside, 0);
    }
    for (int tick = 1; tick <= tickBound; ++tick) {
        // At rest: standing still, gravity's smallest step down is blocked.
        bool standing = !player.airborne && player.verticalSpeed == 0.0f;
        float before = player.getPosition().y;
        player.update(float(tick) * kTickMs);
        if (standing && !player.airborne && player.getPosition().y == before) {
            return finish(SpawnOutcome::Lands, tick);
        }
        if (player.getBox().max.y < 0.0f) {
            return finish(SpawnOutcome::FallsOut, tick);
        }
    }
    return finish(SpawnOutcome::StillFalling, tickBound);
}

std::vector<SpawnResult> simulateAllSpawns(MapManager& map, int tickBound) {
    std::vector<SpawnResult> results;
    for (int row = 0; row < kSpawnRowCount; ++row) {
        results.push_back(simulateSpawn(map, row, tickBound));
    }
    return results;
}

SkyReport checkSky(const MapManager& map) {
    SkyReport report;
    report.depth = map.depth;
    report.openRows.assign(size_t(map.columns) * size_t(map.depth), -1);
    for (int row = 1; row < map.rows; ++row) {
        SkyFloor floor;
        floor.row = row;
        for (int column = 0; column < map.columns; ++column) {
            for (int depth = 0; depth < map.depth; ++depth) {
                if (!placeToStand(map, column, row, depth)) {
                    continue;
                }
                ++floor.places;
                if (openSkyAbove(map, column, row, depth)) {
                    ++floor.open;
                    report.openRows[size_t(column) * size_t(map.depth) + size_t(depth)] = row;
                }
            }
        }
        if (floor.places > 0) {
            report.places += floor.places;
            report.open += floor.open;
            report.floors.push_back(floor);
        }
    }
    return report;
}
