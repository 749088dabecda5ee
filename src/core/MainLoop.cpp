#include "core/MainLoop.h"

#include <string>

#include "core/Console.h"
#include "core/MatchJournals.h"
#include "core/Server.h"
#include "core/Timing.h"
#include "game/LiveView.h"
#include "shell/ViewServer.h"

int64_t MainLoop::now() const { return clock != nullptr ? clock() : getCurrentMillisecond(); }

// The board only takes the texts.
void tellView(ViewFeed& feed, ViewBoard& board, const Server& server, int64_t startMs) {
    const bool frame = feed.turn(server.players, startMs, wallClockNowMs(), board.watched());
    board.publish(feed.texts, frame ? &feed.frame : nullptr);
}

bool MainLoop::turn(Server& server, AdminInput& console, int64_t startMs) {
    server.update(startMs);
    if (view != nullptr && viewBoard != nullptr) tellView(*view, *viewBoard, server, startMs);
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
