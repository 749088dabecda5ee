#include <unistd.h>

#include <chrono>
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

namespace {

// The one way a fatal condition ends the server: its line, its reason, status 1.
[[noreturn]] void fail(const Fault& fault) {
    printFault(fault);
    std::exit(1);
}

// Every player hears why the world state stops; the receive thread is stopped, a journal
// is closed after the announcement it records, the console's lines are written out at
// exit, and the thread still blocked on standard input ends with the process.
[[noreturn]] void stopCleanly(Server& server, const std::string& cause,
                              const std::string& journalPath) {
    notifyStopping();
    server.announce("Server shutting down");
    server.stopReceiving();
    if (!journalPath.empty()) {
        server.stopRecording();
        printLine("Journal closed: " + journalPath);
    }
    printLine("Server shutting down (" + cause + ")");
    std::exit(0);
}

int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void runMainLoop(Server& server, AdminInput& console, const std::string& journalPath) {
    MainLoop loop;
    Watchdog watchdog = Watchdog::fromEnvironment();
    for (;;) {
        const int64_t start = loop.now();
        if (loop.turn(server, console, start)) stopCleanly(server, "quit", journalPath);
        if (stopSignal() != 0) stopCleanly(server, stopSignalName(stopSignal()), journalPath);
        watchdog.tick(loop.now());
        // The period is spent on all of the above, so that is what counts as an overrun.
        const int64_t end = loop.finish(start);
        int64_t wait = tickSleepMs(start, end);
        if (wait > 0) {
            usleep(static_cast<useconds_t>(wait * 1000));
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
    if (Result<> started = server.init(options.port, options.bindAddress, level); !started) {
        fail(*started.fault);
    }
    for (const std::string& warning : spawnWarnings(server.mapMan)) printReason(warning);
    if (!options.journalPath.empty()) {
        std::string error;
        if (!server.startRecording(options.journalPath, wallClockMs(), error)) {
            fail({"Error recording the match", error});
        }
        printLine("Recording the match to " + options.journalPath);
    }
    printLine("Server is listening on port " + std::to_string(server.socketInfo.boundPort()));
    if (!server.startReceiving()) {
        fail({"Error creating pthread: receiveThread", "cannot start the receive thread"});
    }
    AdminInput console;
    startAdminConsole(console);
    notifyReady();
    runMainLoop(server, console, options.journalPath);
}
