#pragma once

// The datagrams a client writes, the receipt the server answers each one with, and
// readers for what else the server sends.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "support/WireBytes.h"

inline Bytes joinRequest(const std::string& name) {
    Bytes d(name.size() + 2, 0);
    d[0] = 'j';
    std::memcpy(d.data() + 1, name.data(), name.size());
    return d;
}
inline Bytes keyEvent(char id, int8_t code, bool pressed) {
    return {'k', static_cast<uint8_t>(id), static_cast<uint8_t>(code),
            static_cast<uint8_t>(pressed ? 1 : 0)};
}
inline Bytes mouseEvent(char id, int32_t dx, int32_t dy) {
    Bytes d(12, 0);
    d[0] = 'm';
    d[1] = static_cast<uint8_t>(id);
    putInt32(d, 4, dx);
    putInt32(d, 8, dy);
    return d;
}
inline Bytes talk(char id, const std::string& text) {
    Bytes d(32, 0);
    d[0] = 't';
    d[1] = static_cast<uint8_t>(id);
    std::memcpy(d.data() + 2, text.data(), std::min<size_t>(text.size(), 29));
    return d;
}
inline Bytes keepAlive(char id) { return {'x', static_cast<uint8_t>(id)}; }
inline Bytes leaveRequest(char id) { return {'d', static_cast<uint8_t>(id)}; }

// A datagram as the receive thread queues it: zero beyond its bytes, with its sender.
inline GenericMessage queuedDatagram(const Client& from, const Bytes& bytes) {
    GenericMessage message;
    if (!bytes.empty()) {
        std::memcpy(message.data, bytes.data(), std::min<size_t>(bytes.size(), kDatagramCapacity));
    }
    message.client = from;
    return message;
}

// What the server sends back for every datagram it queues: 'j', zeros, and an address
// length of 16 at the end.
inline Bytes receiptBytes() {
    Bytes bytes(532, 0);
    bytes[0] = 'j';
    putInt32(bytes, 528, 16);
    return bytes;
}

inline UpdateMessage asUpdate(const Bytes& d) {
    UpdateMessage m;
    std::memcpy(static_cast<void*>(&m), d.data(), std::min(d.size(), sizeof(m)));
    return m;
}
inline std::string talkText(const Bytes& d) {
    const char* text = reinterpret_cast<const char*>(d.data()) + 2;
    return std::string(text, strnlen(text, 30));
}

// Sizes tell the outbound kinds apart: a receipt and an id assignment both start with
// a letter that also names other kinds.
constexpr size_t kReceiptSize = sizeof(GenericMessage);
constexpr size_t kUpdateSize = sizeof(UpdateMessage);
constexpr size_t kTalkSize = sizeof(TalkMessage);

inline std::vector<Bytes> ofSize(const std::vector<Bytes>& all, size_t size) {
    std::vector<Bytes> out;
    for (const Bytes& d : all) {
        if (d.size() == size) out.push_back(d);
    }
    return out;
}
