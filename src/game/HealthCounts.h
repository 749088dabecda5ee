#pragma once

#include <cstdint>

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
