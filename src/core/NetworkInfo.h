#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/Messages.h"
#include "net/Result.h"

// The command-line port: a whole decimal number from 0 to 65535, nothing else (no sign,
// no white space, no trailing characters); anything else is a fault.
Result<int> parsePort(std::string_view text);

// The port's two bytes exchanged: the port in network byte order read as a host number
// on a little-endian machine, as the start-up line shows it (12345 gives 14640).
unsigned swappedPort(int port);

// One datagram as a batched receive stores it: its sender, its length and its bytes, one
// byte more than a receipt so that a longer datagram never reads as one.
struct ReceivedDatagram {
    Client from;
    int length = 0;
    char bytes[sizeof(GenericMessage) + 1];
};

// Datagrams one batched system call takes or sends at most.
constexpr size_t kMostPerSystemCall = 64;

// One datagram to send: where to, which bytes and how many.
struct OutboundDatagram {
    const Client* to;
    const void* bytes;
    int count;
};

// The server's one UDP socket, bound on every local IPv4 address or the one asked for.
// Copies share the descriptor; the receive thread works on its own copy.
struct SocketInfo {
    int sock;
    int addrLen;
    sockaddr_in addr;

    // Opens and binds the socket on every address; a failure is a fault ("Error opening
    // socket", "Error binding socket") with the system's reason.
    Result<> init(int port);
    // The same on one IPv4 address (network byte order).
    Result<> init(int port, uint32_t address);
    // One datagram to `to`. A failure is reported on the console (rate-limited) and
    // returns false; the caller carries on.
    bool sendBytesTo(const Client* to, const void* bytes, int count);
    // Blocks for the next datagram; stores at most `capacity` bytes of it and its sender
    // (from->addrLen must hold 16 on entry). Returns the bytes stored, or -1 after a
    // failure, which is reported like a send failure.
    int receiveBytesFrom(Client* from, char* buffer, int capacity);
    // Blocks for the next datagram and takes with it up to `batch.size()` (at most
    // kMostPerSystemCall) in all of those already waiting, in arrival order, in one
    // system call. Returns how many, or -1 after a failure, which is reported like a
    // single receive's.
    int receiveBatch(std::span<ReceivedDatagram> batch);
    // Sends every datagram in order, as many to a system call as the system takes; one
    // that fails is reported like a single send's failure and the rest still go. Returns
    // how many were sent.
    size_t sendAll(std::span<const OutboundDatagram> datagrams);
    // Sends the same datagram once to every entry of `to`, in which a destination may
    // come more than once. The copies for one destination leave in one segmented send
    // (UDP generic segmentation offload) where the system offers it: the kernel's
    // per-datagram work (route, the stack, waking the reader) is then done once for all
    // of them, yet each copy is still a datagram of its own. Where the system refuses,
    // this copy of the socket stops segmenting and sends them one by one. A failed
    // destination is reported like a failed single send and the rest still go. Returns
    // how many datagrams were sent.
    size_t sendToEach(const void* bytes, int count, std::span<const Client* const> to);
    // The port the system actually bound (the ephemeral one when 0 was asked for).
    int boundPort() const;
    // Whether sendToEach may segment; cleared for good on this copy after a refusal.
    bool segmenting = true;
};
