// A burst of console commands piped into a running game. One player listens; then
// N `status` lines (100,000 by default) go to the server's standard input at once, its
// standard output read as fast as it comes. The figures are the longest gap between two
// world-state messages at the player, the gaps over 20 ms, and the status answers
// printed, over the first S seconds after the burst.
//
//   cubearena-bench-console_burst [--server PATH] [--baseline PATH] [--lines N]
//                                 [--seconds S] [--rounds R]
//
// --baseline runs a second server (another build, with its Resources/ beside it) in the
// same run, the two alternating round by round.

#include <arpa/inet.h>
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

#include "Processes.h"
#include "core/Messages.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string server = CUBEARENA_SERVER_PATH;
    std::string baseline;
    long lines = 100000;
    double seconds = 5.0;
    int rounds = 2;
};

struct Figures {
    double longestGapMs = 0;
    long gapsOver20Ms = 0;
    long updates = 0;
    long statusAnswers = 0;
};

Figures run(const std::string& path, const Options& options) {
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
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    const char join[8] = {'j', 'w', 'a', 't', 'c', 'h'};
    send(fd, join, sizeof(join), 0);
    char id = 0;
    char buffer[2048];
    while (id == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n == 2 && buffer[0] == 's') id = buffer[1];
    }

    std::thread writer([&] {
        const std::string all = [&] {
            std::string text;
            for (long i = 0; i < options.lines; ++i) text += "status\n";
            return text;
        }();
        size_t at = 0;
        while (at < all.size() && !done.load()) {
            const ssize_t n = write(server.inFd, all.data() + at, all.size() - at);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    });

    Figures f;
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
            if (n != static_cast<ssize_t>(sizeof(UpdateMessage))) continue;
            const Clock::time_point at = Clock::now();
            const double gap = std::chrono::duration<double, std::milli>(at - last).count();
            f.longestGapMs = std::max(f.longestGapMs, gap);
            if (gap > 20.0) ++f.gapsOver20Ms;
            ++f.updates;
            last = at;
        }
        if (now - lastKeepAlive > std::chrono::seconds(1)) {
            const char alive[2] = {'x', id};
            send(fd, alive, sizeof(alive), 0);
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

bool parseOptions(int argc, char** argv, Options& options) {
    if (argc % 2 == 0) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--server") {
            options.server = value;
        } else if (name == "--baseline") {
            options.baseline = value;
        } else if (name == "--lines") {
            options.lines = std::max(1L, std::atol(value));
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
    std::printf("round %d %-8s longest world-state gap %7.1f ms, %ld gaps over 20 ms, %ld updates,"
                " %ld status answers (%s)\n",
                round, label, f.longestGapMs, f.gapsOver20Ms, f.updates, f.statusAnswers,
                path.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--server PATH] [--baseline PATH] [--lines N] [--seconds S] "
                     "[--rounds R]\n",
                     argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::printf("console burst: %ld status lines piped at once, %d rounds of %.1f s, on 127.0.0.1\n",
                options.lines, options.rounds, options.seconds);
    for (int round = 1; round <= options.rounds; ++round) {
        const bool baselineFirst = !options.baseline.empty() && round % 2 == 0;
        const auto runBaseline = [&] {
            report("baseline", round, options.baseline, run(options.baseline, options));
        };
        if (baselineFirst) runBaseline();
        report("server", round, options.server, run(options.server, options));
        if (!options.baseline.empty() && !baselineFirst) runBaseline();
    }
    return 0;
}
