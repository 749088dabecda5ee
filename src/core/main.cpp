#include <unistd.h>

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

[[noreturn]] void runMainLoop(Server& server) {
    HealthLine health;
    uint64_t overrunTicks = 0;
    for (;;) {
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
    if (argc != 2) {
        fatal("usage: port");
    }
    std::optional<int> port = parsePort(argv[1]);
    if (!port) {
        fatal("usage: port");
    }

    // Spawn rows differ from run to run, as they did with the calendar time as the seed.
    Server server(static_cast<uint64_t>(std::time(nullptr)));
    server.init(*port);
    printLine("Server is listening on port " + std::to_string(server.socketInfo.boundPort()));
    if (!server.startReceiving()) fatal("Error creating pthread: receiveThread");
    runMainLoop(server);
}
