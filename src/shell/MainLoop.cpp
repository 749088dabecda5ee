#include "shell/MainLoop.h"

#include <string>

#include "shell/Console.h"
#include "core/Server.h"
#include "core/Timing.h"

int64_t MainLoop::now() const { return clock != nullptr ? clock() : getCurrentMillisecond(); }

bool MainLoop::turn(Server& server, AdminInput& console, int64_t startMs) {
    server.update(startMs);
    const int64_t end = now();
    HealthCounts totals = server.healthCounts();
    totals.overrunTicks = overrunTicks;
    totals.consoleDrops = consoleDroppedLines();
    // The health line carries the console's own drops, so it may use the room kept for
    // it; when even that is full it is tried again on the next tick.
    health.print(totals, end, printReservedLine);
    std::vector<std::string> commands = console.take(kAdminCommandsPerTick);
    for (size_t i = 0; i < commands.size(); ++i) {
        const AdminAnswer answer = runAdminCommand(server, commands[i], end, totals);
        for (const std::string& text : answer.lines) printLine(text);
        if (answer.quit) return true;
    }
    return false;
}

int64_t MainLoop::finish(int64_t startMs) {
    const int64_t end = now();
    if (tickOverran(startMs, end)) ++overrunTicks;
    return end;
}
