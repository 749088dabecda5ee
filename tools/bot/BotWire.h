#pragma once

#include <cstdint>

#include "game/Wire.h"
#include "player/Player.h"

// The client's side of the wire, from the shared codec; the bot adds only its own
// manners: it never sends more of a name or a line than the server keeps.
namespace bot {

using wire::Datagram;
using Inbound = wire::FromServer;
using InboundKind = wire::Reply;

using ::kNameLength;
using wire::kTalkTextLength;

// The name is cut to 11 characters.
Datagram joinRequest(const char* name);
Datagram keyEvent(char id, int key, bool down);
Datagram mouseEvent(char id, int32_t dx, int32_t dy);
// The text is cut to 29 characters.
Datagram talk(char id, const char* text);
Datagram keepAlive(char id);
Datagram leaveRequest(char id);

Inbound decode(const char* bytes, int size);

using wire::kGameFullSize;
using wire::kIdAssignmentSize;
using wire::kReceiptSize;
using wire::kTalkSize;
using wire::kUpdateSize;

}  // namespace bot
