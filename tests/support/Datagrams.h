#pragma once

// The datagrams a client writes and readers for what the server sends, from the shared
// codec, as byte strings for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "game/Wire.h"
#include "shell/InboundQueue.h"
#include "support/WireBytes.h"

inline Bytes bytesOf(const wire::Datagram& d) {
    return Bytes(d.bytes, d.bytes + d.size);
}

inline Bytes joinRequest(const std::string& name) { return bytesOf(wire::joinRequest(name)); }
inline Bytes keyEvent(char id, int8_t code, bool pressed) {
    return bytesOf(wire::keyEvent(id, code, pressed));
}
inline Bytes mouseEvent(char id, int32_t dx, int32_t dy) {
    return bytesOf(wire::mouseEvent(id, dx, dy));
}
inline Bytes talk(char id, const std::string& text) { return bytesOf(wire::talk(id, text)); }
inline Bytes keepAlive(char id) { return bytesOf(wire::keepAlive(id)); }
inline Bytes leaveRequest(char id) { return bytesOf(wire::leaveRequest(id)); }

// A datagram as the receive path queues it, with its sender.
inline GenericMessage queuedDatagram(const Client& from, const Bytes& bytes) {
    return wire::received(from, reinterpret_cast<const char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
}

// What the server sends back for every datagram it queues.
inline Bytes receiptBytes() { return bytesOf(wire::receipt()); }

inline wire::FromServer fromServer(const Bytes& d) {
    return wire::decodeFromServer(reinterpret_cast<const char*>(d.data()), static_cast<int>(d.size()));
}
inline UpdateMessage asUpdate(const Bytes& d) { return fromServer(d).update; }
inline std::string talkText(const Bytes& d) { return fromServer(d).talk.text; }

constexpr size_t kReceiptSize = wire::kReceiptSize;
constexpr size_t kUpdateSize = wire::kUpdateSize;
constexpr size_t kTalkSize = wire::kTalkSize;

// The identifiers in the slots of a world state, in slot order.
inline std::vector<char> slotIds(const Bytes& update) {
    std::vector<char> ids;
    for (const PlayerUpdate& u : asUpdate(update).updates) ids.push_back(u.id);
    return ids;
}

inline std::vector<Bytes> ofSize(const std::vector<Bytes>& all, size_t size) {
    std::vector<Bytes> out;
    for (const Bytes& d : all) {
        if (d.size() == size) out.push_back(d);
    }
    return out;
}

// Everything queued, taken out of the queue and copied (the queue's own view lasts only
// until its next take).
inline std::vector<GenericMessage> takeAll(InboundQueue& queue) {
    const Inbox taken = queue.take();
    return std::vector<GenericMessage>(taken.begin(), taken.end());
}
