#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include "math/Quaternion.h"
#include "math/Vector.h"

// The records that cross the wire, as their raw little-endian bytes. Every byte the
// server does not set is zero, so constructors clear the whole record first.

// A peer: its IPv4 socket address as the socket calls fill it, and that address's length.
struct Client {
    sockaddr_in addr;
    int32_t addrLen;

    Client() : addr{}, addrLen(sizeof(sockaddr_in)) {}
};

// Two records name the same peer when their IPv4 address and port are equal.
inline bool samePeer(const Client& a, const Client& b) {
    return a.addr.sin_addr.s_addr == b.addr.sin_addr.s_addr && a.addr.sin_port == b.addr.sin_port;
}

constexpr int kDatagramCapacity = 512;

// One received datagram (zero beyond its length) with its sender; also the receipt.
struct GenericMessage {
    char data[kDatagramCapacity];
    Client client;

    GenericMessage() { std::memset(data, 0, sizeof(data)); }
};

constexpr int kTalkTextSize = 30;

// A chat line or an announcement: text NUL-terminated within its 30 bytes.
struct TalkMessage {
    char type;
    char speaker;
    char text[kTalkTextSize];

    TalkMessage() : type('t'), speaker('z') { std::memset(text, 0, sizeof(text)); }
};

struct Message {
    char type = 0;
};

// One player's public state, as every client receives it each tick.
struct PlayerUpdate {
    quat rotation;
    vec3 position;
    vec3 direction;
    char name[12];
    int32_t points;
    char shooting;
    char id;  // 0 marks an empty slot
    char padding[2];

    PlayerUpdate() : name{}, points(0), shooting(0), id(0), padding{} {}
};

constexpr int kMaxPlayers = 4;

// The world state sent to every player once per tick.
struct UpdateMessage : Message {
    PlayerUpdate updates[kMaxPlayers];

    UpdateMessage() { type = 'u'; }
    // Fills the first slot whose id is 0; a fifth update is dropped.
    void add(PlayerUpdate update);
};
