// Arenas per machine. For each count N it starts N servers on 127.0.0.1, joins four light
// clients to each (they walk, strafe and shoot, and turn with a mouse event every tick,
// about 60 inputs a second each), lets them play for a bounded time and prints:
//   - the lowest update rate any client saw (world-state datagrams per second),
//   - the p99 of how far an update interval strays from that client's mean interval,
//   - the CPU time per server (all its threads, from /proc), mean and largest.
// Then it kills the servers and goes on to the next N.
//
//   cubearena-bench-arenas [--servers 1,8,32,64,128] [--seconds S] [--threads T]
//                          [--server PATH,PATH,... [--rounds R]] [--flood D]
//
// --server runs other server programs instead of the one built here (each a program
// that takes the port as its one argument, with its level beside it); with several,
// every count runs each of them in turn for R rounds, the order reversed every round.
// --flood sends D junk datagrams a second in all, spread over the servers, from the
// clients' join until the window closes.
// The clients run in T threads of this process (default 4), each waiting on its
// sockets with epoll; each count takes S seconds, a second of warm-up and the time its
// servers need to start and its clients to join (at most 5 s each). The servers' output
// goes to temporary files, removed at the end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchOptions.h"
#include "Flood.h"
#include "Processes.h"
#include "bot/BotWire.h"
#include "player/Player.h"

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = int64_t;

constexpr int kClientsPerServer = 4;
constexpr Nanos kInputPeriod = 16'666'667;  // one mouse event a tick
constexpr Nanos kKeyRefresh = 1'000'000'000;  // a respawn releases the held keys
constexpr Nanos kJoinRetry = 1'000'000'000;
constexpr Nanos kJoinLimit = 5'000'000'000;
constexpr Nanos kWarmUp = 1'000'000'000;
constexpr int kHeldKeys[] = {KEY_FORWARD, KEY_STRAFE_PLUS, KEY_SHOOT};

Nanos now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Options {
    std::vector<int> servers{1, 8, 32, 64, 128};
    std::vector<std::string> programs{CUBEARENA_SERVER_PATH};
    double seconds = 5.0;
    int threads = 4;
    int rounds = 1;
    int flood = 0;  // junk datagrams a second, spread over the servers
};

struct ServerChild {
    pid_t pid = -1;
    int port = 0;
    std::string output;  // the file its standard output goes to
};

struct ArenaClient {
    int fd = -1;
    int server = 0;
    char id = 0;
    Nanos nextInput = 0;
    Nanos nextKeys = 0;
    Nanos nextJoin = 0;
    Nanos lastUpdate = -1;
    std::vector<float> intervalsMs;  // between updates inside the measured window
    int updates = 0;                 // inside the measured window
};

