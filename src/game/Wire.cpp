#include "game/Wire.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace wire {

static_assert(std::endian::native == std::endian::little,
              "records go on the wire as their raw little-endian bytes");
static_assert(sizeof(Inbound::name) == kNameLength + 1);

namespace {

// Fixed offsets of the fields clients send.
constexpr int kIdOffset = 1;
constexpr int kNameOffset = 1;
constexpr int kKeyOffset = 2;
constexpr int kPressedOffset = 3;
constexpr int kMouseXOffset = 4;
constexpr int kMouseYOffset = 8;
constexpr int kTalkTextOffset = 2;

int32_t readInt32(const char* bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<int32_t>(value);
}

void writeInt32(char* bytes, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
}

template <class Record>
Datagram recordDatagram(const Record& record) {
    static_assert(sizeof(Record) <= sizeof(Datagram::bytes));
    Datagram d;
    std::memcpy(d.bytes, static_cast<const void*>(&record), sizeof(Record));
    d.size = static_cast<int>(sizeof(Record));
    return d;
}

Datagram withIdentifier(char kind, char id, int size) {
    Datagram d;
    d.bytes[0] = kind;
    d.bytes[kIdOffset] = id;
    d.size = size;
    return d;
}

// Copies text up to its first NUL or `limit` characters; the rest stays zero.
void copyText(char* to, const char* from, int limit) {
    for (int i = 0; i < limit && from[i] != '\0'; ++i) to[i] = from[i];
}

}  // namespace

Inbound decode(const GenericMessage& message) {
    const char* data = message.data;
    Inbound in;
    in.id = data[kIdOffset];
    in.event = eventOf(data[0]);
    switch (in.event) {
        case Event::join:
            in.id = 0;
            copyText(in.name, data + kNameOffset, kNameLength);
            break;
        case Event::key:
            in.key = static_cast<signed char>(data[kKeyOffset]);
            in.pressed = data[kPressedOffset] != 0;
            break;
        case Event::mouse:
            in.dx = readInt32(data + kMouseXOffset);
            in.dy = readInt32(data + kMouseYOffset);
            break;
        case Event::talk:
            // The line keeps its first two bytes; no client is handed an unterminated text.
            in.line.type = data[0];
            in.line.speaker = data[kIdOffset];
            copyText(in.line.text, data + kTalkTextOffset, kTalkTextLength);
            break;
        case Event::keepAlive:
        case Event::leave:
            break;
        case Event::other:
            in.id = 0;
            break;
    }
    return in;
}

bool isReceipt(const char* bytes, int length) {
    static const GenericMessage ours = receipt();
    return length == kReceiptSize && std::memcmp(bytes, &ours, sizeof(ours)) == 0;
}

GenericMessage received(const Client& from, const char* bytes, int size) {
    GenericMessage m;
    receiveInto(m, from, bytes, size);
    return m;
}

void receiveInto(GenericMessage& into, const Client& from, const char* bytes, int size) {
    const size_t kept = size > 0 ? static_cast<size_t>(std::min(size, kDatagramCapacity)) : 0;
    // An empty datagram may come with no buffer at all.
    if (kept > 0) std::memcpy(into.data, bytes, kept);
    std::memset(into.data + kept, 0, sizeof(into.data) - kept);
    into.client = from;
}

GenericMessage received(const Client& from, const Datagram& datagram) {
    return received(from, datagram.bytes, datagram.size);
}

GenericMessage receipt() {
    GenericMessage r;
    r.data[0] = kind::receipt;
    return r;
}

Datagram idAssignment(char id) { return withIdentifier(kind::idAssignment, id, kIdAssignmentSize); }

Datagram gameFull() {
    Datagram d;
    d.bytes[0] = kind::gameFull;
    d.size = kGameFullSize;
    return d;
}

Datagram announcement(std::string_view text) {
    TalkMessage line;
    line.speaker = kServerSpeaker;
    std::memcpy(line.text, text.data(), std::min<size_t>(text.size(), kTalkTextLength));
    return recordDatagram(line);
}

Datagram talk(const TalkMessage& line) { return recordDatagram(line); }

Datagram worldState(const UpdateMessage& world) { return recordDatagram(world); }

Datagram joinRequest(std::string_view name) {
    Datagram d;
    d.bytes[0] = kind::join;
    const size_t length =
        std::min<size_t>(strnlen(name.data(), name.size()), sizeof(d.bytes) - kNameOffset - 1);
    std::memcpy(d.bytes + kNameOffset, name.data(), length);
    d.size = static_cast<int>(kNameOffset + length + 1);  // the name's NUL goes too
    return d;
}

Datagram keyEvent(char id, int key, bool pressed) {
    Datagram d = withIdentifier(kind::key, id, kKeySize);
    d.bytes[kKeyOffset] = static_cast<char>(key);
    d.bytes[kPressedOffset] = pressed ? 1 : 0;
    return d;
}

Datagram mouseEvent(char id, int32_t dx, int32_t dy) {
    Datagram d = withIdentifier(kind::mouse, id, kMouseSize);
    writeInt32(d.bytes + kMouseXOffset, dx);
    writeInt32(d.bytes + kMouseYOffset, dy);
    return d;
}

Datagram talk(char id, std::string_view text) {
    TalkMessage line;
    line.speaker = id;
    std::memcpy(line.text, text.data(),
                std::min<size_t>(strnlen(text.data(), text.size()), kTalkTextLength));
    return recordDatagram(line);
}

Datagram keepAlive(char id) { return withIdentifier(kind::keepAlive, id, kKeepAliveSize); }

Datagram leaveRequest(char id) { return withIdentifier(kind::leave, id, kLeaveSize); }

FromServer decodeFromServer(const char* bytes, int size) {
    FromServer in;
    if (size <= 0) return in;
    in.kind = replyOf(bytes[0], size);
    switch (in.kind) {
        case Reply::IdAssignment:
            in.id = bytes[kIdOffset];
            break;
        case Reply::Talk:
            std::memcpy(&in.talk, bytes, sizeof(in.talk));
            // Never trust the peer to terminate the line.
            in.talk.text[kTalkTextSize - 1] = 0;
            break;
        case Reply::Update:
            std::memcpy(static_cast<void*>(&in.update), bytes, sizeof(in.update));
            for (PlayerUpdate& slot : in.update.updates) slot.name[sizeof(slot.name) - 1] = 0;
            break;
        case Reply::Receipt:
        case Reply::GameFull:
        case Reply::Unknown:
            break;
    }
    return in;
}

}  // namespace wire
