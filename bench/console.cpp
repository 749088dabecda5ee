// The game with a console nobody reads. The server runs with its standard output on a
// pipe that is never read (shrunk to one page, so it is full within a second); console
// commands (`kick NAME`, one answer line each) are piped into its standard input as fast
// as it takes them, and one player only listens. The figures are the world-state messages
// that player receives a second and the console commands taken a second, after a second
// of warm-up. (Join and leave churn, which this used to drive the console with, is now
// held to a few lines a second by the join and announcement limits.)
//
// With --burst N it measures a burst instead: N `status` lines piped at once into a game
// with one listening player, its standard output read as fast as it comes. The figures
// are the longest gap between two world-state messages at the player, the gaps over
// 20 ms, and the status answers printed, over the first S seconds after the burst.
//
//   cubearena-bench-console [--server PATH] [--baseline PATH] [--seconds S] [--rounds R]
//                           [--burst N]
//
// --server defaults to the built server; --baseline runs a second server (another build,
// with its Resources/ beside it) in the same run, the two alternating round by round.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchOptions.h"
#include "Processes.h"
#include "game/Wire.h"
#include "net/Client.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string server = CUBEARENA_SERVER_PATH;
    std::string baseline;
    double seconds = 3.0;
    int rounds = 3;
    long burst = 0;  // status lines piped at once; 0 for the unread console
};

void stopChild(ServerWithInput& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    if (child.outFd >= 0) close(child.outFd);
    if (child.inFd >= 0) close(child.inFd);
    child = ServerWithInput{};
}

// The listening line is read; after it nothing is. Commands are written without waiting.
ServerWithInput startServer(const std::string& path) {
    ServerWithInput server = startServerWithInput(path.c_str());
    if (server.outFd >= 0) fcntl(server.outFd, F_SETPIPE_SZ, 4096);
    if (server.inFd >= 0) fcntl(server.inFd, F_SETFL, fcntl(server.inFd, F_GETFL) | O_NONBLOCK);
    return server;
}

struct Peer {
    int fd = -1;
    char id = 0;       // once the server assigned one
    bool waiting = false;  // for an assignment
};

Peer openPeer(int port) {
    Peer peer;
    peer.fd = socket(AF_INET, SOCK_DGRAM, 0);
    const Client to = clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(port));
    connect(peer.fd, reinterpret_cast<const sockaddr*>(&to.addr), sizeof(to.addr));
    return peer;
}

void sendDatagram(const Peer& peer, const wire::Datagram& datagram) {
    send(peer.fd, datagram.bytes, static_cast<size_t>(datagram.size), 0);
}

void sendJoin(Peer& peer, const char* name) {
    sendDatagram(peer, wire::joinRequest(name));
    peer.waiting = true;
}

struct Figures {
    double updatesPerSecond = 0;
    double commandsPerSecond = 0;
};