ServerChild startServer(const std::string& program, int index) {
    ServerChild child;
    child.output = "/tmp/cubearena-arenas-" + std::to_string(getpid()) + "-" +
                   std::to_string(index) + ".out";
    child.pid = fork();
    if (child.pid == 0) {
        dieWithParent();
        const int fd = open(child.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        execl(program.c_str(), program.c_str(), "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The port from the server's "listening" line, waiting for it up to five seconds.
int awaitPort(const ServerChild& child) {
    const std::string prefix = "Server is listening on port ";
    for (Nanos until = now() + 5'000'000'000; now() < until;) {
        std::ifstream in(child.output);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        const size_t at = all.find(prefix);
        if (at != std::string::npos && all.find('\n', at) != std::string::npos) {
            return std::atoi(all.c_str() + at + prefix.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

void stopServers(std::vector<ServerChild>& children) {
    for (ServerChild& child : children) {
        if (child.pid > 0) kill(child.pid, SIGKILL);
    }
    for (ServerChild& child : children) {
        if (child.pid > 0) waitpid(child.pid, nullptr, 0);
        std::remove(child.output.c_str());
    }
    children.clear();
}

int clientSocket(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const sockaddr_in to = clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(port)).addr;
    connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    return fd;
}

void send(const ArenaClient& client, const bot::Datagram& datagram) {
    ::send(client.fd, datagram.bytes, static_cast<size_t>(datagram.size), 0);
}

// What the client sends when it is due: a join until it has an id, then a mouse event
// every tick and the held keys every second.
void sendDue(ArenaClient& client, int number, Nanos at) {
    if (client.id == 0) {
        if (at >= client.nextJoin) {
            send(client, bot::joinRequest(("a" + std::to_string(number)).c_str()));
            client.nextJoin = at + kJoinRetry;
        }
        return;
    }
    if (at >= client.nextKeys) {
        for (const int key : kHeldKeys) send(client, bot::keyEvent(client.id, key, true));
        client.nextKeys = at + kKeyRefresh;
    }
    if (at >= client.nextInput) {
        send(client, bot::mouseEvent(client.id, 5, (number % 3) - 1));
        client.nextInput += kInputPeriod;
        if (client.nextInput < at) client.nextInput = at + kInputPeriod;  // fell behind
    }
}

// When the measured window opens and closes (unknown until every client has joined),
// and when the client threads stop.
struct Window {
    std::atomic<Nanos> opens{INT64_MAX};
    std::atomic<Nanos> closes{INT64_MAX};
    std::atomic<bool> over{false};
    std::atomic<size_t> joined{0};
};

void receiveAll(ArenaClient& client, Window& window) {
    char bytes[1024];
    for (;;) {
        const ssize_t size = recv(client.fd, bytes, sizeof(bytes), MSG_DONTWAIT);
        if (size < 0) return;
        const Nanos at = now();
        const bot::Inbound in = bot::decode(bytes, static_cast<int>(size));
        if (in.kind == bot::InboundKind::IdAssignment && client.id == 0) {
            client.id = in.id;
            client.nextInput = at;
            client.nextKeys = at;
            window.joined.fetch_add(1);
        } else if (in.kind == bot::InboundKind::Update) {
            const Nanos opens = window.opens.load();
            if (at >= opens && at < window.closes.load()) {
                ++client.updates;
                if (client.lastUpdate >= opens) {
                    client.intervalsMs.push_back(static_cast<float>(at - client.lastUpdate) / 1e6f);
                }
            }
            client.lastUpdate = at;
        }
    }
}

// One client thread: its share of the clients until the window is over.
void playClients(std::vector<ArenaClient>& clients, size_t first, size_t last, Window& window) {
    const int poller = epoll_create1(0);
    for (size_t i = first; i < last; ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        epoll_ctl(poller, EPOLL_CTL_ADD, clients[i].fd, &event);
    }
    std::vector<epoll_event> ready(last - first + 1);
    while (!window.over.load()) {
        const Nanos at = now();
        Nanos due = at + kInputPeriod;
        for (size_t i = first; i < last; ++i) {
            ArenaClient& c = clients[i];
            sendDue(c, static_cast<int>(i), at);
            due = std::min(due, c.id == 0 ? c.nextJoin : std::min(c.nextInput, c.nextKeys));
        }
        const int waitMs = static_cast<int>(std::max<Nanos>(0, due - now()) / 1'000'000);
        const int count = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), waitMs);
        for (int n = 0; n < count; ++n) {
            receiveAll(clients[ready[static_cast<size_t>(n)].data.u64], window);
        }
    }
    close(poller);
}

float percentile(std::vector<float>& values, double share) {
    if (values.empty()) return 0.0f;
    const auto at = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(at), values.end());
    return values[at];
}

void runArenas(const std::string& program, int count, const Options& options) {
    std::vector<ServerChild> servers;
    for (int i = 0; i < count; ++i) servers.push_back(startServer(program, i));
    std::vector<ArenaClient> clients;
    for (int i = 0; i < count; ++i) {
        servers[static_cast<size_t>(i)].port = awaitPort(servers[static_cast<size_t>(i)]);
        if (servers[static_cast<size_t>(i)].port <= 0) {
            std::printf("%4d servers: server %d did not start\n", count, i);
            stopServers(servers);
            return;
        }
        for (int k = 0; k < kClientsPerServer; ++k) {
            ArenaClient client;
            client.fd = clientSocket(servers[static_cast<size_t>(i)].port);
            client.server = i;
            clients.push_back(std::move(client));
        }
    }

    // The window opens a warm-up after every client has joined (or the join time is up).
    Window window;
    std::vector<std::thread> threads;
    const size_t perThread = (clients.size() + static_cast<size_t>(options.threads) - 1) /
                             static_cast<size_t>(options.threads);
    for (size_t first = 0; first < clients.size(); first += perThread) {
        const size_t last = std::min(clients.size(), first + perThread);
        threads.emplace_back([&, first, last] { playClients(clients, first, last, window); });
    }
    std::atomic<bool> floodOver{false};
    std::atomic<long> flooded{0};
    std::thread flooder;
    if (options.flood > 0) {
        std::vector<int> ports;
        for (const ServerChild& s : servers) ports.push_back(s.port);
        flooder = std::thread([&, ports] { flooded = floodPorts(ports, options.flood, floodOver); });
    }
    const Nanos joinBy = now() + kJoinLimit;
    while (window.joined.load() < clients.size() && now() < joinBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto seconds = static_cast<Nanos>(options.seconds * 1e9);
    const Nanos opens = now() + kWarmUp;
    window.closes.store(opens + seconds);
    window.opens.store(opens);
    const auto sleepUntil = [](Nanos at) {
        std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(at)));
    };
    sleepUntil(opens);
    std::vector<int64_t> cpuBefore;
    for (const ServerChild& s : servers) cpuBefore.push_back(cpuNanoseconds(s.pid));
    sleepUntil(opens + seconds);
    std::vector<double> cpuMsPerSecond;
    for (size_t i = 0; i < servers.size(); ++i) {
        const int64_t after = cpuNanoseconds(servers[i].pid);
        if (after >= 0 && cpuBefore[i] >= 0) {
            cpuMsPerSecond.push_back(static_cast<double>(after - cpuBefore[i]) / 1e6 / options.seconds);
        }
    }
    window.over.store(true);
    floodOver.store(true);
    if (flooder.joinable()) flooder.join();
    for (std::thread& t : threads) t.join();
    stopServers(servers);

    const double windowSeconds = options.seconds;
    double lowest = 1e9;
    double sum = 0;
    size_t joined = 0;
    std::vector<float> deviations;
    for (ArenaClient& c : clients) {
        close(c.fd);
        if (c.id == 0) continue;
        ++joined;
        const double rate = c.updates / windowSeconds;
        lowest = std::min(lowest, rate);
        sum += rate;
        double mean = 0;
        for (const float v : c.intervalsMs) mean += v;
        mean /= std::max<size_t>(1, c.intervalsMs.size());
        for (const float v : c.intervalsMs) deviations.push_back(std::fabs(v - static_cast<float>(mean)));
    }
    double cpuSum = 0;
    for (const double v : cpuMsPerSecond) cpuSum += v;
    const double cpuMax =
        cpuMsPerSecond.empty() ? 0 : *std::max_element(cpuMsPerSecond.begin(), cpuMsPerSecond.end());
    std::printf("%4d servers: lowest client rate %5.1f updates/s (mean %5.1f), p99 interval "
                "deviation %5.2f ms, CPU per server %5.1f ms/s (largest %5.1f), %zu/%zu clients "
                "joined%s%s\n",
                count, joined ? lowest : 0.0, joined ? sum / static_cast<double>(joined) : 0.0,
                static_cast<double>(percentile(deviations, 0.99)),
                cpuMsPerSecond.empty() ? 0.0 : cpuSum / static_cast<double>(cpuMsPerSecond.size()),
                cpuMax, joined, clients.size(),
                options.flood > 0 ? (", flood " + std::to_string(flooded.load()) + " junk").c_str() : "",
                options.programs.size() > 1 ? ("  " + program).c_str() : "");
    std::fflush(stdout);
}

const CommandLine kLine{
    "cubearena-bench-arenas",
    "usage: cubearena-bench-arenas [--servers N,N,...] [--seconds S] [--threads T]\n"
    "                              [--server PATH,PATH,... [--rounds R]] [--flood D]\n",
    "\n"
    "Arenas per machine: for each count N, N servers on 127.0.0.1 with four light\n"
    "clients each; the lowest update rate, the interval's p99 deviation and the CPU time\n"
    "per server.\n"
    "\n"
    "options:\n"
    "  --servers N,...  the counts of servers, each 1 to 1024 (default 1,8,32,64,128)\n"
    "  --seconds S      seconds measured a count, 1 to 600 (default 5)\n"
    "  --threads T      client threads, 1 to 64 (default 4)\n"
    "  --server P,...   server programs to run instead of the one built here\n"
    "  --rounds R       rounds of each program, 1 to 100 (default 1)\n"
    "  --flood D        junk datagrams a second in all, 0 to 10000000 (default 0)\n"};

// The counts of a --servers list, or nothing when one is not a count from 1 to 1024.
bool parseCounts(const std::string& text, std::vector<int>& counts) {
    counts.clear();
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        const int n = std::atoi(item.c_str());
        if (n < 1 || n > 1024) return false;
        counts.push_back(n);
    }
    return !counts.empty();
}

Result<Parsed<Options>> parseOptions(int argc, char** argv) {
    Parsed<Options> made;
    Options& options = made.options;
    CLI::App app;
    configureBenchApp(app, kLine);
    std::string servers;
    std::string programs;
    app.add_option("--servers", servers);
    app.add_option("--server", programs);
    app.add_option("--flood", options.flood);
    app.add_option("--rounds", options.rounds);
    app.add_option("--seconds", options.seconds);
    app.add_option("--threads", options.threads);
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) return unlessRun<Options>(parsed, kLine);
    if (app.count("--servers") > 0 && !parseCounts(servers, options.servers)) {
        return usageFault(kLine, "--servers takes counts from 1 to 1024, as 1,8,32");
    }
    if (app.count("--server") > 0) {
        options.programs.clear();
        std::stringstream list(programs);
        for (std::string item; std::getline(list, item, ',');) options.programs.push_back(item);
        if (options.programs.empty()) {
            return usageFault(kLine, "--server takes programs, as PATH,PATH");
        }
    }
    options.flood = std::clamp(options.flood, 0, 10'000'000);
    options.rounds = std::clamp(options.rounds, 1, 100);
    options.seconds = std::clamp(options.seconds, 1.0, 600.0);
    options.threads = std::clamp(options.threads, 1, 64);
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    const Result<Parsed<Options>> parsed = parseOptions(argc, argv);
    if (const std::optional<int> status = stopsHere(parsed, std::cout, std::cerr)) return *status;
    const Options& options = parsed.value.options;
    std::printf("arenas: %d clients a server on 127.0.0.1, %.0f s measured after a %.0f s warm-up, "
                "%d client threads\n",
                kClientsPerServer, options.seconds, static_cast<double>(kWarmUp) / 1e9,
                options.threads);
    // With several programs, each count runs them in turn, the order reversed every round,
    // so that a drift in the machine's load is shared.
    for (const int count : options.servers) {
        for (int round = 0; round < options.rounds; ++round) {
            std::vector<std::string> order = options.programs;
            if (round % 2 == 1) std::reverse(order.begin(), order.end());
            for (const std::string& program : order) runArenas(program, count, options);
        }
    }
    return 0;
}
