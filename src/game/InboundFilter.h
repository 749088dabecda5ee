#pragma once

#include <cstdint>
#include <vector>

#include "core/Messages.h"
#include "net/Client.h"

// What the receive thread does with a datagram before anything else. Two services that
// answer every datagram, made to talk to each other with one forged source, answer each
// other for ever; so the server answers only what a client can send, never answers an
// answer of its own kind, and neither answers nor handles what can only be a reflection.

enum class InboundVerdict {
    answer,     // a client's kind: queued and answered with the receipt
    queueOnly,  // empty or of no client's kind: queued (the dispatcher ignores it), unanswered
    ourReceipt, // byte for byte the receipt: another server or an echo answering us
    drop,       // from our own socket or a privileged port: neither queued nor answered
};

// Our socket as a source address would name it: the port it is bound to and this host's
// addresses (it is bound on all of them), in host byte order. The verdict counts all of
// 127.0.0.0/8 and 0.0.0.0 as ours besides: a send to either reaches this host.
struct OwnEndpoint {
    uint16_t port = 0;
    std::vector<uint32_t> addresses;
};

// Clients send from ephemeral ports; the always-answering services (echo, daytime,
// chargen, DNS, NTP, ...) answer from their well-known ones below this.
constexpr uint16_t kFirstUnprivilegedPort = 1024;

// The verdict on `length` bytes from `from` (a longer datagram passes its real length,
// or any length above the receipt's).
InboundVerdict inboundVerdict(const char* bytes, int length, const Client& from,
                              const OwnEndpoint& own);
