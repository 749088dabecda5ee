#pragma once

#include <cstdint>

#include "operator/Admin.h"
#include "operator/Health.h"
#include "operator/Metrics.h"
#include "operator/ServiceStatus.h"

struct ControlSocket;
struct MetricsBoard;
struct Server;
struct ViewBoard;
struct ViewFeed;

// The server's entry points, for the commands.
AdminShell serverShell(Server& server);

// What the main loop does between two ticks, but for the clean stop, which ends the
// process: the tick, the health line, a few commands, the service manager's status
// line, the metrics' snapshot, and the count of turns that took longer than the tick's
// period, all of it measured.
struct MainLoop {
    HealthLine health;
    ServiceStatus serviceStatus;
    uint64_t overrunTicks = 0;
    int64_t (*clock)() = nullptr;  // the main loop's clock; getCurrentMillisecond if unset
    ControlSocket* control = nullptr;  // the control socket, if one is open
    MetricsBoard* metrics = nullptr;   // where the snapshot goes, if metrics are served
    MetricsSnapshot snapshot;          // the histograms gather here between publications
    // The live view, when it is served: told after each tick.
    ViewFeed* view = nullptr;
    ViewBoard* viewBoard = nullptr;

    int64_t now() const;
    // The tick at startMs, the health line, then at most kAdminCommandsPerTick commands,
    // the control socket's first (one at a time from each of its few connections), then
    // the console's, their answers handed back or printed; true when one of them asked to
    // quit (the commands behind it wait).
    bool turn(Server& server, AdminInput& console, int64_t startMs);
    // The main loop slept `late` seconds longer than it asked.
    void sleptLate(double late);
    // Ends the turn that started at startMs, after everything else the loop did: counts
    // it when it overran, and returns the clock reading.
    int64_t finish(int64_t startMs);
};

// What the live view is told after the tick that started at startMs: the turn's events,
// and a frame when someone watches and one is due.
void tellView(ViewFeed& feed, ViewBoard& board, const Server& server, int64_t startMs);
