#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Every kind of datagram, declared once: its first byte, which way it goes, what each
// side's decoder makes of it, its size on the wire and whether the receive path answers
// it with a receipt. The records (core/Messages.h), the codec (game/Wire.h), the receive
// path's verdict, the bot, and the tests of the dissector and of the docs are held to it.
namespace wire {

enum class Direction : uint8_t { toServer, fromServer };

// What a client sends, as the server reads it.
enum class Event : uint8_t { join, key, mouse, talk, keepAlive, leave, other };

// What the server sends, as a client reads it.
enum class Reply : uint8_t { Receipt, IdAssignment, GameFull, Talk, Update, Unknown };

struct Kind {
    char byte;            // the datagram's first byte
    Direction direction;
    Event event;          // the server's reading; other for what the server sends
    Reply reply;          // a client's reading; Unknown for what clients send
    int size;             // bytes on the wire; a join request's with an empty name
    bool growsWithName;   // a join request: one byte more per character of its name
    bool answered;        // the receive path sends the sender a receipt for it
    std::string_view name;  // as the docs and the dissector name it
};

// 'j' and 't' go both ways: a receipt starts with 'j' too, and a talk line is the same
// record in both directions. A client tells the server's kinds apart by byte and size.
inline constexpr Kind kKinds[] = {
    {'j', Direction::toServer, Event::join, Reply::Unknown, 2, true, true, "join request"},
    {'k', Direction::toServer, Event::key, Reply::Unknown, 4, false, true, "key event"},
    {'m', Direction::toServer, Event::mouse, Reply::Unknown, 12, false, true, "mouse event"},
    {'t', Direction::toServer, Event::talk, Reply::Unknown, 32, false, true, "talk"},
    {'x', Direction::toServer, Event::keepAlive, Reply::Unknown, 2, false, true, "keep-alive"},
    {'d', Direction::toServer, Event::leave, Reply::Unknown, 2, false, true, "leave request"},
    {'j', Direction::fromServer, Event::other, Reply::Receipt, 532, false, false, "receipt"},
    {'s', Direction::fromServer, Event::other, Reply::IdAssignment, 2, false, false,
     "id assignment"},
    {'f', Direction::fromServer, Event::other, Reply::GameFull, 1, false, false, "game full"},
    {'t', Direction::fromServer, Event::other, Reply::Talk, 32, false, false, "talk"},
    {'u', Direction::fromServer, Event::other, Reply::Update, 244, false, false, "world state"},
};

// The row of a client's kind, or of a server's.
constexpr const Kind& kindOf(Event event) {
    for (const Kind& k : kKinds) {
        if (k.direction == Direction::toServer && k.event == event) return k;
    }
    return kKinds[0];  // not reached: every reading has its row (checked below)
}

constexpr const Kind& kindOf(Reply reply) {
    for (const Kind& k : kKinds) {
        if (k.direction == Direction::fromServer && k.reply == reply) return k;
    }
    return kKinds[0];
}

namespace detail {
// The server's reading of every first byte, so the decoder looks it up in one step.
inline constexpr std::array<const Kind*, 256> kToServerByByte = [] {
    std::array<const Kind*, 256> rows{};
    for (const Kind& k : kKinds) {
        if (k.direction == Direction::toServer) rows[static_cast<unsigned char>(k.byte)] = &k;
    }
    return rows;
}();
}  // namespace detail

// The client kind a first byte names, or nullptr.
constexpr const Kind* clientKind(char first) {
    return detail::kToServerByByte[static_cast<unsigned char>(first)];
}

constexpr Event eventOf(char first) {
    const Kind* k = clientKind(first);
    return k != nullptr ? k->event : Event::other;
}

// Whether a datagram with this first byte earns its sender a receipt.
constexpr bool answered(char first) {
    const Kind* k = clientKind(first);
    return k != nullptr && k->answered;
}

// What a client makes of a server's datagram: its first byte and its exact size.
constexpr Reply replyOf(char first, int size) {
    for (const Kind& k : kKinds) {
        if (k.direction == Direction::fromServer && k.byte == first && k.size == size) {
            return k.reply;
        }
    }
    return Reply::Unknown;
}

// No two rows of one direction may be read alike.
constexpr bool rowsAreDistinct() {
    for (const Kind& a : kKinds) {
        for (const Kind& b : kKinds) {
            if (&a == &b || a.direction != b.direction) continue;
            if (a.direction == Direction::toServer && (a.byte == b.byte || a.event == b.event)) {
                return false;
            }
            if (a.direction == Direction::fromServer &&
                ((a.byte == b.byte && a.size == b.size) || a.reply == b.reply)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rowsAreDistinct());

// Every reading but the catch-alls has a row.
constexpr bool everyReadingHasARow() {
    for (Event e : {Event::join, Event::key, Event::mouse, Event::talk, Event::keepAlive,
                    Event::leave}) {
        if (kindOf(e).event != e) return false;
    }
    for (Reply r : {Reply::Receipt, Reply::IdAssignment, Reply::GameFull, Reply::Talk,
                    Reply::Update}) {
        if (kindOf(r).reply != r) return false;
    }
    return true;
}
static_assert(everyReadingHasARow());

}  // namespace wire