Figures run(const std::string& path, double seconds) {
    ServerWithInput server = startServer(path);
    if (server.port <= 0) {
        std::fprintf(stderr, "could not start %s\n", path.c_str());
        stopChild(server);
        std::exit(1);
    }
    Peer watcher = openPeer(server.port);
    sendJoin(watcher, "watcher");
    // A window of commands always ready, the write end never blocking: what the pipe takes
    // is what the server has read.
    std::string pending;
    long written = 0;
    long commands = 0;

    const Clock::time_point start = Clock::now();
    const Clock::time_point measureFrom = start + std::chrono::seconds(1);
    const Clock::time_point until =
        measureFrom +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point lastKeepAlive = start;
    long updates = 0;
    long commandsAtMeasure = -1;
    char buffer[2048];
    for (Clock::time_point now = start; now < until; now = Clock::now()) {
        pollfd fds[2] = {{watcher.fd, POLLIN, 0}, {server.inFd, POLLOUT, 0}};
        poll(fds, 2, 50);
        const bool counting = now >= measureFrom;
        if (counting && commandsAtMeasure < 0) commandsAtMeasure = commands;
        ssize_t n = 0;
        while ((n = recv(watcher.fd, buffer, sizeof(buffer), MSG_DONTWAIT)) >= 0) {
            const wire::FromServer in = wire::decodeFromServer(buffer, static_cast<int>(n));
            if (in.kind == wire::Reply::IdAssignment && watcher.waiting) {
                watcher.id = in.id;
                watcher.waiting = false;
            } else if (counting && in.kind == wire::Reply::Update) {
                ++updates;
            }
        }
        while (pending.size() < 4096) pending += "kick cycler" + std::to_string(written++) + "\n";
        const ssize_t took = write(server.inFd, pending.data(), pending.size());
        if (took > 0) {
            for (ssize_t i = 0; i < took; ++i) commands += pending[static_cast<size_t>(i)] == '\n';
            pending.erase(0, static_cast<size_t>(took));
        }
        if (watcher.id != 0 && now - lastKeepAlive > std::chrono::seconds(1)) {
            sendDatagram(watcher, wire::keepAlive(watcher.id));
            lastKeepAlive = now;
        }
    }
    close(watcher.fd);
    stopChild(server);
    return {static_cast<double>(updates) / seconds,
            static_cast<double>(commands - std::max(0L, commandsAtMeasure)) / seconds};
}

struct BurstFigures {
    double longestGapMs = 0;
    long gapsOver20Ms = 0;
    long updates = 0;
    long statusAnswers = 0;
};

// The burst's figures for one server.
BurstFigures runBurst(const std::string& path, const Options& options) {
    ServerWithInput server = startServerWithInput(path.c_str());
    if (server.port <= 0) {
        std::fprintf(stderr, "could not start %s\n", path.c_str());
        std::exit(1);
    }
    // Standard output read as it comes; the status answers counted.
    std::atomic<long> answers{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[65536];
        const char* word = "status: ";
        size_t matched = 0;
        for (;;) {
            const ssize_t n = read(server.outFd, buffer, sizeof(buffer));
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                matched = buffer[i] == word[matched] ? matched + 1 : (buffer[i] == word[0] ? 1 : 0);
                if (matched == std::strlen(word)) {
                    answers.fetch_add(1, std::memory_order_relaxed);
                    matched = 0;
                }
            }
        }
    });

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    const Client to = clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(server.port));
    connect(fd, reinterpret_cast<const sockaddr*>(&to.addr), sizeof(to.addr));
    const wire::Datagram join = wire::joinRequest("watch");
    send(fd, join.bytes, static_cast<size_t>(join.size), 0);
    char id = 0;
    char buffer[2048];
    while (id == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        const wire::FromServer in = wire::decodeFromServer(buffer, static_cast<int>(n));
        if (in.kind == wire::Reply::IdAssignment) id = in.id;
    }

    std::thread writer([&] {
        const std::string all = [&] {
            std::string text;
            for (long i = 0; i < options.burst; ++i) text += "status\n";
            return text;
        }();
        size_t at = 0;
        while (at < all.size() && !done.load()) {
            const ssize_t n = write(server.inFd, all.data() + at, all.size() - at);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    });

    BurstFigures f;
    const Clock::time_point start = Clock::now();
    const Clock::time_point until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    Clock::time_point last = start;
    Clock::time_point lastKeepAlive = start;
    for (Clock::time_point now = start; now < until; now = Clock::now()) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 5);
        ssize_t n = 0;
        while ((n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) >= 0) {
            if (wire::decodeFromServer(buffer, static_cast<int>(n)).kind != wire::Reply::Update) continue;
            const Clock::time_point at = Clock::now();
            const double gap = std::chrono::duration<double, std::milli>(at - last).count();
            f.longestGapMs = std::max(f.longestGapMs, gap);
            if (gap > 20.0) ++f.gapsOver20Ms;
            ++f.updates;
            last = at;
        }
        if (now - lastKeepAlive > std::chrono::seconds(1)) {
            const wire::Datagram alive = wire::keepAlive(id);
            send(fd, alive.bytes, static_cast<size_t>(alive.size), 0);
            lastKeepAlive = now;
        }
    }
    f.statusAnswers = answers.load();
    done.store(true);
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    close(server.inFd);
    writer.join();
    reader.join();
    close(server.outFd);
    close(fd);
    return f;
}

