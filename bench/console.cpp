// The game with a console nobody reads. The server runs with its standard output on a
// pipe that is never read (shrunk to one page, so it is full within a second); three
// clients cycle join and leave as fast as the server answers, printing two console lines
// a cycle, and one more player only listens. The figures are the world-state messages
// that player receives a second and the join/leave cycles a second, after a second of
// warm-up.
//
//   cubearena-bench-console [--server PATH] [--baseline PATH] [--seconds S] [--rounds R]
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "Processes.h"
#include "core/Wire.h"
#include "net/Client.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string server = CUBEARENA_SERVER_PATH;
    std::string baseline;
    double seconds = 3.0;
    int rounds = 3;
};

void stopChild(ServerProcess& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    if (child.outFd >= 0) close(child.outFd);
    child = ServerProcess{};
}

// The listening line is read; after it nothing is.
ServerProcess startServer(const std::string& path) {
    ServerProcess server = startServerProcess(path.c_str());
    if (server.outFd >= 0) fcntl(server.outFd, F_SETPIPE_SZ, 4096);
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
    double cyclesPerSecond = 0;
};

Figures run(const std::string& path, double seconds) {
    ServerProcess server = startServer(path);
    if (server.port <= 0) {
        std::fprintf(stderr, "could not start %s\n", path.c_str());
        stopChild(server);
        std::exit(1);
    }
    Peer watcher = openPeer(server.port);
    std::vector<Peer> cyclers;
    for (int i = 0; i < 3; ++i) cyclers.push_back(openPeer(server.port));
    sendJoin(watcher, "watcher");
    for (Peer& c : cyclers) sendJoin(c, "cycler");

    const Clock::time_point start = Clock::now();
    const Clock::time_point measureFrom = start + std::chrono::seconds(1);
    const Clock::time_point until =
        measureFrom +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point lastKeepAlive = start;
    long updates = 0;
    long cycles = 0;
    char buffer[2048];
    for (Clock::time_point now = start; now < until; now = Clock::now()) {
        std::vector<pollfd> fds;
        fds.push_back({watcher.fd, POLLIN, 0});
        for (const Peer& c : cyclers) fds.push_back({c.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 50);
        const bool counting = now >= measureFrom;
        for (size_t i = 0; i < fds.size(); ++i) {
            Peer& peer = i == 0 ? watcher : cyclers[i - 1];
            ssize_t n = 0;
            while ((n = recv(peer.fd, buffer, sizeof(buffer), MSG_DONTWAIT)) >= 0) {
                const wire::FromServer in = wire::decodeFromServer(buffer, static_cast<int>(n));
                if (in.kind == wire::Reply::IdAssignment && peer.waiting) {
                    peer.id = in.id;
                    peer.waiting = false;
                    if (i == 0) continue;
                    // Leave and join again: both are handled on the next tick.
                    sendDatagram(peer, wire::leaveRequest(peer.id));
                    sendJoin(peer, "cycler");
                    if (counting) ++cycles;
                } else if (i == 0 && counting && in.kind == wire::Reply::Update) {
                    ++updates;
                }
            }
        }
        if (watcher.id != 0 && now - lastKeepAlive > std::chrono::seconds(1)) {
            sendDatagram(watcher, wire::keepAlive(watcher.id));
            lastKeepAlive = now;
        }
    }
    close(watcher.fd);
    for (Peer& c : cyclers) close(c.fd);
    stopChild(server);
    return {static_cast<double>(updates) / seconds, static_cast<double>(cycles) / seconds};
}

const CommandLine kLine{
    "cubearena-bench-console",
    "usage: cubearena-bench-console [--server PATH] [--baseline PATH] [--seconds S] [--rounds R]\n",
    "\n"
    "The game with a console nobody reads: world states a second to a listening player\n"
    "and join/leave cycles a second, round by round.\n"
    "\n"
    "options:\n"
    "  --server PATH    the server to run (default: the one built here)\n"
    "  --baseline PATH  a second server, the two alternating round by round\n"
    "  --seconds S      seconds measured a round, at least 0.5 (default 3)\n"
    "  --rounds R       rounds, at least 1 (default 3)\n"};

int parseOptions(int argc, char** argv, Options& options) {
    CLI::App app;
    configureBenchApp(app, kLine);
    app.add_option("--server", options.server);
    app.add_option("--baseline", options.baseline);
    app.add_option("--seconds", options.seconds);
    app.add_option("--rounds", options.rounds);
    const int status = parseBenchOptions(app, kLine, argc, argv);
    options.seconds = std::max(0.5, options.seconds);
    options.rounds = std::max(1, options.rounds);
    return status;
}

void report(const char* label, int round, const std::string& path, const Figures& f) {
    std::printf("round %d %-8s %6.1f updates/s to a listening player, %6.1f join/leave cycles/s"
                " (%s)\n",
                round, label, f.updatesPerSecond, f.cyclesPerSecond, path.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parseOptions(argc, argv, options);
    if (status >= 0) return status;
    std::printf("console unread: %d rounds of %.1f s after 1 s of warm-up, on 127.0.0.1\n",
                options.rounds, options.seconds);
    for (int round = 1; round <= options.rounds; ++round) {
        // Alternate which goes first so that a drift in the machine's load is shared.
        const bool baselineFirst = !options.baseline.empty() && round % 2 == 0;
        const auto runBaseline = [&] {
            report("baseline", round, options.baseline, run(options.baseline, options.seconds));
        };
        if (baselineFirst) runBaseline();
        report("server", round, options.server, run(options.server, options.seconds));
        if (!options.baseline.empty() && !baselineFirst) runBaseline();
    }
    return 0;
}
