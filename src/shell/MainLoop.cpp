#include "shell/MainLoop.h"

#include <chrono>
#include <string>

#include "shell/Console.h"
#include "shell/MatchJournals.h"
#include "shell/Notify.h"
#include "core/Server.h"
#include "core/Timing.h"
#include "game/LiveView.h"
#include "shell/ControlSocket.h"
#include "shell/MetricsServer.h"
#include "shell/ViewServer.h"

AdminShell serverShell(Server& server) {
    AdminShell shell;
    shell.kick = [&server](char id) { server.kick(id); };
    shell.announce = [&server](std::string_view text) { server.announce(text); };
    shell.sayLines = &server.consoleSayLines;
    shell.sayLinesWithheld = &server.consoleSayLinesWithheld;
    return shell;
}

int64_t MainLoop::now() const { return clock != nullptr ? clock() : getCurrentMillisecond(); }

// The board only takes the texts.
void tellView(ViewFeed& feed, ViewBoard& board, const Server& server, int64_t startMs) {
    const bool frame = feed.turn(server.players, startMs, wallClockNowMs(), board.watched());
    board.publish(feed.texts, frame ? &feed.frame : nullptr);
}

namespace {

void publish(Server& server, const HealthCounts& totals, MetricsSnapshot& snapshot, MetricsBoard& board) {
    snapshot.players = server.players.size();
    snapshot.traffic = server.traffic;
    snapshot.health = totals;
    snapshot.receiptsSent = server.receiver.receiptsSent.load(std::memory_order_relaxed);
    snapshot.journalRecording = server.journal.recording();
    snapshot.journalBytes = server.journal.bytesWritten();
    snapshot.journalStops = server.journalStops;
    board.publish(snapshot);
}

}  // namespace

bool MainLoop::turn(Server& server, AdminInput& console, int64_t startMs) {
    const auto tickStart = std::chrono::steady_clock::now();
    server.update(startMs);
    snapshot.tickDuration.observe(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tickStart).count());
    if (view != nullptr && viewBoard != nullptr) tellView(*view, *viewBoard, server, startMs);
    const int64_t end = now();
    HealthCounts totals = server.healthCounts();
    totals.overrunTicks = overrunTicks;
    totals.consoleDrops = consoleDroppedLines();
    // The health line carries the console's own drops, so it may use the room kept for
    // it; when even that is full it is tried again on the next tick.
    health.print(totals, end, printReservedLine);
    const AdminShell shell = serverShell(server);
    size_t budget = kAdminCommandsPerTick;
    bool quit = false;
    if (control != nullptr) {
        for (const ControlCommand& command : control->take(budget)) {
            --budget;
            const AdminAnswer answer = runAdminCommand(server.game, shell, command.line, end, totals);
            control->answer(command.connection, answer.lines);
            if (answer.quit) {
                quit = true;
                break;
            }
        }
    }
    if (!quit) {
        std::vector<std::string> commands = console.take(budget);
        for (size_t i = 0; i < commands.size() && !quit; ++i) {
            const AdminAnswer answer = runAdminCommand(server.game, shell, commands[i], end, totals);
            for (const std::string& text : answer.lines) printLine(text);
            quit = answer.quit;
        }
    }
    const std::string status = serviceStatus.update(server.players.size(), totals.queueDrops, end);
    if (!status.empty()) notifyStatus(status);
    if (metrics != nullptr) publish(server, totals, snapshot, *metrics);
    return quit;
}

void MainLoop::sleptLate(double late) { snapshot.sleepLateness.observe(late > 0 ? late : 0); }

int64_t MainLoop::finish(int64_t startMs) {
    const int64_t end = now();
    if (tickOverran(startMs, end)) ++overrunTicks;
    return end;
}
