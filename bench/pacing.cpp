// The main loop's pacing under a junk flood, seen from inside the server, where no
// client's own scheduling blurs it. A server on an ephemeral port of 127.0.0.1 with its
// receive thread and four players (sockets of this process that are never read) walking
// and shooting on the shipped arena runs the main loop's tick and whole-millisecond sleep
// for a bounded number of ticks; quiet rounds and rounds under a flood alternate. Per
// round it prints the tick's time (p50, p99), how late the sleep woke (p99) and the p99
// of how far a tick's start strays from the mean period.
//
//   cubearena-bench-pacing [--flood D] [--http Q] [--held H] [--viewers V] [--ticks N]
//                          [--rounds R]
//
// D junk datagrams a second (default 100000) from eight sockets; N ticks a round
// (default 600, ten seconds); R rounds of each (default 3). With --http Q the server
// also serves its metrics, publishing a snapshot after every tick as the main loop
// does, and the loud rounds abuse that endpoint instead of flooding the game: H
// connections (default 1000) held with headers that never end and Q requests a second,
// a quarter of them garbage. Each round then also prints the process's resident memory.
// With --viewers V the loud rounds have V viewers (1 to 16) of the live view reading its
// stream over HTTP from 127.0.0.1 instead, the main loop publishing to them after each
// tick as the server does.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchLevel.h"
#include "BenchOptions.h"
#include "Flood.h"
#include "HttpAbuse.h"
#include "core/Server.h"
#include "core/Timing.h"
#include "game/LiveView.h"
#include "game/Wire.h"
#include "shell/MainLoop.h"
#include "shell/MetricsServer.h"
#include "shell/ViewServer.h"
#include "world/FileLoader.h"
#include "world/TopView.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int flood = 100000;
    int ticks = 600;
    int rounds = 3;
    int http = 0;  // requests a second at the metrics endpoint; 0: no endpoint
    int held = 1000;  // connections held open at it
    int viewers = 0;  // live-view viewers in the loud rounds; 0: the flood or the abuse
};


long residentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// A port of 127.0.0.1 on a socket that stays open and is never read.
uint16_t sinkPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = clientAt(INADDR_LOOPBACK, 0).addr;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

// Viewers of the live view on 127.0.0.1: each a socket that asks for the stream and reads
// all of it, on a thread of its own, until the round is over.
struct Viewers {
    std::atomic<bool> over{false};
    std::atomic<uint64_t> bytes{0};
    std::vector<std::thread> threads;

    Viewers(int count, int port) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this, port] {
                const int fd = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in to = clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(port)).addr;
                if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
                    close(fd);
                    return;
                }
                const std::string ask = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
                timeval wait{0, 100000};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
                char buffer[16384];
                while (!over.load()) {
                    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
                    if (n == 0) break;
                    if (n > 0) bytes += static_cast<uint64_t>(n);
                }
                close(fd);
            });
        }
    }
    ~Viewers() {
        over.store(true);
        for (std::thread& t : threads) t.join();
    }
};

