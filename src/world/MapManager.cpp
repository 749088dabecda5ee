#include "world/MapManager.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "core/Console.h"
#include "math/Collisions.h"
#include "math/MathOps.h"

namespace {

constexpr int kCoarseSamples = 5000;
constexpr int kBackUpSteps = 64;
constexpr int kFineSamples = 65;
constexpr float kRayLength = 10000.0f;
const vec3 kMiss(-1.0f, -1.0f, -1.0f);

// Truncation toward zero that saturates instead of overflowing; not-a-number gives 0.
int truncateToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int cellIndex(float coordinate, int count) {
    return clamp(truncateToInt(coordinate) / kCellEdge, 0, count - 1);
}

std::string countsText(int columns, int rows, int depth) {
    return "columns " + std::to_string(columns) + ", rows " + std::to_string(rows) + ", depth " +
           std::to_string(depth);
}

}  // namespace

void MapManager::init(std::string text) {
    std::string error;
    if (!tryInit(std::move(text), error)) {
        printLine(error);
        std::exit(1);
    }
}

bool MapManager::tryInit(std::string text, std::string& error) {
    *this = MapManager();
    cubeSize = static_cast<float>(kCellEdge);

    // Formatted reads: a failed read leaves 0 and every later read fails too.
    std::istringstream in(std::move(text));
    int c = 0;
    int r = 0;
    int d = 0;
    in >> c >> r >> d;

    if (c < 1 || r < 1 || d < 1) {
        error = "Error loading map: every count must be at least 1 (" + countsText(c, r, d) + ")";
        return false;
    }
    // c * r fits in 64 bits; once it is within the limit, so does (c * r) * d.
    const int64_t face = int64_t{c} * r;
    if (face > kMaxCells || face * d > kMaxCells) {
        error = "Error loading map: a grid of " + std::to_string(c) + " x " + std::to_string(r) +
                " x " + std::to_string(d) + " cells (columns x rows x depth) exceeds the limit of " +
                std::to_string(kMaxCells) + " cells";
        return false;
    }

    columns = c;
    rows = r;
    depth = d;
    width = static_cast<float>(columns * kCellEdge);
    height = static_cast<float>(rows * kCellEdge);
    length = static_cast<float>(depth * kCellEdge);

    cubes.resize(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        cubes[i].resize(static_cast<size_t>(rows));
        for (int j = 0; j < rows; ++j) {
            std::vector<Box>& line = cubes[i][j];
            line.reserve(static_cast<size_t>(depth));
            for (int k = 0; k < depth; ++k) {
                const vec3 centre(static_cast<float>(kCellEdge * i + kCellEdge / 2),
                                  static_cast<float>(kCellEdge * j + kCellEdge / 2),
                                  static_cast<float>(kCellEdge * k + kCellEdge / 2));
                Box cell(centre, static_cast<float>(kCellEdge));
                in >> cell.cubeType >> cell.cubeParam;
                line.push_back(cell);
            }
        }
    }
    return true;
}

bool MapManager::cubeIsNull(int column, int row, int depthIndex) const {
    if (column < 0 || column >= columns || row < 0 || row >= rows || depthIndex < 0 ||
        depthIndex >= depth) {
        return false;
    }
    return cubes[column][row][depthIndex].cubeType == 0;
}

bool MapManager::outOfBounds(vec3 p) const {
    return p.x < 0 || p.x > width || p.y < 0 || p.y > height || p.z < 0 || p.z > length;
}

int MapManager::getColumn(float x) const { return cellIndex(x, columns); }
int MapManager::getRow(float y) const { return cellIndex(y, rows); }
int MapManager::getDepth(float z) const { return cellIndex(z, depth); }

vec3 MapManager::cubeIndices(vec3 p) const {
    return {static_cast<float>(getColumn(p.x)), static_cast<float>(getRow(p.y)),
            static_cast<float>(getDepth(p.z))};
}

bool MapManager::collides(Box box) const {
    const int c0 = getColumn(box.min.x);
    const int c1 = getColumn(box.max.x);
    const int r0 = getRow(box.min.y);
    const int r1 = getRow(box.max.y);
    const int d0 = getDepth(box.min.z);
    const int d1 = getDepth(box.max.z);
    for (int i = c0; i <= c1; ++i) {
        for (int j = r0; j <= r1; ++j) {
            for (int k = d0; k <= d1; ++k) {
                const Box& cell = cubes[i][j][k];
                if (cell.cubeType != 0 && intersects(box, cell)) return true;
            }
        }
    }
    return false;
}

bool MapManager::collides(vec3 p) const {
    const Box& cell = cubes[getColumn(p.x)][getRow(p.y)][getDepth(p.z)];
    return cell.cubeType != 0 && intersects(cell, p);
}

vec3 MapManager::boxToCheckForLineIntersection(vec3 start, vec3 step) const {
    vec3 p = start;
    vec3 coarseHit = kMiss;
    for (int taken = 0; taken < kCoarseSamples; ++taken) {
        if (collides(p)) {
            coarseHit = cubeIndices(p);
            // Back up for the fine walk, but never behind the start: a cell there is
            // not in the shot's way.
            p = taken <= kBackUpSteps ? start : p - step * static_cast<float>(kBackUpSteps);
            break;
        }
        p += step;
    }
    for (int i = 0; i < kFineSamples; ++i) {
        if (collides(p)) return cubeIndices(p);
        p += step;
    }
    // The backed-up samples are not the coarse ones (a subtraction rounds differently
    // from the additions), so the fine walk can stop a hair short of the cube the
    // coarse walk met: that cube is still in the way.
    return coarseHit;
}

vec3 MapManager::pointOfIntersection(vec3 start, vec3 direction) const {
    const vec3 cell = boxToCheckForLineIntersection(start, direction);
    if (!(cell.x >= 0.0f)) return kMiss;
    const Box& cube = cubes[static_cast<int>(cell.x)][static_cast<int>(cell.y)]
                           [static_cast<int>(cell.z)];
    const vec3 end = start + direction * kRayLength;
    vec3 entry;
    vec3 normal;
    intersectsLineAABB(start, end, cube, entry, normal);
    return entry;
}
