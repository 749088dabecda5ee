#include <benchmark/benchmark.h>

#include "math/Collisions.h"

static void BM_LineAABB(benchmark::State& state) {
    vec3 hit;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Line_AABB({-10, 5, 5}, {10, 5, 5}, {0, 0, 0}, {10, 10, 10}, hit));
    }
}
BENCHMARK(BM_LineAABB);
