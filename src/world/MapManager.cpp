#include "world/MapManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <istream>
#include <streambuf>
#include <unordered_map>

#include "math/Collisions.h"
#include "math/MathOps.h"

namespace {

constexpr int kCoarseSamples = 5000;
constexpr int kBackUpSteps = 64;
constexpr int kFineSamples = 65;
constexpr float kRayLength = 10000.0f;
const vec3 kMiss(-1.0f, -1.0f, -1.0f);

// The cell of a coordinate, clamped into the grid (not-a-number gives 0). The clamp is
// done in floats first, which gives the same index as clamping the truncated quotient:
// the last cell's near face is a whole number, and a float, exactly.
int cellIndex(float coordinate, int count) {
    const float last = static_cast<float>(kCellEdge * (count - 1));
    const float low = coordinate > 0.0f ? coordinate : 0.0f;
    return static_cast<int>(low < last ? low : last) / kCellEdge;
}

// Whether the box's extent [low, high] along one axis touches cell `cell`, whose faces lie
// at whole multiples of the edge, as the cells' own boxes have them.
bool touchesCell(int cell, float low, float high) {
    return static_cast<float>(kCellEdge * cell) <= high &&
           static_cast<float>(kCellEdge * (cell + 1)) >= low;
}

// Formatted reads straight from the level's text, which may be tens of megabytes: a
// string stream would read a copy of it. It only ever moves through the text.
struct TextReader : std::streambuf {
    explicit TextReader(const std::string& text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

uint64_t kindKey(int cubeType, int cubeParam) {
    return uint64_t{static_cast<uint32_t>(cubeType)} << 32 | static_cast<uint32_t>(cubeParam);
}

std::string countsText(int columns, int rows, int depth) {
    return "columns " + std::to_string(columns) + ", rows " + std::to_string(rows) + ", depth " +
           std::to_string(depth);
}

}  // namespace

Result<> MapManager::init(const std::string& text) {
    *this = MapManager();
    cubeSize = static_cast<float>(kCellEdge);

    // Formatted reads: a failed read leaves 0 and every later read fails too.
    TextReader reader(text);
    std::istream in(&reader);
    int c = 0;
    int r = 0;
    int d = 0;
    in >> c >> r >> d;

    if (c < 1 || r < 1 || d < 1) {
        return Fault{"Error loading map: every count must be at least 1 (" + countsText(c, r, d) + ")",
                     {}};
    }
    // c * r fits in 64 bits; once it is within the limit, so does (c * r) * d.
    const int64_t face = int64_t{c} * r;
    if (face > kMaxCells || face * d > kMaxCells) {
        return Fault{"Error loading map: a grid of " + std::to_string(c) + " x " + std::to_string(r) +
                         " x " + std::to_string(d) +
                         " cells (columns x rows x depth) exceeds the limit of " +
                         std::to_string(kMaxCells) + " cells",
                     {}};
    }

    columns = c;
    rows = r;
    depth = d;
    width = static_cast<float>(columns * kCellEdge);
    height = static_cast<float>(rows * kCellEdge);
    length = static_cast<float>(depth * kCellEdge);

    const size_t cells = static_cast<size_t>(face * d);
    kinds.push_back(CellKind{});
    cellKinds.assign(cells, 0);
    // The kinds met so far, by their two numbers; a run of equal cells asks it once.
    std::unordered_map<uint64_t, size_t> known{{kindKey(0, 0), 0}};
    CellKind last;
    size_t lastIndex = 0;
    for (size_t at = 0; at < cells; ++at) {
        CellKind kind;
        in >> kind.cubeType >> kind.cubeParam;
        // An empty 0 0 is what every cell starts as.
        if (kind.cubeType != 0 || kind.cubeParam != 0) {
            if (plainCells.empty() && !(kind == last)) {
                last = kind;
                lastIndex = known.try_emplace(kindKey(kind.cubeType, kind.cubeParam), kinds.size())
                                .first->second;
            }
            storeKind(at, kind, lastIndex);
            if (!plainCells.empty()) known.clear();
        }
        // A failed read keeps what it read; every later one fails, leaving the rest empty.
        if (!in) break;
    }
    buildClearance();
    return {};
}

void MapManager::storeKind(size_t offset, CellKind kind, size_t index) {
    if (!plainCells.empty()) {
        plainCells[offset] = kind;
        return;
    }
    if (index == kinds.size()) {
        if (kinds.size() == kMaxKinds) {
            // More kinds than the indices name (no editor writes such a level): every
            // cell keeps its own numbers from here on.
            plainCells.resize(cellKinds.size());
            for (size_t n = 0; n < cellKinds.size(); ++n) plainCells[n] = kinds[cellKinds[n]];
            cellKinds = {};
            kinds = {};
            plainCells[offset] = kind;
            return;
        }
        kinds.push_back(kind);
    }
    cellKinds[offset] = static_cast<uint16_t>(index);
}

void MapManager::setCubeType(int column, int row, int depthIndex, int cubeType) {
    const size_t at = cellOffset(column, row, depthIndex);
    CellKind kind = cellKind(at);
    kind.cubeType = cubeType;
    storeKind(at, kind, static_cast<size_t>(std::find(kinds.begin(), kinds.end(), kind) -
                                            kinds.begin()));
    buildClearance();
}

void MapManager::buildClearance() {
    constexpr uint8_t kFar = std::numeric_limits<uint8_t>::max();
    const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows) *
                         static_cast<size_t>(depth);
    clearance.assign(cells, kFar);
    for (size_t at = 0; at < cells; ++at) {
        if (cellKind(at).cubeType != 0) clearance[at] = 0;
    }
    // Two raster passes, each taking the 13 neighbours already visited, give the exact
    // king's-move distance: any shortest path can take its forward moves first.
    // Outside the level nothing is solid, so a neighbour there changes nothing.
    struct Neighbour {
        int di, dj, dk;
        ptrdiff_t offset;
    };
    std::vector<Neighbour> earlier;
    const auto rowStride = static_cast<ptrdiff_t>(depth);
    const auto columnStride = static_cast<ptrdiff_t>(rows) * rowStride;
    for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
            for (int dk = -1; dk <= 1; ++dk) {
                if ((di != 0 ? di : dj != 0 ? dj : dk) < 0) {
                    earlier.push_back({di, dj, dk, di * columnStride + dj * rowStride + dk});
                }
            }
        }
    }
    const auto inside = [](int index, int count) { return index >= 0 && index < count; };
    const auto relax = [&](int i, int j, int k, int sign) {
        const size_t at = cellOffset(i, j, k);
        uint8_t here = clearance[at];
        if (here == 0) return;
        const bool inner = i > 0 && i + 1 < columns && j > 0 && j + 1 < rows && k > 0 &&
                           k + 1 < depth;
        for (const Neighbour& n : earlier) {
            if (!inner && !(inside(i + sign * n.di, columns) && inside(j + sign * n.dj, rows) &&
                            inside(k + sign * n.dk, depth))) {
                continue;
            }
            const uint8_t there =
                clearance[static_cast<size_t>(static_cast<ptrdiff_t>(at) + sign * n.offset)];
            if (there < here - 1) here = static_cast<uint8_t>(there + 1);
        }
        clearance[at] = here;
    };
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            for (int k = 0; k < depth; ++k) relax(i, j, k, 1);
        }
    }
    for (int i = columns - 1; i >= 0; --i) {
        for (int j = rows - 1; j >= 0; --j) {
            for (int k = depth - 1; k >= 0; --k) relax(i, j, k, -1);
        }
    }
}