const CommandLine kLine{
    "cubearena-bench-console",
    "usage: cubearena-bench-console [--server PATH] [--baseline PATH] [--seconds S] [--rounds R]\n"
    "                               [--burst N]\n",
    "\n"
    "The game with a console nobody reads: world states a second to a listening player\n"
    "and console commands taken a second, round by round; with --burst, the longest gap in\n"
    "world state while N status lines piped at once are answered.\n"
    "\n"
    "options:\n"
    "  --server PATH    the server to run (default: the one built here)\n"
    "  --baseline PATH  a second server, the two alternating round by round\n"
    "  --seconds S      seconds measured a round, at least 0.5 (default 3)\n"
    "  --rounds R       rounds, at least 1 (default 3)\n"
    "  --burst N        status lines piped at once (default 0: the unread console)\n"};

Result<Parsed<Options>> parseOptions(int argc, char** argv) {
    Parsed<Options> made;
    Options& options = made.options;
    CLI::App app;
    configureBenchApp(app, kLine);
    app.add_option("--server", options.server);
    app.add_option("--baseline", options.baseline);
    app.add_option("--seconds", options.seconds);
    app.add_option("--rounds", options.rounds);
    app.add_option("--burst", options.burst);
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) return unlessRun<Options>(parsed, kLine);
    options.seconds = std::max(0.5, options.seconds);
    options.rounds = std::max(1, options.rounds);
    options.burst = std::max(0L, options.burst);
    return made;
}

void report(const char* label, int round, const std::string& path, const Figures& f) {
    std::printf("round %d %-8s %6.1f updates/s to a listening player, %7.1f console commands/s"
                " taken (%s)\n",
                round, label, f.updatesPerSecond, f.commandsPerSecond, path.c_str());
    std::fflush(stdout);
}

void reportBurst(const char* label, int round, const std::string& path, const BurstFigures& f) {
    std::printf("round %d %-8s longest world-state gap %7.1f ms, %ld gaps over 20 ms, %ld updates,"
                " %ld status answers (%s)\n",
                round, label, f.longestGapMs, f.gapsOver20Ms, f.updates, f.statusAnswers,
                path.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const Result<Parsed<Options>> parsed = parseOptions(argc, argv);
    if (const std::optional<int> status = stopsHere(parsed, std::cout, std::cerr)) return *status;
    const Options& options = parsed.value.options;
    signal(SIGPIPE, SIG_IGN);
    if (options.burst > 0) {
        std::printf("console burst: %ld status lines piped at once, %d rounds of %.1f s, on "
                    "127.0.0.1\n",
                    options.burst, options.rounds, options.seconds);
    } else {
        std::printf("console unread: %d rounds of %.1f s after 1 s of warm-up, on 127.0.0.1\n",
                    options.rounds, options.seconds);
    }
    const auto measure = [&](const char* label, int round, const std::string& path) {
        if (options.burst > 0) {
            reportBurst(label, round, path, runBurst(path, options));
        } else {
            report(label, round, path, run(path, options.seconds));
        }
    };
    for (int round = 1; round <= options.rounds; ++round) {
        // Alternate which goes first so that a drift in the machine's load is shared.
        const bool baselineFirst = !options.baseline.empty() && round % 2 == 0;
        const auto runBaseline = [&] { measure("baseline", round, options.baseline); };
        if (baselineFirst) runBaseline();
        measure("server", round, options.server);
        if (!options.baseline.empty() && !baselineFirst) runBaseline();
    }
    return 0;
}
