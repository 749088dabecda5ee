#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "core/Admin.h"
#include "core/Console.h"
#include "core/Health.h"
#include "core/NetworkInfo.h"
#include "core/Notify.h"
#include "core/Options.h"
#include "core/Reasons.h"
#include "core/Server.h"
#include "core/Signals.h"
#include "core/Startup.h"
#include "core/Timing.h"
#include "operator/Metrics.h"
#include "operator/ServiceStatus.h"
#include "shell/ControlSocket.h"
#include "shell/MetricsServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Commands carried out between two ticks at most, from the console and the control
// socket together: a burst waits, in order, rather than holding up the game.
constexpr size_t kCommandsPerTick = 16;
// At a clean stop the control socket's clients get this long to read their answers.
constexpr int64_t kControlStopWaitMs = 500;

// What the shell runs around the server besides its console.
struct Surroundings {
    std::string journalPath;
    ControlSocket* control = nullptr;
    MetricsBoard* metrics = nullptr;
};

// Every player hears why the world state stops; the receive thread is stopped, the
// control socket's last answers are written out and its file removed, a journal is
// closed after the announcement it records, the console's lines are written out at
// exit, and the thread still blocked on standard input ends with the process.
[[noreturn]] void stopCleanly(Server& server, const std::string& cause, const Surroundings& around) {
    notifyStopping();
    server.announce("Server shutting down");
    server.stopReceiving();
    if (around.control != nullptr) around.control->stop(kControlStopWaitMs);
    if (!around.journalPath.empty()) {
        server.stopRecording();
        printLine("Journal closed: " + around.journalPath);
    }
    printLine("Server shutting down (" + cause + ")");
    std::exit(0);
}

int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The control socket's commands first (a few at most, one per connection), then the
// console's, within the budget; true when one asked to quit.
bool runCommands(Server& server, AdminInput& console, const Surroundings& around, int64_t nowMs,
                 const HealthCounts& totals) {
    const AdminShell shell = serverShell(server);
    size_t budget = kCommandsPerTick;
    if (around.control != nullptr) {
        for (const ControlCommand& command : around.control->take(budget)) {
            --budget;
            const AdminAnswer answer = runAdminCommand(server.game, shell, command.line, nowMs, totals);
            around.control->answer(command.connection, answer.lines);
            if (answer.quit) return true;
        }
    }
    for (const std::string& command : console.take(budget)) {
        const AdminAnswer answer = runAdminCommand(server.game, shell, command, nowMs, totals);
        for (const std::string& text : answer.lines) printLine(text);
        if (answer.quit) return true;
    }
    return false;
}

void publishMetrics(Server& server, const HealthCounts& totals, MetricsSnapshot& snapshot,
                    MetricsBoard& board, bool journalAsked) {
    snapshot.players = server.players.size();
    snapshot.traffic = server.traffic;
    snapshot.health = totals;
    snapshot.receiptsSent = server.receiptsSent.load(std::memory_order_relaxed);
    snapshot.journalAsked = journalAsked;
    snapshot.journalRecording = journalAsked && server.journal.recording();
    snapshot.journalBytes = server.journal.writtenBytes();
    board.publish(snapshot);
}

[[noreturn]] void runMainLoop(Server& server, AdminInput& console, const Surroundings& around) {
    HealthLine health;
    ServiceStatus serviceStatus;
    MetricsSnapshot snapshot;
    Watchdog watchdog = Watchdog::fromEnvironment();
    uint64_t overrunTicks = 0;
    for (;;) {
        const Clock::time_point tickStart = Clock::now();
        int64_t start = getCurrentMillisecond();
        server.update(start);
        const int64_t end = getCurrentMillisecond();
        snapshot.tickDuration.observe(secondsBetween(tickStart, Clock::now()));
        if (tickOverran(start, end)) ++overrunTicks;
        HealthCounts totals = server.healthCounts();
        totals.overrunTicks = overrunTicks;
        totals.consoleDrops = consoleDroppedLines();
        // The health line carries the console's own drops, so it may use the room kept for
        // it; when even that is full it is tried again on the next tick.
        health.print(totals, end, printReservedLine);
        if (runCommands(server, console, around, end, totals)) stopCleanly(server, "quit", around);
        const std::string status = serviceStatus.update(server.players.size(), totals.queueDrops, end);
        if (!status.empty()) notifyStatus(status);
        if (around.metrics != nullptr) {
            publishMetrics(server, totals, snapshot, *around.metrics, !around.journalPath.empty());
        }
        if (stopSignal() != 0) stopCleanly(server, stopSignalName(stopSignal()), around);
        watchdog.tick(end);
        int64_t wait = tickSleepMs(start, end);
        if (wait > 0) {
            const Clock::time_point asleep = Clock::now();
            usleep(static_cast<useconds_t>(wait * 1000));
            const double late = secondsBetween(asleep, Clock::now()) - static_cast<double>(wait) / 1000.0;
            snapshot.sleepLateness.observe(late > 0 ? late : 0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    installStopSignals();
    ServerOptions options;
    const int status = parseServerOptions(argc, argv, options, std::cout, std::cerr);
    if (status >= 0) return status;
    startConsoleWriter();

    // Spawn rows differ from run to run, as they did with the calendar time as the seed.
    Server server(static_cast<uint64_t>(std::time(nullptr)));
    const std::string level = options.levelPath.empty() ? defaultLevelPath() : options.levelPath;
    server.init(options.port, options.bindAddress, level);
    for (const std::string& warning : spawnWarnings(server.mapMan)) {
        printReason(warning, LogPriority::warning);
    }
    if (!options.journalPath.empty()) {
        std::string error;
        if (!server.startRecording(options.journalPath, wallClockMs(), error)) {
            printFatal("Error recording the match", error);
        }
        printLine("Recording the match to " + options.journalPath);
    }
    Surroundings around;
    around.journalPath = options.journalPath;
    // Neither is ever freed: a clean stop ends the process from inside the loop.
    if (!options.controlPath.empty()) {
        auto* control = new ControlSocket;
        std::string error;
        if (!control->open(options.controlPath, error) || !control->start()) {
            printFatal("Error opening the control socket",
                       error.empty() ? "cannot start the control socket's thread" : error);
        }
        printLine("Control socket at " + options.controlPath);
        around.control = control;
    }
    if (options.metricsPort >= 0) {
        auto* board = new MetricsBoard;
        auto* metrics = new MetricsServer;
        std::string error;
        if (!metrics->start(options.metricsAddress, options.metricsPort, *board, error)) {
            printFatal("Error serving metrics", error);
        }
        printLine("Metrics at http://" + metrics->address() + "/metrics");
        around.metrics = board;
    }
    printLine("Server is listening on port " + std::to_string(server.socketInfo.boundPort()));
    if (!server.startReceiving()) {
        printFatal("Error creating pthread: receiveThread", "cannot start the receive thread");
    }
    AdminInput console;
    startAdminConsole(console);
    notifyReady();
    runMainLoop(server, console, around);
}
