#pragma once

// Abuse for the metrics endpoint on 127.0.0.1: connections opened and held with headers
// that never end (a byte every half second), and a steady rate of requests, one in
// four of them garbage (no method, a path outside /metrics, a header line past any
// bound, a body where none belongs). Each request has a connection of its own and is
// dropped after its send: what the server does with it is its business.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/Client.h"

struct HttpAbuseCounts {
    long opened = 0;     // connections the holder opened and keeps
    long held = 0;       // of them, those the server let it send on (connected)
    long requests = 0;   // requests sent
    long refused = 0;    // connections not made, or not ready to send on within 100 ms
};

namespace httpabuse {

// A connection on its way: never waited for, since a listener whose backlog is full
// leaves a blocking connect hanging for seconds.
inline int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in to = clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(port)).addr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline const std::vector<std::string>& requests() {
    static const std::vector<std::string> all = {
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /metrics HTTP/1.1\r\n\r\n",
        "GET /metrics HTTP/1.0\r\n\r\n",
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n",
        "POST /metrics HTTP/1.1\r\nContent-Length: 100000000\r\n\r\nxxxx",
        "GET /../../etc/passwd HTTP/1.1\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
        "GET " + std::string(10000, '/') + " HTTP/1.1\r\n\r\n",
    };
    return all;
}

}  // namespace httpabuse

// Until `over`: `holders` connections held, `perSecond` requests. Returns the counts.
inline HttpAbuseCounts abuseHttp(int port, int holders, int perSecond, const std::atomic<bool>& over) {
    using Clock = std::chrono::steady_clock;
    HttpAbuseCounts counts;
    std::thread holder([&] {
        std::vector<int> held;
        std::vector<bool> started;
        const std::string head = "GET /metrics HTTP/1.1\r\n";
        while (!over.load()) {
            // Open what is still missing, a few at a time, then feed one byte to each.
            for (int i = 0; i < 100 && static_cast<int>(held.size()) < holders; ++i) {
                const int fd = httpabuse::connectTo(port);
                if (fd < 0) break;
                held.push_back(fd);
                started.push_back(false);
            }
            long sending = 0;
            for (size_t i = 0; i < held.size(); ++i) {
                const std::string& bytes = started[i] ? std::string("X") : head;
                if (::send(held[i], bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0) {
                    started[i] = true;
                    ++sending;
                }
            }
            counts.opened = static_cast<long>(held.size());
            counts.held = sending;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        for (const int fd : held) ::close(fd);
    });
    // Connections on their way, sent on once writable: the rate of attempts never waits
    // for a handshake that a full backlog leaves pending.
    struct Pending {
        int fd;
        Clock::time_point since;
        long n;
    };
    std::vector<Pending> pending;
    std::vector<pollfd> polled;
    const std::vector<std::string>& kinds = httpabuse::requests();
    const Clock::time_point begun = Clock::now();
    long attempted = 0;
    for (Clock::time_point burst = begun; !over.load(); burst += std::chrono::milliseconds(1)) {
        const double elapsed = std::chrono::duration<double>(burst - begun).count();
        const auto due = static_cast<long>(elapsed * perSecond);
        for (; attempted < due; ++attempted) {
            const int fd = httpabuse::connectTo(port);
            if (fd < 0) {
                ++counts.refused;
            } else {
                pending.push_back({fd, Clock::now(), attempted});
            }
        }
        polled.clear();
        for (const Pending& p : pending) polled.push_back({p.fd, POLLOUT, 0});
        ::poll(polled.data(), polled.size(), 0);
        const Clock::time_point now = Clock::now();
        size_t kept = 0;
        for (size_t i = 0; i < pending.size(); ++i) {
            const Pending& p = pending[i];
            const bool writable = (polled[i].revents & POLLOUT) != 0 && (polled[i].revents & (POLLERR | POLLHUP)) == 0;
            if (writable) {
                // Three in four are the proper request, the rest garbage of each kind in turn.
                const std::string& request =
                    p.n % 4 != 0 ? kinds[0] : kinds[1 + static_cast<size_t>(p.n / 4) % (kinds.size() - 1)];
                if (::send(p.fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
                    ++counts.requests;
                } else {
                    ++counts.refused;
                }
                ::close(p.fd);
            } else if (polled[i].revents != 0 || now - p.since > std::chrono::milliseconds(100)) {
                ++counts.refused;
                ::close(p.fd);
            } else {
                pending[kept++] = p;
            }
        }
        pending.resize(kept);
        std::this_thread::sleep_until(burst + std::chrono::milliseconds(1));
    }
    for (const Pending& p : pending) ::close(p.fd);
    holder.join();
    return counts;
}
