#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "core/Admin.h"
#include "core/Console.h"
#include "core/MainLoop.h"
#include "core/NetworkInfo.h"
#include "core/Notify.h"
#include "core/Options.h"
#include "core/Reasons.h"
#include "core/Server.h"
#include "core/Signals.h"
#include "core/Startup.h"
#include "core/Timing.h"
#include "game/LiveView.h"
#include "shell/ControlSocket.h"
#include "shell/MetricsServer.h"
#include "shell/ViewServer.h"
#include "world/TopView.h"

namespace {

using Clock = std::chrono::steady_clock;

// At a clean stop the control socket's clients get this long to read their answers.
constexpr int64_t kControlStopWaitMs = 500;

// Every player hears why the world state stops; the receive thread is stopped, the
// control socket's last answers are written out and its file removed, a journal is
// closed after the announcement it records, the console's lines are written out at
// exit, and the thread still blocked on standard input ends with the process. The
// metrics' threads end with it too.
[[noreturn]] void stopCleanly(Server& server, const std::string& cause, ControlSocket* control) {
    notifyStopping();
    server.announce("Server shutting down");
    server.stopReceiving();
    if (control != nullptr) control->stop(kControlStopWaitMs);
    for (const std::string& line : server.stopRecording()) {
        if (!line.empty()) printLine(line);
    }
    printLine("Server shutting down (" + cause + ")");
    std::exit(0);
}

[[noreturn]] void runMainLoop(Server& server, AdminInput& console, MainLoop& loop) {
    Watchdog watchdog = Watchdog::fromEnvironment();
    for (;;) {
        const int64_t start = loop.now();
        if (loop.turn(server, console, start)) stopCleanly(server, "quit", loop.control);
        if (stopSignal() != 0) stopCleanly(server, stopSignalName(stopSignal()), loop.control);
        watchdog.tick(loop.now());
        // The period is spent on all of the above, so that is what counts as an overrun.
        const int64_t end = loop.finish(start);
        int64_t wait = tickSleepMs(start, end);
        if (wait > 0) {
            const Clock::time_point asleep = Clock::now();
            usleep(static_cast<useconds_t>(wait * 1000));
            loop.sleptLate(std::chrono::duration<double>(Clock::now() - asleep).count() -
                           static_cast<double>(wait) / 1000.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    installStopSignals();
    ServerOptions options;
    const int status = parseServerOptions(argc, argv, options, std::cout, std::cerr);
    if (status >= 0) return status;
    // A journal on standard output has it to itself: the console moves to standard error
    // before anything is printed.
    JournalDestination journal{options.journalPath, options.journalOverwrite};
    if (options.journalPath == "-") {
        journal.fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (journal.fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            printFatal("Error recording the match", "cannot record to standard output");
        }
    }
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
        if (!server.startRecording(journal, wallClockNowMs(), error)) {
            printFatal("Error recording the match", error);
        }
        printLine("Recording the match to " + options.journalPath);
    }
    if (!options.journalDir.empty()) {
        const MatchJournalOptions matches{options.journalDir,
                                          static_cast<uint16_t>(server.socketInfo.boundPort()),
                                          options.journalKeepBytes};
        std::string error;
        if (!server.startRecordingMatches(matches, error)) {
            printFatal("Error recording the matches", error);
        }
        printLine("Recording each match to " + options.journalDir + ", keeping at most " +
                  std::to_string(options.journalKeepBytes) + " bytes of journals");
    }
    MainLoop loop;
    // Never freed, and static so they stay reachable: a clean stop ends the process from
    // inside the loop, and the metrics' and the view's threads are not waited for at exit.
    if (!options.controlPath.empty()) {
        static ControlSocket* const control = new ControlSocket;
        std::string error;
        if (!control->open(options.controlPath, error) || !control->start()) {
            printFatal("Error opening the control socket",
                       error.empty() ? "cannot start the control socket's thread" : error);
        }
        printLine("Control socket at " + options.controlPath);
        loop.control = control;
    }
    if (options.metricsPort >= 0) {
        static MetricsBoard* const board = new MetricsBoard;
        static MetricsServer* const metrics = new MetricsServer;
        std::string error;
        if (!metrics->start(options.metricsAddress, options.metricsPort, *board, error)) {
            printFatal("Error serving metrics", error);
        }
        printLine("Metrics at http://" + metrics->address() + "/metrics");
        loop.metrics = board;
    }
    if (options.viewPort >= 0) {
        static ViewBoard* const board = new ViewBoard;
        static ViewFeed* const feed = new ViewFeed;
        static ViewServer* const view = new ViewServer;
        board->setHello(helloJson(server.mapMan));
        std::string error;
        if (!view->start(options.viewAddress, options.viewPort, *board,
                         svgText(levelTopView(server.mapMan)), error)) {
            printFatal("Error serving the live view", error);
        }
        printLine("Live view at http://" + view->address() + "/");
        server.eventsSeen = &feed->seen;
        loop.view = feed;
        loop.viewBoard = board;
    }
    printLine("Server is listening on port " + std::to_string(server.socketInfo.boundPort()));
    if (!server.startReceiving()) {
        printFatal("Error creating pthread: receiveThread", "cannot start the receive thread");
    }
    AdminInput console;
    startAdminConsole(console);
    notifyReady();
    runMainLoop(server, console, loop);
}
