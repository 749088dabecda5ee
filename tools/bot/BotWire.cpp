#include "bot/BotWire.h"

#include <bit>
#include <cstring>

namespace bot {

static_assert(std::endian::native == std::endian::little,
              "records go on the wire as their raw little-endian bytes");
static_assert(sizeof(GenericMessage) == 532);
static_assert(sizeof(TalkMessage) == 32);
static_assert(sizeof(PlayerUpdate) == 60);
static_assert(sizeof(UpdateMessage) == 244);

namespace {

Datagram withIdentifier(char kind, char id, int size) {
    Datagram d;
    d.bytes[0] = kind;
    d.bytes[1] = id;
    d.size = size;
    return d;
}

}  // namespace

Datagram joinRequest(const char* name) {
    Datagram d;
    d.bytes[0] = 'j';
    const size_t length = strnlen(name, kNameLength);
    std::memcpy(d.bytes + 1, name, length);
    d.size = static_cast<int>(1 + length + 1);  // the name's NUL goes too
    return d;
}

Datagram keyEvent(char id, int key, bool down) {
    Datagram d = withIdentifier('k', id, 4);
    d.bytes[2] = static_cast<char>(key);
    d.bytes[3] = down ? 1 : 0;
    return d;
}

Datagram mouseEvent(char id, int32_t dx, int32_t dy) {
    Datagram d = withIdentifier('m', id, 12);
    std::memcpy(d.bytes + 4, &dx, sizeof(dx));
    std::memcpy(d.bytes + 8, &dy, sizeof(dy));
    return d;
}

Datagram talk(char id, const char* text) {
    TalkMessage line;
    line.speaker = id;
    std::memcpy(line.text, text, strnlen(text, kTalkTextLength));
    Datagram d;
    std::memcpy(d.bytes, &line, sizeof(line));
    d.size = kTalkSize;
    return d;
}

Datagram keepAlive(char id) { return withIdentifier('x', id, 2); }

Datagram leaveRequest(char id) { return withIdentifier('d', id, 2); }

Inbound decode(const char* bytes, int size) {
    Inbound in;
    if (size <= 0) return in;
    const char kind = bytes[0];
    if (kind == 'j' && size == kReceiptSize) {
        in.kind = InboundKind::Receipt;
    } else if (kind == 's' && size == kIdAssignmentSize) {
        in.kind = InboundKind::IdAssignment;
        in.id = bytes[1];
    } else if (kind == 'f' && size == kGameFullSize) {
        in.kind = InboundKind::GameFull;
    } else if (kind == 't' && size == kTalkSize) {
        in.kind = InboundKind::Talk;
        std::memcpy(&in.talk, bytes, sizeof(in.talk));
        // Never trust the peer to terminate the line.
        in.talk.text[kTalkTextSize - 1] = 0;
    } else if (kind == 'u' && size == kUpdateSize) {
        in.kind = InboundKind::Update;
        std::memcpy(static_cast<void*>(&in.update), bytes, sizeof(in.update));
        for (PlayerUpdate& slot : in.update.updates) slot.name[sizeof(slot.name) - 1] = 0;
    }
    return in;
}

}  // namespace bot