void runRound(const Options& options, bool flooded) {
    // With --viewers the loud rounds' load is the live view's.
    const bool viewed = flooded && options.viewers > 0;
    if (viewed) flooded = false;
    auto server = std::make_unique<Server>(3);
    orExit(server->socketInfo.init(0));
    server->receiver.own = ownEndpoint(server->socketInfo);
    orExit(server->mapMan.init(shippedLevelText()));
    for (int i = 0; i < 4; ++i) {
        const std::string name = "bot" + std::to_string(i);
        server->inMessages.push(
            wire::received(clientAt(INADDR_LOOPBACK, sinkPort()), wire::joinRequest(name)));
    }
    server->update(getCurrentMillisecond());
    server->startReceiving();

    std::atomic<bool> over{false};
    long sent = 0;
    std::thread flooder;
    MetricsBoard board;
    MetricsServer metrics;
    MetricsSnapshot snapshot;
    HttpAbuseCounts abuse;
    if (options.http > 0) {
        if (Result<> serving = metrics.start(htonl(INADDR_LOOPBACK), 0, board); !serving) {
            std::fprintf(stderr, "pacing: %s\n", serving.fault->reason.c_str());
            std::exit(1);
        }
    }
    ViewBoard viewBoard;
    ViewFeed feed;
    ViewServer view;
    std::unique_ptr<Viewers> viewers;
    if (viewed) {
        viewBoard.setHello(helloJson(server->mapMan));
        if (Result<> serving = view.start(htonl(INADDR_LOOPBACK), 0, viewBoard,
                                          svgText(levelTopView(server->mapMan)));
            !serving) {
            std::fprintf(stderr, "pacing: %s\n", serving.fault->reason.c_str());
            std::exit(1);
        }
        server->eventsSeen = &feed.seen;
        viewers = std::make_unique<Viewers>(options.viewers, view.port());
        while (viewBoard.viewers.load() < static_cast<size_t>(options.viewers)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (flooded && options.http > 0) {
        flooder = std::thread([&] { abuse = abuseHttp(metrics.port(), options.held, options.http, over); });
    } else if (flooded) {
        const std::vector<int> ports{server->socketInfo.boundPort()};
        flooder = std::thread([&] { sent = floodPorts(ports, options.flood, over); });
    }
    long peakKiB = residentKiB();
    std::vector<double> tickUs;
    std::vector<double> lateUs;
    std::vector<double> periodMs;
    Clock::time_point previous{};
    for (int n = 0; n < options.ticks; ++n) {
        const Clock::time_point start = Clock::now();
        const int64_t nowMs = getCurrentMillisecond();
        // Players who keep sending: walking, strafing and shooting, turning a little.
        for (Player& p : server->players) {
            p.connectedMessageReceived(static_cast<float>(nowMs));
            if (!p.alive()) continue;
            p.rotateView(7, 0);
            p.setKey(KEY_FORWARD, true);
            p.setKey(KEY_STRAFE_PLUS, true);
            p.setKey(KEY_SHOOT, true);
        }
        server->update(nowMs);
        if (viewed) tellView(feed, viewBoard, *server, nowMs);
        if (options.http > 0) {
            snapshot.players = server->players.size();
            snapshot.traffic = server->traffic;
            snapshot.health = server->healthCounts();
            board.publish(snapshot);
            if (n % 60 == 0) peakKiB = std::max(peakKiB, residentKiB());
        }
        const Clock::time_point ticked = Clock::now();
        tickUs.push_back(std::chrono::duration<double, std::micro>(ticked - start).count());
        if (n > 0) periodMs.push_back(std::chrono::duration<double, std::milli>(start - previous).count());
        previous = start;
        // The main loop's pacing.
        const int64_t wait = tickSleepMs(nowMs, getCurrentMillisecond());
        if (wait > 0) {
            usleep(static_cast<useconds_t>(wait * 1000));
            const double slept = std::chrono::duration<double, std::micro>(Clock::now() - ticked).count();
            lateUs.push_back(slept - static_cast<double>(wait) * 1000.0);
        }
    }
    over.store(true);
    if (flooder.joinable()) flooder.join();
    metrics.stop();
    const size_t watching = viewBoard.viewers.load();
    const uint64_t read = viewers != nullptr ? viewers->bytes.load() : 0;
    viewers.reset();
    view.stop();
    const uint64_t dropped = server->inMessages.dropped();
    server->cleanup();

    double mean = 0;
    for (const double p : periodMs) mean += p;
    mean /= static_cast<double>(periodMs.size());
    std::vector<double> deviation;
    for (const double p : periodMs) deviation.push_back(std::fabs(p - mean));
    std::printf("%-7s tick p50 %6.1f us, p99 %6.1f us; sleep woke late p99 %6.1f us; period %.3f ms, "
                "p99 deviation %.3f ms; ",
                viewed ? "viewed" : flooded ? (options.http > 0 ? "abused" : "flood") : "quiet",
                percentile(tickUs, 0.5),
                percentile(tickUs, 0.99), lateUs.empty() ? 0.0 : percentile(lateUs, 0.99), mean,
                percentile(deviation, 0.99));
    if (viewed) {
        std::printf("%zu viewers read %llu bytes, %llu dropped\n", watching,
                    static_cast<unsigned long long>(read),
                    static_cast<unsigned long long>(viewBoard.dropped.load()));
    } else if (options.http > 0) {
        std::printf("%ld connections opened and held (%ld sending), %ld requests sent, %ld not "
                    "taken; resident peak %ld KiB\n",
                    abuse.opened, abuse.held, abuse.requests, abuse.refused, peakKiB);
    } else {
        std::printf("%ld junk sent, %llu dropped at the queue\n", sent,
                    static_cast<unsigned long long>(dropped));
    }
    std::fflush(stdout);
}

const CommandLine kLine{
    "cubearena-bench-pacing",
    "usage: cubearena-bench-pacing [--flood D] [--http Q] [--held H] [--viewers V] [--ticks N]\n"
    "                              [--rounds R]\n",
    "\n"
    "The main loop's pacing, quiet and under a junk flood (or, with --http, with its metrics\n"
    "endpoint abused), in alternating rounds.\n"
    "\n"
    "options:\n"
    "  --flood D   junk datagrams a second, 1 to 10000000 (default 100000)\n"
    "  --http Q    serve metrics and abuse them with Q requests a second, a quarter garbage\n"
    "  --held H    with --http, connections held open with endless headers (default 1000)\n"
    "  --viewers V instead, V viewers (1 to 16) reading the live view's stream\n"
    "  --ticks N   ticks a round, 10 to 36000 (default 600)\n"
    "  --rounds R  rounds of each, 1 to 100 (default 3)\n"};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app;
    configureBenchApp(app, kLine);
    app.add_option("--flood", options.flood);
    app.add_option("--ticks", options.ticks);
    app.add_option("--rounds", options.rounds);
    app.add_option("--http", options.http);
    app.add_option("--held", options.held);
    app.add_option("--viewers", options.viewers);
    if (const std::optional<int> status = stopsHere(parseBenchOptions(app, kLine, argc, argv),
                                                    std::cout, std::cerr)) {
        return *status;
    }
    options.flood = std::clamp(options.flood, 1, 10'000'000);
    options.ticks = std::clamp(options.ticks, 10, 36000);
    options.rounds = std::clamp(options.rounds, 1, 100);
    options.http = std::clamp(options.http, 0, 1'000'000);
    options.held = std::clamp(options.held, 0, 10000);
    if (options.viewers != 0) {
        options.viewers = std::clamp(options.viewers, 1, static_cast<int>(ViewBoard::kMostViewers));
    }
    // The server's console lines (joins, soakings) go to standard output with the figures.
    if (options.viewers > 0) {
        std::printf("pacing: %d ticks a round, no live view or %d viewers\n", options.ticks,
                    options.viewers);
    } else if (options.http > 0) {
        std::printf("pacing: %d ticks a round, metrics endpoint abused by %d held connections and "
                    "%d requests a second\n",
                    options.ticks, options.held, options.http);
    } else {
        std::printf("pacing: %d ticks a round, flood of %d junk datagrams a second\n", options.ticks,
                    options.flood);
    }
    for (int round = 0; round < options.rounds; ++round) {
        runRound(options, round % 2 == 1);
        runRound(options, round % 2 == 0);
    }
    return 0;
}
