#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Messages.h"

// The command-line port: a whole decimal number from 0 to 65535, nothing else (no sign,
// no white space, no trailing characters).
std::optional<int> parsePort(std::string_view text);

// The port's two bytes exchanged: the port in network byte order read as a host number
// on a little-endian machine, as the start-up line shows it (12345 gives 14640).
unsigned swappedPort(int port);

// The server's one UDP socket, bound on every local IPv4 address or the one asked for.
// Copies share the descriptor; the receive thread works on its own copy.
struct SocketInfo {
    int sock;
    int addrLen;
    sockaddr_in addr;

    // Opens and binds the socket on every address; a failure prints its line and its
    // reason and ends the process (status 1).
    void init(int port);
    // The same on one IPv4 address (network byte order).
    void init(int port, uint32_t address);
    // One datagram to `to`. A failure is reported on the console (rate-limited) and
    // returns false; the caller carries on.
    bool sendBytesTo(const Client* to, const void* bytes, int count);
    // Blocks for the next datagram; stores at most `capacity` bytes of it and its sender
    // (from->addrLen must hold 16 on entry). Returns the bytes stored, or -1 after a
    // failure, which is reported like a send failure.
    int receiveBytesFrom(Client* from, char* buffer, int capacity);
    // The port the system actually bound (the ephemeral one when 0 was asked for).
    int boundPort() const;
};
