// One player's tick and shot ray on the shipped arena.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchLevel.h"
#include "player/Player.h"
#include "world/FileLoader.h"
#include "world/MapManager.h"

namespace {

MapManager& arena() {
    static MapManager map = [] {
        MapManager m;
        orExit(m.init(shippedLevelText()));
        return m;
    }();
    return map;
}

Player playerAt(int row) {
    Player p('1', "bench", 0.0f);
    p.setMapMan(&arena());
    p.spawnAt(row);
    return p;
}

// Every few ticks the player is put back where it started, so every measured tick is of
// the same kind (still walking on open floor, still falling through open air).
constexpr int kTicksPerRun = 32;

void tickFrom(benchmark::State& state, const Player& start) {
    Player p = start;
    int tick = 0;
    for (auto _ : state) {
        p.update(0.0f);
        benchmark::DoNotOptimize(p.position);
        if (++tick == kTicksPerRun) {
            tick = 0;
            p = start;
        }
    }
}

void BM_UpdateWalking(benchmark::State& state) {
    Player start = playerAt(4);
    for (int i = 0; i < 20; ++i) start.update(0.0f);  // land on the floor
    start.setKey(KEY_FORWARD, true);
    start.setKey(KEY_STRAFE_PLUS, true);
    tickFrom(state, start);
}
BENCHMARK(BM_UpdateWalking);

void BM_UpdateFalling(benchmark::State& state) {
    Player start = playerAt(4);
    start.moveAll(vec3(0.0f, 500.0f, 0.0f), 1.0f);  // 32 ticks fall 264 units, well clear
    tickFrom(state, start);
}
BENCHMARK(BM_UpdateFalling);

void BM_ShootFromSpawn(benchmark::State& state) {
    const Player p = playerAt(static_cast<int>(state.range(0)));
    const MapManager& map = arena();
    vec3 hit;
    for (auto _ : state) {
        hit = p.shoot(&map);
        benchmark::DoNotOptimize(hit);
    }
    // How far the ray ran before it met the level: the walk costs one lookup per unit.
    const vec3 d = hit - p.position;
    state.counters["range"] = d.length();
}
BENCHMARK(BM_ShootFromSpawn)->DenseRange(0, kSpawnRowCount - 1);

// A body's box against the level, as a move tests it: the compact walk (reference 0) or
// the walk over every cell (reference 1), over one copy of the level or 32 of them taken
// in turn, as a server of many arenas does, so that the level's cells leave the cache.
void BM_CollidesBody(benchmark::State& state) {
    const bool reference = state.range(0) != 0;
    const std::vector<MapManager> levels(static_cast<size_t>(state.range(1)), arena());
    std::mt19937 random(5);
    std::vector<Box> bodies;
    for (int n = 0; n < 4096; ++n) {
        const MapManager& m = levels[0];
        const vec3 centre(std::uniform_real_distribution<float>(0, m.width)(random),
                          std::uniform_real_distribution<float>(0, m.height)(random),
                          std::uniform_real_distribution<float>(0, m.length)(random));
        bodies.push_back(Box(centre, kBodySize));
    }
    size_t n = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const MapManager& m = levels[n % levels.size()];
        const Box& body = bodies[n % bodies.size()];
        const bool hit = reference ? m.referenceCollides(body) : m.collides(body);
        benchmark::DoNotOptimize(hit);
        hits += hit ? 1 : 0;
        ++n;
    }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(std::max<size_t>(n, 1));
}
BENCHMARK(BM_CollidesBody)->ArgsProduct({{0, 1}, {1, 32}})->ArgNames({"reference", "levels"});

}  // namespace
