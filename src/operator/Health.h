#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/HealthCounts.h"

// The operator's view of the tick's health: at most once a minute, and only when a count
// grew, one line with what happened since the last line. The first line can come a
// minute after the start at the earliest, so start-up prints nothing new.
struct HealthLine {
    static constexpr int64_t kIntervalMs = 60000;

    HealthCounts reported;  // the totals at the last line
    int64_t lastLineMs = 0;

    // The line to print for the totals at nowMs, or "" for none.
    std::string line(const HealthCounts& totals, int64_t nowMs);
    // Hands line() to printer, which may refuse it (a console with no room): then nothing
    // counts as reported, and a later call tries again with the counts it has by then.
    void print(const HealthCounts& totals, int64_t nowMs, bool (*printer)(std::string_view));
};

// True when a tick that started at startMs and ended at endMs took longer than its period.
bool tickOverran(int64_t startMs, int64_t endMs);

// The counts as the health line says them: "0 datagrams dropped by the queue bound; ...".
std::string describeCounts(const HealthCounts& counts);
