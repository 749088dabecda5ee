#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/Console.h"
#include "core/Health.h"
#include "core/NetworkInfo.h"
#include "core/Server.h"
#include "core/Timing.h"
#include "player/Player.h"

namespace {

[[noreturn]] void fatal(const char* line) {
    printLine(line);
    std::exit(1);
}

void startReceiveThread(Server& server) {
    // std::thread reports a failure to start only by throwing.
    try {
        std::thread(receiveMessages, &server).detach();
    } catch (const std::system_error&) {
        fatal("Error creating pthread: receiveThread");
    }
}

// The inbound queue allocates a node per datagram on the receive thread and the tick
// frees a whole tick's worth at once; by default the allocator hands that memory back to
// the system every tick and the next datagrams fault it in again (under load about one
// page fault every ten datagrams, a tenth of the receive path's time). Keeping up to a
// full queue's worth of freed memory avoids that.
void keepQueueMemory() {
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMaxQueuedMessages * sizeof(GenericMessage)));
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
    seedSpawnGenerator(static_cast<uint32_t>(std::time(nullptr)));
    std::optional<int> port = parsePort(argv[1]);
    if (!port) {
        fatal("usage: port");
    }

    keepQueueMemory();
    Server server;
    server.init(*port);
    printLine("Server is listening on port " + std::to_string(server.socketInfo.boundPort()));
    startReceiveThread(server);
    runMainLoop(server);
}
