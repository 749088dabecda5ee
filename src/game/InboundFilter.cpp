#include "game/InboundFilter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>

#include <algorithm>
#include <cstring>

#include "game/Wire.h"

namespace {

bool isOwnAddress(uint32_t address, const OwnEndpoint& own) {
    if ((address >> 24) == 127 || address == INADDR_ANY) return true;
    return std::find(own.addresses.begin(), own.addresses.end(), address) != own.addresses.end();
}

}  // namespace

InboundVerdict inboundVerdict(const char* bytes, int length, const Client& from,
                              const OwnEndpoint& own) {
    const uint16_t port = ntohs(from.addr.sin_port);
    if (port < kFirstUnprivilegedPort) return InboundVerdict::drop;
    if (port == own.port && isOwnAddress(ntohl(from.addr.sin_addr.s_addr), own)) {
        return InboundVerdict::drop;
    }
    if (wire::isReceipt(bytes, length)) return InboundVerdict::ourReceipt;
    if (length > 0 && wire::answered(bytes[0])) return InboundVerdict::answer;
    return InboundVerdict::queueOnly;
}

OwnEndpoint ownEndpoint(const SocketInfo& socket) {
    OwnEndpoint own;
    own.port = static_cast<uint16_t>(socket.boundPort());
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return own;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof(address));
        own.addresses.push_back(ntohl(address.sin_addr.s_addr));
    }
    freeifaddrs(list);
    return own;
}
