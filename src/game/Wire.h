#pragma once

#include <cstdint>
#include <string_view>

#include "core/Messages.h"

// The one place that reads and writes datagrams: a decoder for each side of the wire and
// an encoder for each record, by the table of kinds in game/WireKinds.h. Offsets and kind
// bytes appear nowhere else; the server, the bot, the tests, the benchmarks and the
// fuzzers use this.
namespace wire {

// Sizes on the wire, from the table of kinds (game/WireKinds.h). A join request is 'j',
// the name and its NUL (the server keeps the first kNameLength characters).
constexpr int kKeySize = kindOf(Event::key).size;
constexpr int kMouseSize = kindOf(Event::mouse).size;
constexpr int kTalkSize = kindOf(Event::talk).size;
constexpr int kKeepAliveSize = kindOf(Event::keepAlive).size;
constexpr int kLeaveSize = kindOf(Event::leave).size;
constexpr int kReceiptSize = kindOf(Reply::Receipt).size;
constexpr int kIdAssignmentSize = kindOf(Reply::IdAssignment).size;
constexpr int kGameFullSize = kindOf(Reply::GameFull).size;
constexpr int kUpdateSize = kindOf(Reply::Update).size;
// A talk line holds at most 29 characters and its NUL.
constexpr int kTalkTextLength = kTalkTextSize - 1;

// One datagram as it goes out: its bytes and how many of them. The largest record a
// datagram of its own carries is the world state; the receipt is GenericMessage itself.
struct Datagram {
    int size = 0;
    char bytes[sizeof(UpdateMessage)] = {};
};

// --- What a client sends, as the server reads it ---

// A received datagram's kind and fields, read at their fixed offsets from the 512 bytes
// of a GenericMessage (zero beyond the datagram). Only the fields of `event` are set.
struct Inbound {
    Event event = Event::other;
    char id = 0;               // every kind but join: byte 1
    char name[12] = {};        // join: from byte 1, its first 11 characters (what is kept)
    int key = 0;               // key: byte 2, signed
    bool pressed = false;      // key: byte 3 not zero
    int32_t dx = 0;            // mouse: bytes 4-7, little-endian
    int32_t dy = 0;            // mouse: bytes 8-11
    // talk: the line to relay, its text cut at its first NUL or 29 characters.
    TalkMessage line;
};

Inbound decode(const GenericMessage& message);
// Whether a first byte names one of the kinds a client sends.
constexpr bool isClientKind(char first) { return clientKind(first) != nullptr; }
// Whether `length` bytes are, byte for byte, our receipt.
bool isReceipt(const char* bytes, int length);

// A datagram of `size` bytes from `from` as the receive path stores it: at most its first
// 512 bytes, zero beyond.
GenericMessage received(const Client& from, const char* bytes, int size);
// The same, written into `into` (raw storage included), so a queue stores it in one copy.
void receiveInto(GenericMessage& into, const Client& from, const char* bytes, int size);
GenericMessage received(const Client& from, const Datagram& datagram);

// --- What the server sends ---

// 'j', then zeros, with an all-zero address of length 16.
GenericMessage receipt();
Datagram idAssignment(char id);
Datagram gameFull();
// A server announcement: speaker 's', at most 29 characters of text.
Datagram announcement(std::string_view text);
// The announcement a kicked player alone hears before it is removed.
constexpr std::string_view kKickNotice = "You were kicked";
Datagram talk(const TalkMessage& line);
Datagram worldState(const UpdateMessage& world);

// --- What a client sends, as a client writes it ---

// The name goes whole (as far as a datagram holds it): cutting it is the server's rule.
Datagram joinRequest(std::string_view name);
Datagram keyEvent(char id, int key, bool pressed);
Datagram mouseEvent(char id, int32_t dx, int32_t dy);
// The text is cut to 29 characters.
Datagram talk(char id, std::string_view text);
Datagram keepAlive(char id);
Datagram leaveRequest(char id);

// --- What the server sends, as a client reads it ---

// One datagram from the server. Kinds are told apart by their first byte and their exact
// size: a receipt and a join request both start with 'j'.
struct FromServer {
    Reply kind = Reply::Unknown;
    char id = 0;           // IdAssignment: the identifier handed out
    TalkMessage talk;      // Talk: the line, its text NUL-terminated here
    UpdateMessage update;  // Update: the world state, every name NUL-terminated
};

FromServer decodeFromServer(const char* bytes, int size);

}  // namespace wire
