#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "WireBytes.h"

// A client socket on 127.0.0.1 with an ephemeral port, for talking to the server.
// Every wait is bounded, so a missing answer fails the test instead of hanging it.
struct UdpPeer {
    int sock = -1;
    sockaddr_in address{};

    UdpPeer() {
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
        socklen_t length = sizeof(address);
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    }
    ~UdpPeer() { close(sock); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool sendTo(int port, const Bytes& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof(to)) == static_cast<ssize_t>(bytes.size());
    }

    // The next datagram, whole (up to 2048 bytes), or nothing within timeoutMs.
    std::optional<Bytes> receive(int timeoutMs = 5000) const {
        pollfd ready{sock, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) {
            return std::nullopt;
        }
        Bytes bytes(2048);
        ssize_t count = recv(sock, bytes.data(), bytes.size(), MSG_DONTWAIT);
        if (count < 0) {
            return std::nullopt;
        }
        bytes.resize(static_cast<size_t>(count));
        return bytes;
    }

    // Whether a datagram is waiting right now.
    bool pending() const {
        pollfd ready{sock, POLLIN, 0};
        return poll(&ready, 1, 0) > 0;
    }
};
