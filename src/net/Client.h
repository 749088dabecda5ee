#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// A peer: its IPv4 socket address as the socket calls fill it, and that address's length.
struct Client {
    sockaddr_in addr;
    int32_t addrLen;

    Client() : addr{}, addrLen(sizeof(sockaddr_in)) {}
};

// The peer at an IPv4 address and port, both in host byte order.
inline Client clientAt(uint32_t hostAddress, uint16_t port) {
    Client client;
    client.addr.sin_family = AF_INET;
    client.addr.sin_addr.s_addr = htonl(hostAddress);
    client.addr.sin_port = htons(port);
    return client;
}

// An IPv4 address and port as text, 127.0.0.1:12345.
inline std::string addressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Two records name the same peer when their IPv4 address and port are equal.
inline bool samePeer(const Client& a, const Client& b) {
    return a.addr.sin_addr.s_addr == b.addr.sin_addr.s_addr && a.addr.sin_port == b.addr.sin_port;
}

// The sender's address and port in one number, for tables keyed by peer.
inline uint64_t peerKey(const Client& c) {
    return (static_cast<uint64_t>(c.addr.sin_addr.s_addr) << 16) | c.addr.sin_port;
}

static_assert(std::is_trivially_copyable_v<Client>);
static_assert(sizeof(sockaddr_in) == 16);
static_assert(sizeof(Client) == 20);
static_assert(offsetof(Client, addr) == 0);
static_assert(offsetof(Client, addrLen) == 16);
