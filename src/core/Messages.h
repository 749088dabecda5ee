#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "math/Quaternion.h"
#include "math/Vector.h"

// The records that cross the wire, as their raw little-endian bytes. Every byte the
// server does not set is zero, so constructors clear the whole record first, and what
// would otherwise be compiler padding is a named field.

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

// The answer to every datagram: 'j', then zeros, with an all-zero address of length 16.
inline GenericMessage receiptMessage() {
    GenericMessage receipt;
    receipt.data[0] = 'j';
    return receipt;
}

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
    char padding[3];
    PlayerUpdate updates[kMaxPlayers];

    UpdateMessage() : padding{} { type = 'u'; }
    // Fills the first slot whose id is 0; a fifth update is dropped.
    void add(PlayerUpdate update);
};

// A slot takes everything up to and including the id; its own padding stays as it was.
inline void UpdateMessage::add(PlayerUpdate update) {
    for (PlayerUpdate& slot : updates) {
        if (slot.id == 0) {
            slot.rotation = update.rotation;
            slot.position = update.position;
            slot.direction = update.direction;
            std::memcpy(slot.name, update.name, sizeof(slot.name));
            slot.points = update.points;
            slot.shooting = update.shooting;
            slot.id = update.id;
            return;
        }
    }
}

// The wire layouts. Records are sent with a plain copy of their bytes.
static_assert(std::is_trivially_copyable_v<Client>);
static_assert(std::is_trivially_copyable_v<GenericMessage>);
static_assert(std::is_trivially_copyable_v<TalkMessage>);
static_assert(std::is_trivially_copyable_v<PlayerUpdate>);
static_assert(std::is_trivially_copyable_v<UpdateMessage>);

static_assert(sizeof(sockaddr_in) == 16);
static_assert(sizeof(Client) == 20);
static_assert(offsetof(Client, addr) == 0);
static_assert(offsetof(Client, addrLen) == 16);

static_assert(sizeof(GenericMessage) == 532);
static_assert(offsetof(GenericMessage, data) == 0);
static_assert(offsetof(GenericMessage, client) == 512);

static_assert(sizeof(TalkMessage) == 32);
static_assert(offsetof(TalkMessage, type) == 0);
static_assert(offsetof(TalkMessage, speaker) == 1);
static_assert(offsetof(TalkMessage, text) == 2);

static_assert(sizeof(Message) == 1);

static_assert(sizeof(PlayerUpdate) == 60);
static_assert(offsetof(PlayerUpdate, rotation) == 0);
static_assert(offsetof(PlayerUpdate, position) == 16);
static_assert(offsetof(PlayerUpdate, direction) == 28);
static_assert(offsetof(PlayerUpdate, name) == 40);
static_assert(offsetof(PlayerUpdate, points) == 52);
static_assert(offsetof(PlayerUpdate, shooting) == 56);
static_assert(offsetof(PlayerUpdate, id) == 57);
static_assert(offsetof(PlayerUpdate, padding) == 58);

// UpdateMessage is not standard-layout (it derives from Message and has fields of its
// own), so offsetof on it is only conditionally supported; GCC and Clang give the plain
// byte offsets for a class without virtual bases, which is all this needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(UpdateMessage) == 244);
static_assert(offsetof(UpdateMessage, type) == 0);
static_assert(offsetof(UpdateMessage, padding) == 1);
static_assert(offsetof(UpdateMessage, updates) == 4);
#pragma GCC diagnostic pop
