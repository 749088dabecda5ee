// Load on the server's receive path. Several senders on 127.0.0.1 each send a datagram,
// wait for its receipt and send the next, for a fixed time; the receipts per second are
// counted. The same load runs, in the same run and in alternating rounds, against a
// baseline: a minimal blocking loop that answers every datagram with 532 bytes and does
// nothing else. The ratio of the two is the figure of merit.
//
//   cubearena-bench-load [--port P [--pid PID]] [--senders N] [--window W]
//                        [--seconds S] [--rounds R] [--pin 0|1] [--server PATH]
//
// Without --port the benchmark starts the built server on an ephemeral port and, unless
// --pin 0, pins it and the baseline to the same CPU and the senders to the others, so
// that where the scheduler happens to put them does not decide the comparison.
// --server starts another server program instead of the one built here (it takes the port
// as its one argument and finds its level beside it), to compare builds in one run. The CPU
// time each answerer spends per datagram (all its threads, from /proc) is printed as
// well: the answerer is the bottleneck, so both figures tell the same story. So is what
// the kernel dropped on each answerer's socket because its buffer was full: a sender's
// datagram dropped there never comes back, so it shrinks that sender's window until a
// 200 ms wait replaces it, and that decides how much load each answerer sees.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchOptions.h"
#include "Processes.h"
#include "core/Messages.h"
#include "game/Wire.h"
#include "core/NetworkInfo.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int port = -1;   // a running server; -1 starts one
    pid_t pid = -1;  // that server's process, for its CPU time
    int senders = 4;
    int window = 1;  // datagrams in flight per sender
    double seconds = 1.0;
    int rounds = 11;
    bool pin = true;
    std::string program = CUBEARENA_SERVER_PATH;  // the server to start, with its level beside it
};

struct Child {
    pid_t pid = -1;
    int port = 0;
};

void pinAwayFrom(int cpu) {
    cpu_set_t set;
    if (cpu < 0 || sched_getaffinity(0, sizeof(set), &set) != 0) {
        return;
    }
    CPU_CLR(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// The highest CPU this process may use, when there are at least two.
int lastAllowedCpu() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
        return -1;
    }
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            return cpu;
        }
    }
    return -1;
}

int reportedPort(int port, const std::string& output) {
    if (port == 0) {
        std::fprintf(stderr, "no port line in: %s\n", output.c_str());
    }
    return port;
}

// The reference answerer: receive, answer 532 bytes, nothing else.
[[noreturn]] void baselineLoop(int reportFd) {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = clientAt(INADDR_ANY, 0).addr;
    bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    std::string line = "baseline port " + std::to_string(ntohs(address.sin_port)) + "\n";
    (void)!write(reportFd, line.data(), line.size());
    close(reportFd);

    const GenericMessage reply = wire::receipt();
    char buffer[kDatagramCapacity];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        if (recvfrom(sock, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength) >= 0) {
            sendto(sock, &reply, sizeof(reply), 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
        }
    }
}

Child startBaseline(int cpu) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dieWithParent();
        pinTo(cpu);
        close(fds[0]);
        baselineLoop(fds[1]);
    }
    close(fds[1]);
    std::string output;
    Child child{pid, reportedPort(readPortLine(fds[0], "baseline port ", output), output)};
    close(fds[0]);
    return child;
}

Child startServer(const std::string& program, int cpu) {
    const ServerProcess server = startServerProcess(program.c_str(), cpu);
    return Child{server.pid, reportedPort(server.port, server.output)};
}

// Datagrams the kernel dropped on the IPv4 UDP socket bound to `port`, from /proc/net/udp
// (its last column); -1 when there is no such socket.
int64_t kernelDrops(int port) {
    FILE* file = std::fopen("/proc/net/udp", "r");
    if (file == nullptr) {
        return -1;
    }
    int64_t drops = -1;
    char line[512];
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        unsigned localPort = 0;
        if (std::sscanf(line, " %*d: %*x:%x", &localPort) != 1 ||
            static_cast<int>(localPort) != port) {
            continue;
        }
        // The lines end in padding; the count is the last word.
        const char* last = nullptr;
        for (const char* word = std::strtok(line, " \n"); word != nullptr;
             word = std::strtok(nullptr, " \n")) {
            last = word;
        }
        if (last != nullptr) {
            drops = std::atoll(last);
        }
        break;
    }
    std::fclose(file);
    return drops;
}

struct Tally {
    uint64_t answered = 0;
    uint64_t lost = 0;
};

