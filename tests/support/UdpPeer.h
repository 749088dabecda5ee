#pragma once

// A UDP endpoint on 127.0.0.1 for tests: sends raw datagrams and waits a bounded time
// for the next one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/Messages.h"

using Bytes = std::vector<uint8_t>;

inline sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

struct UdpPeer {
    int fd = -1;
    uint16_t port = 0;

    UdpPeer() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr = loopbackAddress(0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        int size = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    ~UdpPeer() {
        if (fd >= 0) ::close(fd);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    // This peer as the server records a sender.
    Client asClient() const {
        Client client;
        client.addr = loopbackAddress(port);
        return client;
    }

    void sendTo(uint16_t toPort, const void* bytes, size_t count) const {
        sockaddr_in to = loopbackAddress(toPort);
        ::sendto(fd, bytes, count, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    void sendTo(uint16_t toPort, const Bytes& bytes) const { sendTo(toPort, bytes.data(), bytes.size()); }

    // The next datagram, or nothing after timeoutMs.
    std::optional<Bytes> receive(int timeoutMs) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        Bytes buffer(2048);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

    // Every datagram that arrives within timeoutMs of the previous one.
    std::vector<Bytes> drain(int quietMs = 50) const {
        std::vector<Bytes> all;
        while (auto d = receive(quietMs)) all.push_back(*d);
        return all;
    }
};

// Datagram builders, as a client would write them.
inline Bytes joinRequest(const std::string& name) {
    Bytes d(name.size() + 2, 0);
    d[0] = 'j';
    std::memcpy(d.data() + 1, name.data(), name.size());
    return d;
}
inline Bytes keyEvent(char id, int8_t code, bool pressed) {
    return {'k', static_cast<uint8_t>(id), static_cast<uint8_t>(code), static_cast<uint8_t>(pressed ? 1 : 0)};
}
inline Bytes mouseEvent(char id, int32_t dx, int32_t dy) {
    Bytes d(12, 0);
    d[0] = 'm';
    d[1] = static_cast<uint8_t>(id);
    for (int i = 0; i < 4; ++i) {
        d[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(dx) >> (8 * i));
        d[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(dy) >> (8 * i));
    }
    return d;
}
inline Bytes talk(char id, const std::string& text) {
    Bytes d(32, 0);
    d[0] = 't';
    d[1] = static_cast<uint8_t>(id);
    std::memcpy(d.data() + 2, text.data(), std::min<size_t>(text.size(), 29));
    return d;
}
inline Bytes keepAlive(char id) { return {'x', static_cast<uint8_t>(id)}; }
inline Bytes leaveRequest(char id) { return {'d', static_cast<uint8_t>(id)}; }

inline UpdateMessage asUpdate(const Bytes& d) {
    UpdateMessage m;
    std::memcpy(static_cast<void*>(&m), d.data(), std::min(d.size(), sizeof(m)));
    return m;
}
inline std::string talkText(const Bytes& d) {
    return std::string(reinterpret_cast<const char*>(d.data()) + 2, strnlen(reinterpret_cast<const char*>(d.data()) + 2, 30));
}

// Sizes tell the outbound kinds apart: a receipt and an id assignment both start with
// a letter that also names other kinds.
constexpr size_t kReceiptSize = sizeof(GenericMessage);
constexpr size_t kUpdateSize = sizeof(UpdateMessage);
constexpr size_t kTalkSize = sizeof(TalkMessage);

inline std::vector<Bytes> ofSize(const std::vector<Bytes>& all, size_t size) {
    std::vector<Bytes> out;
    for (const Bytes& d : all) {
        if (d.size() == size) out.push_back(d);
    }
    return out;
}
