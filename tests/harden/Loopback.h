#pragma once

// A UDP socket on a loopback address of the test's choosing (all of 127.0.0.0/8 is this
// host), for tests that need senders on distinct addresses.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "core/Messages.h"
#include "support/UdpPeer.h"

struct LoopbackSocket {
    int fd = -1;
    sockaddr_in addr{};

    explicit LoopbackSocket(uint32_t address = INADDR_LOOPBACK) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(address);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t length = sizeof(addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        int size = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    ~LoopbackSocket() {
        if (fd >= 0) ::close(fd);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    Client asClient() const {
        Client client;
        client.addr = addr;
        return client;
    }
    bool sendTo(uint16_t port, const Bytes& bytes) const {
        const sockaddr_in to = loopbackAddress(port);
        return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof(to)) == static_cast<ssize_t>(bytes.size());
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
};
