#include "core/NetworkInfo.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "core/Console.h"
#include "core/Reasons.h"

namespace {

// A client can make every send or receive fail (an unreachable address, a forged
// sender); the server keeps running and says so without flooding the console.
FailureLog sendFailures{"Error sending bytes to client"};
FailureLog receiveFailures{"Error receiving bytes from client"};

}  // namespace

std::optional<int> parsePort(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    // from_chars on an unsigned type takes digits only: no sign, no white space.
    auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || next != end || value > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

unsigned swappedPort(int port) {
    unsigned low = static_cast<unsigned>(port) & 0xFFFFu;
    return ((low & 0xFFu) << 8) | (low >> 8);
}

void SocketInfo::init(int port) { init(port, htonl(INADDR_ANY)); }

void SocketInfo::init(int port, uint32_t address) {
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        printFatal("Error opening socket", withErrno("cannot open a UDP socket", errno));
    }
    addrLen = sizeof(sockaddr_in);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;
    printLine("htons(port) = " + std::to_string(swappedPort(port)));
    addr.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (bind(sock, reinterpret_cast<const sockaddr*>(&addr), static_cast<socklen_t>(addrLen)) < 0) {
        const int error = errno;
        printFatal("Error binding socket", withErrno("cannot bind UDP " + addressText(addr), error));
    }
}

bool SocketInfo::sendBytesTo(const Client* to, const void* bytes, int count) {
    ssize_t sent = sendto(sock, bytes, static_cast<size_t>(count), 0,
                          reinterpret_cast<const sockaddr*>(&to->addr),
                          static_cast<socklen_t>(to->addrLen));
    if (sent < 0) {
        reportFailure(sendFailures);
        return false;
    }
    return true;
}

int SocketInfo::receiveBytesFrom(Client* from, char* buffer, int capacity) {
    socklen_t length = static_cast<socklen_t>(from->addrLen);
    ssize_t received = recvfrom(sock, buffer, static_cast<size_t>(capacity), 0,
                                reinterpret_cast<sockaddr*>(&from->addr), &length);
    if (received < 0) {
        reportFailure(receiveFailures);
        return -1;
    }
    from->addrLen = static_cast<int32_t>(length);
    return static_cast<int>(received);
}

int SocketInfo::boundPort() const {
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
        return ntohs(addr.sin_port);
    }
    return ntohs(bound.sin_port);
}
