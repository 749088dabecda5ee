#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/Console.h"
#include "core/Health.h"
#include "core/NetworkInfo.h"
#include "core/Server.h"
#include "core/Timing.h"

namespace {

[[noreturn]] void fatal(const char* line) {
    printLine(line);
    std::exit(1);
}

// A recording server ends on SIGINT or SIGTERM between two ticks, so that its journal
// gets its closing block; without a journal the signals end the process as they always did.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void runMainLoop(Server& server) {
    HealthLine health;
    uint64_t overrunTicks = 0;
    while (stopRequested == 0) {
        int64_t start = getCurrentMillisecond();
        server.update(start);
        const int64_t end = getCurrentMillisecond();
        if (tickOverran(start, end)) ++overrunTicks;
        HealthCounts totals = server.healthCounts();
        totals.overrunTicks = overrunTicks;
        totals.consoleDrops = consoleDroppedLines();
        // The health line carries the console's own drops, so it may use the room kept for
        // it; when even that is full it is tried again on the next tick.
        health.print(totals, end, printReservedLine);
        int64_t wait = tickSleepMs(start, end);
        if (wait > 0) {
            usleep(static_cast<useconds_t>(wait * 1000));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    startConsoleWriter();
    // cubearena-server [--record FILE] PORT
    std::string journalPath;
    if (argc == 4 && std::string(argv[1]) == "--record") {
        journalPath = argv[2];
    } else if (argc != 2) {
        fatal("usage: port");
    }
    std::optional<int> port = parsePort(argv[argc - 1]);
    if (!port) {
        fatal("usage: port");
    }

    // Spawn rows differ from run to run, as they did with the calendar time as the seed.
    Server server(static_cast<uint64_t>(std::time(nullptr)));
    server.init(*port);
    if (!journalPath.empty()) {
        std::string error;
        if (!server.startRecording(journalPath, wallClockMs(), error)) fatal(error.c_str());
        stopOnSignals();
        printLine("Recording the match to " + journalPath);
    }
    printLine("Server is listening on port " + std::to_string(server.socketInfo.boundPort()));
    if (!server.startReceiving()) fatal("Error creating pthread: receiveThread");
    runMainLoop(server);
    server.stopRecording();
    printLine("Journal closed: " + journalPath);
    server.stopReceiving();
    return 0;
}