// One sender: keeps `window` datagrams in flight; a receipt that does not come within
// 200 ms counts as lost and is replaced.
Tally runSender(int port, int window, Clock::time_point until, std::latch& start) {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    timeval timeout{0, 200000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const sockaddr_in to = clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(port)).addr;
    connect(sock, reinterpret_cast<const sockaddr*>(&to), sizeof(to));

    const wire::Datagram keepAlive = wire::keepAlive('1');
    char receipt[1024];
    Tally tally;
    // All senders open their windows together: the ones started first would otherwise fill
    // the answerer's socket buffer before the last ones send, and the kernel would drop
    // nearly the whole windows of those.
    start.arrive_and_wait();
    for (int i = 0; i < window; ++i) {
        send(sock, keepAlive.bytes, static_cast<size_t>(keepAlive.size), 0);
    }
    while (Clock::now() < until) {
        if (recv(sock, receipt, sizeof(receipt), 0) == static_cast<ssize_t>(sizeof(GenericMessage))) {
            ++tally.answered;
        } else {
            ++tally.lost;
        }
        send(sock, keepAlive.bytes, static_cast<size_t>(keepAlive.size), 0);
    }
    close(sock);
    return tally;
}

struct Measure {
    double perSecond = 0;
    double cpuNsPerDatagram = -1;  // -1 when the answerer's process is unknown
    uint64_t lost = 0;
    int64_t kernelDropped = -1;  // -1 when the answerer's socket is not found
};

