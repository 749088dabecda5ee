#pragma once

// Junk for the benchmarks that flood a server: a steady rate from eight sockets of
// 127.0.0.1 (so no one sender meets its share of the queue), a burst every millisecond
// of random bytes of random length whose first byte no client sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "net/Client.h"

// Sends to the ports in turn until `over`; returns how many datagrams it sent.
inline long floodPorts(const std::vector<int>& ports, int perSecond, const std::atomic<bool>& over) {
    using Clock = std::chrono::steady_clock;
    std::vector<int> sockets;
    for (int i = 0; i < 8; ++i) sockets.push_back(socket(AF_INET, SOCK_DGRAM, 0));
    std::vector<sockaddr_in> targets;
    for (const int port : ports) {
        targets.push_back(clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(port)).addr);
    }
    uint32_t random = 12345;
    const auto next = [&random] { return random = random * 1664525u + 1013904223u; };
    char bytes[512];
    long sent = 0;
    const Clock::time_point started = Clock::now();
    for (Clock::time_point burst = started; !over.load(); burst += std::chrono::milliseconds(1)) {
        const double elapsed = std::chrono::duration<double>(burst - started).count();
        const auto due = static_cast<long>(elapsed * perSecond);
        for (; sent < due; ++sent) {
            const size_t length = 3 + next() % 500;
            for (size_t b = 0; b < length; ++b) bytes[b] = static_cast<char>(next() >> 24);
            bytes[0] = '#';
            const sockaddr_in& to = targets[static_cast<size_t>(sent) % targets.size()];
            sendto(sockets[static_cast<size_t>(sent) % sockets.size()], bytes, length, MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
        std::this_thread::sleep_until(burst + std::chrono::milliseconds(1));
    }
    for (const int fd : sockets) close(fd);
    return sent;
}
