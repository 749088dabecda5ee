#pragma once

// A client socket on a loopback address (127.0.0.1 unless the test picks another of
// 127.0.0.0/8, all of which is this host) with an ephemeral port, for talking to a server.
// Every wait is bounded, so a missing answer fails the test instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Messages.h"
#include "support/Datagrams.h"
#include "support/WireBytes.h"

// A sender on 127.0.0.1 as the server records one.
inline Client loopbackClient(uint16_t port) { return clientAt(INADDR_LOOPBACK, port); }
inline sockaddr_in loopbackAddress(uint16_t port) { return loopbackClient(port).addr; }

struct UdpPeer {
    int fd = -1;
    uint16_t port = 0;
    sockaddr_in bound{};

    // With a port of 0 the system picks one; a port that is taken leaves `port` at 0.
    explicit UdpPeer(uint32_t hostAddress = INADDR_LOOPBACK, uint16_t wantedPort = 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        bound = clientAt(hostAddress, wantedPort).addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) == 0) {
            socklen_t len = sizeof(bound);
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        } else {
            bound.sin_port = 0;
        }
        port = ntohs(bound.sin_port);
        // Room for a whole tick's answers to several peers, read only after the tick.
        int size = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    ~UdpPeer() {
        if (fd >= 0) ::close(fd);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    // The bound address, as a receiver sees it in a datagram from this peer.
    sockaddr_in address() const { return bound; }
    Client asClient() const {
        Client client;
        client.addr = bound;
        return client;
    }

    // False unless the whole datagram went out.
    bool sendTo(uint16_t toPort, const void* bytes, size_t count) const {
        const sockaddr_in to = loopbackAddress(toPort);
        return ::sendto(fd, bytes, count, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(count);
    }
    bool sendTo(uint16_t toPort, const Bytes& bytes) const {
        return sendTo(toPort, bytes.data(), bytes.size());
    }

    // Datagrams waiting now, without blocking, counted by size.
    int countWaiting(size_t size) const {
        int n = 0;
        char buffer[2048];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got < 0) return n;
            if (static_cast<size_t>(got) == size) ++n;
        }
    }

    // Datagrams of `size` that arrive until none has come for quietMs: what is still on
    // its way on a loaded machine is counted too.
    int countArriving(size_t size, int quietMs = 100) const {
        int n = countWaiting(size);
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, quietMs) > 0) n += countWaiting(size);
        return n;
    }

    // The next datagram, whole (up to 2048 bytes), or nothing after timeoutMs; its
    // sender goes to `from` when one is given.
    std::optional<Bytes> receive(int timeoutMs = 5000, sockaddr_in* from = nullptr) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        Bytes buffer(2048);
        sockaddr_in sender{};
        socklen_t senderLength = sizeof(sender);
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (from != nullptr) *from = sender;
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

    // Whether a datagram is waiting right now.
    bool pending() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Every datagram that arrives within quietMs of the previous one.
    std::vector<Bytes> drain(int quietMs = 50) const {
        std::vector<Bytes> all;
        while (auto d = receive(quietMs)) all.push_back(*d);
        return all;
    }
};