Box MapManager::getCube(int column, int row, int depthIndex) const {
    Box cell = cellBox(column, row, depthIndex);
    const CellKind kind = cellKind(cellOffset(column, row, depthIndex));
    cell.cubeType = kind.cubeType;
    cell.cubeParam = kind.cubeParam;
    return cell;
}

bool MapManager::cubeIsNull(int column, int row, int depthIndex) const {
    if (column < 0 || column >= columns || row < 0 || row >= rows || depthIndex < 0 ||
        depthIndex >= depth) {
        return false;
    }
    return cellKind(cellOffset(column, row, depthIndex)).cubeType == 0;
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

// Reads solidity from the clearance grid, one byte a cell, and never works out the cells'
// boxes: a body's cells are a few cached bytes of it.
bool MapManager::collides(Box box) const {
    if (clearance.empty()) return referenceCollides(box);
    const int c0 = getColumn(box.min.x);
    const int c1 = getColumn(box.max.x);
    const int r0 = getRow(box.min.y);
    const int r1 = getRow(box.max.y);
    const int d0 = getDepth(box.min.z);
    const int d1 = getDepth(box.max.z);
    if (c0 > c1 || r0 > r1 || d0 > d1) return false;
    // Along each axis the box touches either every cell of its clamped range or none
    // (none only when it lies beyond the level or a bound is not a number), so the
    // first cell of the range answers for all of them.
    if (!touchesCell(c0, box.min.x, box.max.x) || !touchesCell(r0, box.min.y, box.max.y) ||
        !touchesCell(d0, box.min.z, box.max.z)) {
        return false;
    }
    // Every cell of the range lies within `span` king's moves of its middle cell: when
    // the middle cell's clearance reaches further, none of them is solid.
    const int span = std::max({c1 - c0 + 1, r1 - r0 + 1, d1 - d0 + 1}) / 2;
    if (clearance[cellOffset((c0 + c1) / 2, (r0 + r1) / 2, (d0 + d1) / 2)] > span) return false;
    for (int i = c0; i <= c1; ++i) {
        for (int j = r0; j <= r1; ++j) {
            const uint8_t* line = &clearance[cellOffset(i, j, d0)];
            for (int k = 0; k <= d1 - d0; ++k) {
                if (line[k] == 0) return true;
            }
        }
    }
    return false;
}

bool MapManager::referenceCollides(Box box) const {
    const int c0 = getColumn(box.min.x);
    const int c1 = getColumn(box.max.x);
    const int r0 = getRow(box.min.y);
    const int r1 = getRow(box.max.y);
    const int d0 = getDepth(box.min.z);
    const int d1 = getDepth(box.max.z);
    for (int i = c0; i <= c1; ++i) {
        for (int j = r0; j <= r1; ++j) {
            for (int k = d0; k <= d1; ++k) {
                if (cellKind(cellOffset(i, j, k)).cubeType != 0 &&
                    intersects(box, cellBox(i, j, k))) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool MapManager::collides(vec3 p) const {
    const int c = getColumn(p.x);
    const int r = getRow(p.y);
    const int d = getDepth(p.z);
    return cellKind(cellOffset(c, r, d)).cubeType != 0 && intersects(cellBox(c, r, d), p);
}

int MapManager::walkEverySample(vec3& p, vec3 step, int limit) const {
    for (int taken = 0; taken < limit; ++taken) {
        if (collides(p)) return taken;
        p += step;
    }
    return limit;
}

namespace {

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// How many steps from `at` stay inside the cells within `reach` of `cell` along one
// axis: each addition moves by |step| give or take half an ulp of the sum, so this
// errs on the short side (the walk still checks where the steps land).
double stepsWithinReach(float at, float step, int cell, int count, int reach) {
    constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    double bound = 0.0;
    double room = 0.0;
    if (step > 0.0f) {
        if (cell + reach >= count) return kUnbounded;  // beyond the last cell is not solid
        bound = static_cast<double>(kCellEdge) * (cell + reach);
        room = bound - at;
    } else if (step < 0.0f) {
        if (cell - reach < 0) return kUnbounded;
        bound = static_cast<double>(kCellEdge) * (cell - reach + 1);
        room = at - bound;
    } else {
        return kUnbounded;
    }
    const double drift = std::max(std::fabs(static_cast<double>(at)), bound) * 0x1p-24;
    return room / (std::fabs(static_cast<double>(step)) + drift);
}

bool withinReach(int index, int cell, int reach) { return std::abs(index - cell) < reach; }

}  // namespace

// Adds the step exactly as walkEverySample does, but tests only the samples it cannot
// prove empty. The coordinates only ever move one way, so every sample between two
// samples lies, axis by axis, between their cells; when both lie within the clearance
// of a cell, so do all the samples between, and none of them can hit.
int MapManager::walkSkippingEmptyCells(vec3& p, vec3 step, int limit) const {
    if (clearance.empty() || !finite(p) || !finite(step)) return walkEverySample(p, step, limit);
    int taken = 0;
    while (taken < limit) {
        const int c = getColumn(p.x);
        const int r = getRow(p.y);
        const int d = getDepth(p.z);
        const int reach = clearance[cellOffset(c, r, d)];
        if (reach == 0) {
            if (collides(p)) return taken;
            p += step;
            ++taken;
            continue;
        }
        const double sure = std::min({stepsWithinReach(p.x, step.x, c, columns, reach),
                                      stepsWithinReach(p.y, step.y, r, rows, reach),
                                      stepsWithinReach(p.z, step.z, d, depth, reach),
                                      static_cast<double>(limit - taken)});
        const int skip = std::max(1, static_cast<int>(sure));
        vec3 q = p;
        for (int n = 0; n < skip; ++n) q += step;
        if (skip > 1 && !(withinReach(getColumn(q.x), c, reach) &&
                          withinReach(getRow(q.y), r, reach) &&
                          withinReach(getDepth(q.z), d, reach))) {
            // The estimate was too bold (it never should be): one sample at a time.
            p += step;
            ++taken;
            continue;
        }
        p = q;
        taken += skip;
    }
    return limit;
}

template <int (MapManager::*walk)(vec3&, vec3, int) const>
vec3 MapManager::firstSolidCell(vec3 start, vec3 step) const {
    vec3 p = start;
    const int taken = (this->*walk)(p, step, kCoarseSamples);
    vec3 coarseHit = kMiss;
    if (taken < kCoarseSamples) {
        coarseHit = cubeIndices(p);
        // Back up for the fine walk, but never behind the start: a cell there is
        // not in the shot's way.
        p = taken <= kBackUpSteps ? start : p - step * static_cast<float>(kBackUpSteps);
    }
    if ((this->*walk)(p, step, kFineSamples) < kFineSamples) return cubeIndices(p);
    // The backed-up samples are not the coarse ones (a subtraction rounds differently
    // from the additions), so the fine walk can stop a hair short of the cube the
    // coarse walk met: that cube is still in the way.
    return coarseHit;
}

vec3 MapManager::boxToCheckForLineIntersection(vec3 start, vec3 step) const {
    return firstSolidCell<&MapManager::walkSkippingEmptyCells>(start, step);
}

vec3 MapManager::referenceBoxToCheckForLineIntersection(vec3 start, vec3 step) const {
    return firstSolidCell<&MapManager::walkEverySample>(start, step);
}

vec3 MapManager::pointOfIntersection(vec3 start, vec3 direction) const {
    return entryPoint(start, direction, boxToCheckForLineIntersection(start, direction));
}

vec3 MapManager::referencePointOfIntersection(vec3 start, vec3 direction) const {
    return entryPoint(start, direction, referenceBoxToCheckForLineIntersection(start, direction));
}

vec3 MapManager::entryPoint(vec3 start, vec3 direction, vec3 cell) const {
    if (!(cell.x >= 0.0f)) return kMiss;
    const Box cube =
        getCube(static_cast<int>(cell.x), static_cast<int>(cell.y), static_cast<int>(cell.z));
    const vec3 end = start + direction * kRayLength;
    vec3 entry;
    vec3 normal;
    intersectsLineAABB(start, end, cube, entry, normal);
    return entry;
}
