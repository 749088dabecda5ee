#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "operator/Admin.h"
#include "shell/Console.h"
#include "shell/MainLoop.h"
#include "core/NetworkInfo.h"
#include "shell/Notify.h"
#include "operator/Options.h"
#include "operator/Reasons.h"
#include "core/Server.h"
#include "shell/Signals.h"
#include "operator/Startup.h"
#include "core/Timing.h"
#include "game/LiveView.h"
#include "shell/ControlSocket.h"
#include "shell/MetricsServer.h"
#include "shell/ViewServer.h"
#include "world/TopView.h"

namespace {

// The one way a fatal condition ends the server: its line, its reason, status 1.
[[noreturn]] void fail(const Fault& fault) {
    printFault(fault);
    std::exit(1);
}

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
    const Result<Parsed<ServerOptions>> parsed = parseServerOptions(argc, argv);
    if (const std::optional<int> status = stopsHere(parsed, std::cout, std::cerr)) return *status;
    const ServerOptions& options = parsed.value.options;
    // A journal on standard output has it to itself: the console moves to standard error
    // before anything is printed.
    JournalDestination journal{options.journalPath, options.journalOverwrite};
    if (options.journalPath == "-") {
        journal.fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (journal.fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            fail({"Error recording the match", "cannot record to standard output"});
        }
    }
    startConsoleWriter();

    // Spawn rows differ from run to run, as they did with the calendar time as the seed.
    Server server(static_cast<uint64_t>(std::time(nullptr)));
    const std::string level = options.levelPath.empty() ? defaultLevelPath() : options.levelPath;
    if (Result<> started = server.init(options.port, options.bindAddress, level); !started) {
        fail(*started.fault);
    }
    for (const std::string& warning : spawnWarnings(server.mapMan)) {
        printReason(warning, LogPriority::warning);
    }
    if (!options.journalPath.empty()) {
        if (Result<> recording = server.startRecording(journal, wallClockNowMs()); !recording) {
            fail({"Error recording the match", recording.fault->reason});
        }
        printLine("Recording the match to " + options.journalPath);
    }
    if (!options.journalDir.empty()) {
        const MatchJournalOptions matches{options.journalDir,
                                          static_cast<uint16_t>(server.socketInfo.boundPort()),
                                          options.journalKeepBytes};
        if (Result<> recording = server.startRecordingMatches(matches); !recording) {
            fail({"Error recording the matches", recording.fault->reason});
        }
        printLine("Recording each match to " + options.journalDir + ", keeping at most " +
                  std::to_string(options.journalKeepBytes) + " bytes of journals");
    }
    MainLoop loop;
    // Never freed, and static so they stay reachable: a clean stop ends the process from
    // inside the loop, and the metrics' and the view's threads are not waited for at exit.
    if (!options.controlPath.empty()) {
        static ControlSocket* const control = new ControlSocket;
        if (Result<> opened = control->open(options.controlPath); !opened) {
            fail({"Error opening the control socket", opened.fault->reason});
        }
        if (!control->start()) {
            fail({"Error opening the control socket", "cannot start the control socket's thread"});
        }
        printLine("Control socket at " + options.controlPath);
        loop.control = control;
    }
    if (options.metricsPort >= 0) {
        static MetricsBoard* const board = new MetricsBoard;
        static MetricsServer* const metrics = new MetricsServer;
        if (Result<> serving = metrics->start(options.metricsAddress, options.metricsPort, *board);
            !serving) {
            fail({"Error serving metrics", serving.fault->reason});
        }
        printLine("Metrics at http://" + metrics->address() + "/metrics");
        loop.metrics = board;
    }
    if (options.viewPort >= 0) {
        static ViewBoard* const board = new ViewBoard;
        static ViewFeed* const feed = new ViewFeed;
        static ViewServer* const view = new ViewServer;
        board->setHello(helloJson(server.mapMan));
        if (Result<> serving = view->start(options.viewAddress, options.viewPort, *board,
                                           svgText(levelTopView(server.mapMan)));
            !serving) {
            fail({"Error serving the live view", serving.fault->reason});
        }
        printLine("Live view at http://" + view->address() + "/");
        server.eventsSeen = &feed->seen;
        loop.view = feed;
        loop.viewBoard = board;
    }
    printLine("Server is listening on port " + std::to_string(server.socketInfo.boundPort()));
    if (!server.startReceiving()) {
        fail({"Error creating pthread: receiveThread", "cannot start the receive thread"});
    }
    AdminInput console;
    startAdminConsole(console);
    notifyReady();
    runMainLoop(server, console, loop);
}
