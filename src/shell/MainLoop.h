#pragma once

#include <cstdint>

#include "operator/Admin.h"
#include "operator/Health.h"

struct Server;

// What the main loop does between two ticks, but for the clean stop, which ends the
// process: the tick, the health line, a few console commands, and the count of turns
// that took longer than the tick's period, all of it measured.
struct MainLoop {
    HealthLine health;
    uint64_t overrunTicks = 0;
    int64_t (*clock)() = nullptr;  // the main loop's clock; getCurrentMillisecond if unset

    int64_t now() const;
    // The tick at startMs, the health line, then at most kAdminCommandsPerTick console
    // commands, their answers printed; true when one of them asked to quit (the commands
    // behind it wait).
    bool turn(Server& server, AdminInput& console, int64_t startMs);
    // Ends the turn that started at startMs, after everything else the loop did: counts
    // it when it overran, and returns the clock reading.
    int64_t finish(int64_t startMs);
};
