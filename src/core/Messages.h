#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "game/WireKinds.h"
#include "net/Client.h"
#include "player/PlayerUpdate.h"

// The records that cross the wire, as their raw little-endian bytes. Every byte the
// server does not set is zero, so constructors clear the whole record first, and what
// would otherwise be compiler padding is a named field.

// The first byte of every datagram names its kind; nothing else frames it. The kinds are
// declared in game/WireKinds.h; these are their bytes by name.
namespace kind {
// From clients.
constexpr char join = wire::kindOf(wire::Event::join).byte;
constexpr char key = wire::kindOf(wire::Event::key).byte;
constexpr char mouse = wire::kindOf(wire::Event::mouse).byte;
constexpr char talk = wire::kindOf(wire::Event::talk).byte;
constexpr char keepAlive = wire::kindOf(wire::Event::keepAlive).byte;
constexpr char leave = wire::kindOf(wire::Event::leave).byte;
// From the server.
constexpr char receipt = wire::kindOf(wire::Reply::Receipt).byte;
constexpr char idAssignment = wire::kindOf(wire::Reply::IdAssignment).byte;
constexpr char gameFull = wire::kindOf(wire::Reply::GameFull).byte;
constexpr char update = wire::kindOf(wire::Reply::Update).byte;
}  // namespace kind

// The speaker of the server's own announcements.
constexpr char kServerSpeaker = 's';

constexpr int kDatagramCapacity = 512;

// One received datagram (zero beyond its length) with its sender; also the receipt.
struct GenericMessage {
    char data[kDatagramCapacity];
    Client client;

    GenericMessage() { std::memset(data, 0, sizeof(data)); }
};

// A tick's datagrams with their senders, in arrival order.
using Inbox = std::span<const GenericMessage>;

constexpr int kTalkTextSize = 30;

// A chat line or an announcement: text NUL-terminated within its 30 bytes.
struct TalkMessage {
    char type;
    char speaker;
    char text[kTalkTextSize];

    TalkMessage() : type(kind::talk), speaker('z') { std::memset(text, 0, sizeof(text)); }
};

struct Message {
    char type = 0;
};

constexpr int kMaxPlayers = 4;

// The world state sent to every player once per tick.
struct UpdateMessage : Message {
    char padding[3];
    PlayerUpdate updates[kMaxPlayers];

    UpdateMessage() : padding{} { type = kind::update; }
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
static_assert(std::is_trivially_copyable_v<GenericMessage>);
static_assert(std::is_trivially_copyable_v<TalkMessage>);
static_assert(std::is_trivially_copyable_v<UpdateMessage>);

// Each record is the size its kind has on the wire; a talk line is one record both ways.
static_assert(sizeof(GenericMessage) == wire::kindOf(wire::Reply::Receipt).size);
static_assert(sizeof(TalkMessage) == wire::kindOf(wire::Event::talk).size);
static_assert(sizeof(TalkMessage) == wire::kindOf(wire::Reply::Talk).size);
static_assert(kind::talk == wire::kindOf(wire::Reply::Talk).byte);
static_assert(sizeof(UpdateMessage) == wire::kindOf(wire::Reply::Update).size);

static_assert(sizeof(GenericMessage) == 532);
static_assert(offsetof(GenericMessage, data) == 0);
static_assert(offsetof(GenericMessage, client) == 512);

static_assert(sizeof(TalkMessage) == 32);
static_assert(offsetof(TalkMessage, type) == 0);
static_assert(offsetof(TalkMessage, speaker) == 1);
static_assert(offsetof(TalkMessage, text) == 2);

static_assert(sizeof(Message) == 1);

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
