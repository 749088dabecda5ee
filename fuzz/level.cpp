// Level text into the loader, then the collision and ray queries on whatever loads.
//
// Input: the level file up to the first NUL byte, its line feeds removed as the file
// reader removes them; after it, query records of six raw floats each (a start point,
// then a direction or a point), at most kMaxQueries of them.
// Every level that loads is also probed at fixed points: its faces, cell boundaries,
// far outside, infinities and not-a-number.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "math/Box.h"
#include "math/Collisions.h"
#include "math/Vector.h"
#include "world/MapManager.h"

namespace {

// A legal grid may hold MapManager::kMaxCells cells, tens of megabytes; only grids
// built in a moment go through. Headers the loader refuses go through whatever they say.
constexpr int64_t kMaxFuzzCells = int64_t{1} << 16;
constexpr int kMaxQueries = 4;
constexpr float kCell = 64.0f;
const vec3 kBodySize(50.0f, 150.0f, 50.0f);

bool isMiss(vec3 v) { return v.x == -1.0f && v.y == -1.0f && v.z == -1.0f; }
bool isWhole(float v) { return std::floor(v) == v; }
bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float largest(vec3 v) { return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))); }

// The header read the way the loader reads it.
bool worthLoading(const std::string& text) {
    std::istringstream in(text);
    int c = 0;
    int r = 0;
    int d = 0;
    in >> c >> r >> d;
    if (c < 1 || r < 1 || d < 1) return true;
    const int64_t face = int64_t{c} * r;
    if (face > MapManager::kMaxCells) return true;
    const int64_t cells = face * d;
    return cells <= kMaxFuzzCells || cells > MapManager::kMaxCells;
}

void checkGrid(const MapManager& map) {
    FUZZ_CHECK(map.columns >= 1 && map.rows >= 1 && map.depth >= 1);
    FUZZ_CHECK(int64_t{map.columns} * map.rows * map.depth <= MapManager::kMaxCells);
    FUZZ_CHECK(map.cubeSize == kCell);
    FUZZ_CHECK(map.width == static_cast<float>(map.columns * 64));
    FUZZ_CHECK(map.height == static_cast<float>(map.rows * 64));
    FUZZ_CHECK(map.length == static_cast<float>(map.depth * 64));
    for (int i = 0; i < map.columns; ++i) {
        for (int j = 0; j < map.rows; ++j) {
            for (int k = 0; k < map.depth; ++k) {
                const Box cell = map.getCube(i, j, k);
                const vec3 low(kCell * static_cast<float>(i), kCell * static_cast<float>(j),
                               kCell * static_cast<float>(k));
                FUZZ_CHECK(cell.min.x == low.x && cell.min.y == low.y && cell.min.z == low.z);
                FUZZ_CHECK(cell.max.x == low.x + kCell && cell.max.y == low.y + kCell &&
                           cell.max.z == low.z + kCell);
            }
        }
    }
}

void checkPoint(const MapManager& map, vec3 p) {
    const int c = map.getColumn(p.x);
    const int r = map.getRow(p.y);
    const int d = map.getDepth(p.z);
    FUZZ_CHECK(c >= 0 && c < map.columns);
    FUZZ_CHECK(r >= 0 && r < map.rows);
    FUZZ_CHECK(d >= 0 && d < map.depth);
    const vec3 indices = map.cubeIndices(p);
    FUZZ_CHECK(indices.x == static_cast<float>(c) && indices.y == static_cast<float>(r) &&
               indices.z == static_cast<float>(d));

    const bool solidCell = map.getCube(c, r, d).cubeType != 0;
    FUZZ_CHECK(map.cubeIsNull(c, r, d) == !solidCell);
    FUZZ_CHECK(!map.cubeIsNull(-1, r, d) && !map.cubeIsNull(c, map.rows, d));

    // A point in a solid cube lies inside the level, and a body around it collides.
    const bool inSolid = map.collides(p);
    if (inSolid) FUZZ_CHECK(solidCell && !map.outOfBounds(p));
    const Box body(p, kBodySize);
    const bool bodyCollides = map.collides(body);
    if (inSolid && intersects(body, p)) FUZZ_CHECK(bodyCollides);
}