Measure measure(int port, pid_t pid, const Options& options) {
    int64_t cpuBefore = cpuNanoseconds(pid);
    int64_t dropsBefore = kernelDrops(port);
    std::vector<Tally> tallies(static_cast<size_t>(options.senders));
    std::vector<std::thread> threads;
    std::latch ready(static_cast<std::ptrdiff_t>(tallies.size()));
    Clock::time_point start = Clock::now();
    Clock::time_point until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    for (size_t i = 0; i < tallies.size(); ++i) {
        threads.emplace_back([&, i] { tallies[i] = runSender(port, options.window, until, ready); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    int64_t cpuAfter = cpuNanoseconds(pid);
    int64_t dropsAfter = kernelDrops(port);

    Measure result;
    uint64_t answered = 0;
    for (const Tally& tally : tallies) {
        answered += tally.answered;
        result.lost += tally.lost;
    }
    result.perSecond = static_cast<double>(answered) / elapsed;
    if (dropsBefore >= 0 && dropsAfter >= 0) {
        result.kernelDropped = dropsAfter - dropsBefore;
    }
    if (cpuBefore >= 0 && cpuAfter >= 0 && answered > 0) {
        result.cpuNsPerDatagram = static_cast<double>(cpuAfter - cpuBefore) / static_cast<double>(answered);
    }
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string cpuText(double ns) {
    return ns < 0 ? "n/a" : std::to_string(static_cast<long>(ns)) + " ns";
}

const CommandLine kLine{
    "cubearena-bench-load",
    "usage: cubearena-bench-load [--port P [--pid PID]] [--senders N] [--window W]\n"
    "                            [--seconds S] [--rounds R] [--pin 0|1] [--server PATH]\n",
    "\n"
    "Load on the server's receive path: receipts a second against a baseline answerer,\n"
    "in alternating rounds.\n"
    "\n"
    "options:\n"
    "  --port P       a server already running on port P (default: start one)\n"
    "  --pid PID      that server's process, for its CPU time\n"
    "  --senders N    senders, at least 1 (default 4)\n"
    "  --window W     datagrams in flight a sender, at least 1 (default 1)\n"
    "  --seconds S    seconds a round, at least 0.1 (default 1)\n"
    "  --rounds R     rounds, at least 1 (default 11)\n"
    "  --pin 0|1      pin the answerers to one CPU, the senders to the others (default 1)\n"
    "  --server PATH  the server to start (default: the one built here)\n"};

Result<Parsed<Options>> parseOptions(int argc, char** argv) {
    Parsed<Options> made;
    Options& options = made.options;
    CLI::App app;
    configureBenchApp(app, kLine);
    std::string port;
    int pin = 1;
    app.add_option("--port", port);
    app.add_option("--pid", options.pid);
    app.add_option("--senders", options.senders);
    app.add_option("--window", options.window);
    app.add_option("--seconds", options.seconds);
    app.add_option("--rounds", options.rounds);
    app.add_option("--pin", pin);
    app.add_option("--server", options.program);
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) return unlessRun<Options>(parsed, kLine);
    if (app.count("--port") > 0) {
        const Result<int> parsed = parsePort(port);
        if (!parsed || parsed.value == 0) {
            return usageFault(kLine, "--port takes a port from 1 to 65535");
        }
        options.port = parsed.value;
    }
    options.senders = std::max(1, options.senders);
    options.window = std::max(1, options.window);
    options.seconds = std::max(0.1, options.seconds);
    options.rounds = std::max(1, options.rounds);
    options.pin = pin != 0;
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    const Result<Parsed<Options>> parsed = parseOptions(argc, argv);
    if (const std::optional<int> status = stopsHere(parsed, std::cout, std::cerr)) return *status;
    const Options& options = parsed.value.options;
    // Pinning only when both answerers are ours; a server started elsewhere runs where it runs.
    int answererCpu = options.port < 0 && options.pin ? lastAllowedCpu() : -1;
    // Both answerers are processes of their own, forked before any thread exists here.
    Child baseline = startBaseline(answererCpu);
    Child server;
    int serverPort = options.port;
    pid_t serverPid = options.pid;
    if (serverPort < 0) {
        server = startServer(options.program, answererCpu);
        serverPort = server.port;
        serverPid = server.pid;
    }
    if (baseline.port <= 0 || serverPort <= 0) {
        std::fprintf(stderr, "could not start the %s\n", baseline.port <= 0 ? "baseline" : "server");
        return 1;
    }
    pinAwayFrom(answererCpu);

    std::printf("load: %d senders, %d in flight each, %d rounds of %.1f s on 127.0.0.1, server port %d%s\n",
                options.senders, options.window, options.rounds, options.seconds, serverPort,
                server.pid > 0 ? " (started here)" : "");
    if (answererCpu >= 0) {
        std::printf("server and baseline pinned to CPU %d, senders on the others\n", answererCpu);
    }
    std::vector<double> serverRates, baselineRates, ratios, serverCpu, baselineCpu;
    uint64_t serverLost = 0;
    uint64_t baselineLost = 0;
    int64_t serverDropped = 0;
    int64_t baselineDropped = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        // Alternate which goes first so that a drift in the machine's load is shared.
        Measure s, b;
        if (round % 2 == 1) {
            s = measure(serverPort, serverPid, options);
            b = measure(baseline.port, baseline.pid, options);
        } else {
            b = measure(baseline.port, baseline.pid, options);
            s = measure(serverPort, serverPid, options);
        }
        serverRates.push_back(s.perSecond);
        baselineRates.push_back(b.perSecond);
        ratios.push_back(s.perSecond / b.perSecond);
        serverCpu.push_back(s.cpuNsPerDatagram);
        baselineCpu.push_back(b.cpuNsPerDatagram);
        serverLost += s.lost;
        baselineLost += b.lost;
        // One socket not found makes the total unknown.
        serverDropped = serverDropped < 0 || s.kernelDropped < 0 ? -1 : serverDropped + s.kernelDropped;
        baselineDropped =
            baselineDropped < 0 || b.kernelDropped < 0 ? -1 : baselineDropped + b.kernelDropped;
        std::printf("round %2d: server %7.0f datagrams/s (CPU %s each),"
                    " baseline %7.0f datagrams/s (CPU %s each)\n",
                    round, s.perSecond, cpuText(s.cpuNsPerDatagram).c_str(), b.perSecond,
                    cpuText(b.cpuNsPerDatagram).c_str());
        std::fflush(stdout);
    }
    double serverRate = median(serverRates);
    double baselineRate = median(baselineRates);
    std::printf("server   (median): %.0f datagrams/s, CPU %s per datagram\n", serverRate,
                cpuText(median(serverCpu)).c_str());
    std::printf("baseline (median): %.0f datagrams/s, CPU %s per datagram\n", baselineRate,
                cpuText(median(baselineCpu)).c_str());
    std::printf("ratio server/baseline: %.3f (single rounds from %.3f to %.3f)\n",
                serverRate / baselineRate, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    if (median(serverCpu) > 0 && median(baselineCpu) > 0) {
        std::printf("CPU per datagram server/baseline: %.3f\n", median(serverCpu) / median(baselineCpu));
    }
    std::printf("receipts not back within 200 ms: server %llu, baseline %llu\n",
                static_cast<unsigned long long>(serverLost), static_cast<unsigned long long>(baselineLost));
    std::printf("datagrams the kernel dropped on a full socket buffer: server %s, baseline %s\n",
                serverDropped < 0 ? "n/a" : std::to_string(serverDropped).c_str(),
                baselineDropped < 0 ? "n/a" : std::to_string(baselineDropped).c_str());

    for (pid_t pid : {server.pid, baseline.pid}) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    return 0;
}
