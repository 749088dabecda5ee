#include "game/Recording.h"

SentDigest digestOf(const Outbox& outbox) {
    SentDigest digest;
    for (const Outgoing& out : outbox.datagrams) {
        digest.add(out.to, out.datagram.bytes, static_cast<size_t>(out.datagram.size));
    }
    return digest;
}
