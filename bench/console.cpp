// The game with a console nobody reads. The server runs with its standard output on a
// pipe that is never read (shrunk to one page, so it is full within a second); console
// commands (`kick NAME`, one answer line each) are piped into its standard input as fast
// as it takes them, and one player only listens. The figures are the world-state messages
// that player receives a second and the console commands taken a second, after a second
// of warm-up. (Join and leave churn, which this used to drive the console with, is now
// held to a few lines a second by the join and announcement limits.)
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

#include "Processes.h"
#include "core/Messages.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string server = CUBEARENA_SERVER_PATH;
    std::string baseline;
    double seconds = 3.0;
    int rounds = 3;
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
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(peer.fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    return peer;
}

void sendJoin(Peer& peer, const char* name) {
    char join[16] = {'j'};
    std::strncpy(join + 1, name, 11);
    send(peer.fd, join, 2 + std::strlen(name), 0);
    peer.waiting = true;
}

void sendTwo(const Peer& peer, char kind) {
    const char bytes[2] = {kind, peer.id};
    send(peer.fd, bytes, sizeof(bytes), 0);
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
            if (n == 2 && buffer[0] == 's' && watcher.waiting) {
                watcher.id = buffer[1];
                watcher.waiting = false;
            } else if (counting && n == static_cast<ssize_t>(sizeof(UpdateMessage))) {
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
            sendTwo(watcher, 'x');
            lastKeepAlive = now;
        }
    }
    close(watcher.fd);
    stopChild(server);
    return {static_cast<double>(updates) / seconds,
            static_cast<double>(commands - std::max(0L, commandsAtMeasure)) / seconds};
}

bool parseOptions(int argc, char** argv, Options& options) {
    if (argc % 2 == 0) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--server") {
            options.server = value;
        } else if (name == "--baseline") {
            options.baseline = value;
        } else if (name == "--seconds") {
            options.seconds = std::max(0.5, std::atof(value));
        } else if (name == "--rounds") {
            options.rounds = std::max(1, std::atoi(value));
        } else {
            return false;
        }
    }
    return true;
}

void report(const char* label, int round, const std::string& path, const Figures& f) {
    std::printf("round %d %-8s %6.1f updates/s to a listening player, %7.1f console commands/s"
                " taken (%s)\n",
                round, label, f.updatesPerSecond, f.commandsPerSecond, path.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--server PATH] [--baseline PATH] [--seconds S] [--rounds R]\n",
                     argv[0]);
        return 2;
    }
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
