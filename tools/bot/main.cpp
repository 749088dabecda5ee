// cubearena-bot: joins players to a server and plays them. Everything the bots decide
// lives in Fleet and Bot; this file owns the sockets, the clock and the signals.
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

#include "bot/BotOptions.h"
#include "bot/Fleet.h"

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void onSignal(int) { gInterrupted = 1; }

constexpr int kPollMs = 5;
// Bigger than anything the server sends, so an oversized datagram shows its true size.
constexpr int kReceiveCapacity = 2048;
// Timers still run while a socket floods.
constexpr int kMaxReadsPerPass = 256;

bot::Micros nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool resolve(const std::string& host, int port, sockaddr_in& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    std::memcpy(&out, found->ai_addr, sizeof(out));
    out.sin_port = htons(static_cast<uint16_t>(port));
    freeaddrinfo(found);
    return true;
}

void deliver(const bot::Output& out, const std::vector<int>& sockets) {
    for (const bot::Outgoing& o : out.sends) {
        // A refused or failed send is a lost datagram to the bot, like one lost on the way.
        (void)send(sockets[static_cast<size_t>(o.bot)], o.datagram.bytes,
                   static_cast<size_t>(o.datagram.size), 0);
    }
    for (const std::string& line : out.lines) std::cout << line << '\n';
    if (!out.lines.empty()) std::cout.flush();
    for (const std::string& line : out.errors) std::cerr << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const Result<Parsed<bot::Options>> parsed = bot::parseOptions(argc, argv);
    if (const std::optional<int> status = stopsHere(parsed, std::cout, std::cerr)) return *status;
    const bot::Options& options = parsed.value.options;
    for (const std::string& warning : bot::optionWarnings(options)) {
        std::cerr << "cubearena-bot: " << warning << std::endl;
    }

    sockaddr_in server{};
    if (!resolve(options.host, options.port, server)) {
        std::cerr << "cubearena-bot: cannot resolve " << options.host << " as an IPv4 host"
                  << std::endl;
        return 1;
    }

    // One socket per bot: the server tells players apart by address and port.
    std::vector<int> sockets;
    for (int i = 0; i < options.bots; ++i) {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) < 0) {
            std::cerr << "cubearena-bot: cannot open a UDP socket to " << options.host << ":"
                      << options.port << ": " << std::strerror(errno) << std::endl;
            return 1;
        }
        sockets.push_back(s);
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    bot::Fleet fleet(options, std::random_device{}());
    {
        bot::Output out;
        fleet.start(nowMicros(), out);
        deliver(out, sockets);
    }

    std::vector<pollfd> fds;
    for (const int s : sockets) fds.push_back({s, POLLIN, 0});
    char buffer[kReceiveCapacity];
    while (!fleet.finished) {
        poll(fds.data(), fds.size(), kPollMs);  // EINTR just means a signal to look at
        bot::Output out;
        for (size_t i = 0; i < sockets.size(); ++i) {
            for (int k = 0; k < kMaxReadsPerPass; ++k) {
                const ssize_t n = recv(sockets[i], buffer, sizeof(buffer), MSG_DONTWAIT);
                // ECONNREFUSED: nothing listens there yet; the silence limit will say so.
                if (n < 0) break;
                fleet.receive(static_cast<int>(i), buffer, static_cast<int>(n), nowMicros(), out);
            }
        }
        fleet.step(nowMicros(), gInterrupted != 0, out);
        deliver(out, sockets);
    }
    for (const int s : sockets) close(s);
    return fleet.exitCode;
}
