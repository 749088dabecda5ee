#include "game/InboundFilter.h"

#include <arpa/inet.h>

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