void checkRay(const MapManager& map, vec3 start, vec3 direction) {
    const vec3 cell = map.boxToCheckForLineIntersection(start, direction);
    const vec3 hit = map.pointOfIntersection(start, direction);
    // The skipping walk and the walk that tests every sample agree to the bit.
    const vec3 referenceCell = map.referenceBoxToCheckForLineIntersection(start, direction);
    FUZZ_CHECK(std::memcmp(&cell, &referenceCell, sizeof(vec3)) == 0);
    if (isMiss(cell)) {
        FUZZ_CHECK(isMiss(hit));
        return;
    }
    FUZZ_CHECK(isWhole(cell.x) && isWhole(cell.y) && isWhole(cell.z));
    const int c = static_cast<int>(cell.x);
    const int r = static_cast<int>(cell.y);
    const int d = static_cast<int>(cell.z);
    FUZZ_CHECK(c >= 0 && c < map.columns && r >= 0 && r < map.rows && d >= 0 && d < map.depth);
    const Box cube = map.getCube(c, r, d);
    FUZZ_CHECK(cube.cubeType != 0);

    // The walk's samples lie on the traced segment, so for rays of game-like size the
    // entry point is on the cube found, give or take rounding.
    if (!finite(start) || !finite(direction)) return;
    if (largest(start) > 1.0e5f || largest(direction) > 16.0f) return;
    FUZZ_CHECK(finite(hit));
    const float slack = 1.0f + 1.0e-5f * (largest(start) + 10000.0f * largest(direction));
    FUZZ_CHECK(hit.x >= cube.min.x - slack && hit.x <= cube.max.x + slack);
    FUZZ_CHECK(hit.y >= cube.min.y - slack && hit.y <= cube.max.y + slack);
    FUZZ_CHECK(hit.z >= cube.min.z - slack && hit.z <= cube.max.z + slack);
}

void probeFixedPoints(const MapManager& map) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float extents[3] = {map.width, map.height, map.length};
    float values[3][9];
    for (int axis = 0; axis < 3; ++axis) {
        const float far = extents[axis];
        const float list[9] = {-1.0e9f, -0.5f, 0.0f, 63.999f, 64.0f, far, far + 1.0f, inf, nan};
        for (int n = 0; n < 9; ++n) values[axis][n] = list[n];
    }
    for (float x : values[0])
        for (float y : values[1])
            for (float z : values[2]) checkPoint(map, vec3(x, y, z));

    const vec3 centre(map.width / 2.0f, map.height / 2.0f, map.length / 2.0f);
    // A ray that misses costs two walks of 5065 samples; the fuzzed queries add the rest.
    checkRay(map, centre, vec3(0, -1, 0));
    checkRay(map, vec3(-100.0f, 32.0f, 32.0f), vec3(0.57735f, 0.57735f, 0.57735f));
}

int runLevel(const uint8_t* data, size_t size) {
    size_t textSize = 0;
    while (textSize < size && data[textSize] != 0) ++textSize;
    std::string text;
    for (size_t n = 0; n < textSize; ++n) {
        if (data[n] != '\n') text += static_cast<char>(data[n]);
    }
    if (!worthLoading(text)) return -1;  // keep such inputs out of the corpus

    MapManager map;
    const Result<> loaded = map.init(text);
    if (!loaded) {
        FUZZ_CHECK(loaded.fault->line.rfind("Error loading map: ", 0) == 0);
        FUZZ_CHECK(map.columns == 0 && map.rows == 0 && map.depth == 0);
        return 0;
    }
    checkGrid(map);
    probeFixedPoints(map);

    FuzzBytes queries{data + textSize, size - textSize};
    if (!queries.empty()) queries.take<uint8_t>();  // the NUL
    for (int n = 0; n < kMaxQueries && !queries.empty(); ++n) {
        const vec3 start = queries.take<vec3>();
        const vec3 other = queries.take<vec3>();
        checkPoint(map, start);
        checkRay(map, start, other);
        const Box box(start, other);
        map.collides(box);
    }
    return 0;
}

}  // namespace

int fuzzLevel(const uint8_t* data, size_t size) { return runLevel(data, size); }

CUBEARENA_FUZZ_ENTRY(fuzzLevel)
