#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the server's defences did, as totals since the start.
struct HealthCounts {
    uint64_t queueDrops = 0;            // datagrams the inbound queue's bounds dropped
    uint64_t receiptsWithheld = 0;      // by the flood limits, as the three below
    uint64_t fullNoticesWithheld = 0;
    uint64_t refusalLinesWithheld = 0;
    uint64_t joinsWithheld = 0;          // over an address's join limit: answered as full
    uint64_t announcementsWithheld = 0;  // join and leave lines not printed or relayed
    uint64_t chatLinesWithheld = 0;     // not relayed: over a player's chat limit
    uint64_t overrunTicks = 0;          // ticks that took longer than their period
    uint64_t consoleDrops = 0;          // console lines the full console buffer dropped
};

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
