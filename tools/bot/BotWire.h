#pragma once

#include <cstdint>

#include "core/Messages.h"

// The client's side of the wire: the datagrams a player sends, built from the same
// records the server reads, and the classification of what the server sends back.
namespace bot {

// One outbound datagram: its bytes and how many of them go on the wire.
struct Datagram {
    char bytes[kDatagramCapacity];
    int size;

    Datagram() : bytes{}, size(0) {}
};

// The server keeps the first 11 characters of a name; the bot sends no more.
constexpr int kNameLength = 11;
// A talk line holds at most 29 characters and its NUL.
constexpr int kTalkTextLength = kTalkTextSize - 1;

Datagram joinRequest(const char* name);
Datagram keyEvent(char id, int key, bool down);
Datagram mouseEvent(char id, int32_t dx, int32_t dy);
// The text is cut to 29 characters.
Datagram talk(char id, const char* text);
Datagram keepAlive(char id);
Datagram leaveRequest(char id);

enum class InboundKind { Receipt, IdAssignment, GameFull, Talk, Update, Unknown };

// One datagram from the server. Kinds are told apart by their first byte and their
// exact size: a receipt and a join request both start with 'j'.
struct Inbound {
    InboundKind kind = InboundKind::Unknown;
    char id = 0;           // IdAssignment: the identifier handed out
    TalkMessage talk;      // Talk: the line, with its text NUL-terminated here
    UpdateMessage update;  // Update: the world state
};

Inbound decode(const char* bytes, int size);

// Wire sizes of the server's datagrams.
constexpr int kReceiptSize = static_cast<int>(sizeof(GenericMessage));
constexpr int kIdAssignmentSize = 2;
constexpr int kGameFullSize = 1;
constexpr int kTalkSize = static_cast<int>(sizeof(TalkMessage));
constexpr int kUpdateSize = static_cast<int>(sizeof(UpdateMessage));

}  // namespace bot
