#pragma once

// UDP through raw sockets (root only): a datagram with a forged source, and a listener
// that sees every UDP datagram this host receives, loopback included.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>

#include "net/Client.h"
#include "support/WireBytes.h"

// Datagrams with forged sources on 127.0.0.0/8, through one raw socket (root only).
struct RawUdpSender {
    int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);

    RawUdpSender() = default;
    ~RawUdpSender() {
        if (fd >= 0) ::close(fd);
    }
    RawUdpSender(const RawUdpSender&) = delete;
    RawUdpSender& operator=(const RawUdpSender&) = delete;

    bool ok() const { return fd >= 0; }

    // Sends `payload` from fromAddress:fromPort (host order) to 127.0.0.1:toPort.
    bool send(uint32_t fromAddress, uint16_t fromPort, uint16_t toPort, const Bytes& payload) const {
        Bytes packet(sizeof(iphdr) + sizeof(udphdr) + payload.size(), 0);
        iphdr ip{};
        ip.version = 4;
        ip.ihl = 5;
        ip.ttl = 64;
        ip.protocol = IPPROTO_UDP;
        ip.tot_len = htons(static_cast<uint16_t>(packet.size()));
        ip.saddr = htonl(fromAddress);
        ip.daddr = htonl(INADDR_LOOPBACK);  // the system fills in the checksum
        udphdr udp{};
        udp.source = htons(fromPort);
        udp.dest = htons(toPort);
        udp.len = htons(static_cast<uint16_t>(sizeof(udphdr) + payload.size()));  // no checksum
        std::memcpy(packet.data(), &ip, sizeof(ip));
        std::memcpy(packet.data() + sizeof(ip), &udp, sizeof(udp));
        if (!payload.empty()) std::memcpy(packet.data() + sizeof(ip) + sizeof(udp), payload.data(), payload.size());
        const sockaddr_in to = clientAt(INADDR_LOOPBACK, 0).addr;
        return ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof(to)) == static_cast<ssize_t>(packet.size());
    }
};

// Sends `payload` from 127.0.0.1:fromPort to 127.0.0.1:toPort, whoever holds fromPort.
inline bool forgeLoopbackUdp(uint16_t fromPort, uint16_t toPort, const Bytes& payload) {
    const RawUdpSender sender;
    return sender.ok() && sender.send(INADDR_LOOPBACK, fromPort, toPort, payload);
}

struct UdpListener {
    int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_UDP);

    UdpListener() {
        int size = 16 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
    }
    ~UdpListener() {
        if (fd >= 0) ::close(fd);
    }
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    bool ok() const { return fd >= 0; }

    // Datagrams whose source and destination ports are both in `ports`, seen within ms.
    int countBetween(const std::set<uint16_t>& ports, int ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int n = 0;
        uint8_t packet[2048];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return n;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t got = ::recv(fd, packet, sizeof(packet), MSG_DONTWAIT);
            if (got < 20) continue;
            const size_t header = static_cast<size_t>(packet[0] & 0x0F) * 4;
            if (static_cast<size_t>(got) < header + 4) continue;
            const uint16_t from = static_cast<uint16_t>(packet[header] << 8 | packet[header + 1]);
            const uint16_t to = static_cast<uint16_t>(packet[header + 2] << 8 | packet[header + 3]);
            if (ports.count(from) != 0 && ports.count(to) != 0) ++n;
        }
    }
};
