#pragma once

// The benchmarks are programs of their own: what they cannot set up they say and stop.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/Result.h"
#include "world/FileLoader.h"
#include "world/MapManager.h"

template <typename T>
T orExit(Result<T> result) {
    if (!result) {
        std::printf("%s: %s\n", result.fault->line.c_str(), result.fault->reason.c_str());
        std::exit(1);
    }
    return std::move(result.value);
}

inline void orExit(Result<> result) {
    if (!result) {
        std::printf("%s: %s\n", result.fault->line.c_str(), result.fault->reason.c_str());
        std::exit(1);
    }
}

// The level the server ships with, as the loader reads it.
inline std::string shippedLevelText() {
    return orExit(fileStringContents(CUBEARENA_SOURCE_DIR "/Resources/mapdata"));
}
