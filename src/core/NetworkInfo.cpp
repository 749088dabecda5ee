#include "core/NetworkInfo.h"

#include <arpa/inet.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <string>

#include "shell/Console.h"

namespace {

// A client can make every send or receive fail (an unreachable address, a forged
// sender); the server keeps running and says so without flooding the console.
FailureLog sendFailures{"Error sending bytes to client"};
FailureLog receiveFailures{"Error receiving bytes from client"};

}  // namespace

Result<int> parsePort(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    // from_chars on an unsigned type takes digits only: no sign, no white space.
    auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || next != end || value > 65535) {
        return Fault{{}, "not a whole number from 0 to 65535: \"" + std::string(text) + "\""};
    }
    return static_cast<int>(value);
}

unsigned swappedPort(int port) {
    unsigned low = static_cast<unsigned>(port) & 0xFFFFu;
    return ((low & 0xFFu) << 8) | (low >> 8);
}

Result<> SocketInfo::init(int port) { return init(port, htonl(INADDR_ANY)); }

Result<> SocketInfo::init(int port, uint32_t address) {
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) return Fault{"Error opening socket", withErrno("cannot open a UDP socket", errno)};
    addrLen = sizeof(sockaddr_in);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;
    printLine("htons(port) = " + std::to_string(swappedPort(port)));
    addr.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (bind(sock, reinterpret_cast<const sockaddr*>(&addr), static_cast<socklen_t>(addrLen)) < 0) {
        const int error = errno;
        close(sock);
        sock = -1;
        return Fault{"Error binding socket", withErrno("cannot bind UDP " + addressText(addr), error)};
    }
    // A kernel that does not know the option would send a segmented send's copies as one
    // long datagram, so segmenting waits for its yes.
    int segmentSize = 0;
    socklen_t optionLength = sizeof(segmentSize);
    segmenting = getsockopt(sock, SOL_UDP, UDP_SEGMENT, &segmentSize, &optionLength) == 0;
    return {};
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

int SocketInfo::receiveBatch(std::span<ReceivedDatagram> batch) {
    mmsghdr headers[kMostPerSystemCall];
    iovec buffers[kMostPerSystemCall];
    const size_t count = std::min(batch.size(), kMostPerSystemCall);
    for (size_t i = 0; i < count; ++i) {
        buffers[i] = {batch[i].bytes, sizeof(batch[i].bytes)};
        headers[i] = {};
        headers[i].msg_hdr.msg_name = &batch[i].from.addr;
        headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        headers[i].msg_hdr.msg_iov = &buffers[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_WAITFORONE: block for the first datagram only, then take what is already there.
    const int received = recvmmsg(sock, headers, static_cast<unsigned>(count), MSG_WAITFORONE, nullptr);
    if (received < 0) {
        reportFailure(receiveFailures);
        return -1;
    }
    for (int i = 0; i < received; ++i) {
        batch[i].length = static_cast<int>(headers[i].msg_len);
        batch[i].from.addrLen = static_cast<int32_t>(headers[i].msg_hdr.msg_namelen);
    }
    return received;
}

size_t SocketInfo::sendAll(std::span<const OutboundDatagram> datagrams) {
    mmsghdr headers[kMostPerSystemCall];
    iovec buffers[kMostPerSystemCall];
    size_t sent = 0;
    size_t next = 0;
    while (next < datagrams.size()) {
        const size_t count = std::min(datagrams.size() - next, kMostPerSystemCall);
        for (size_t i = 0; i < count; ++i) {
            const OutboundDatagram& d = datagrams[next + i];
            buffers[i] = {const_cast<void*>(d.bytes), static_cast<size_t>(d.count)};
            headers[i] = {};
            headers[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&d.to->addr);
            headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(d.to->addrLen);
            headers[i].msg_hdr.msg_iov = &buffers[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int done = sendmmsg(sock, headers, static_cast<unsigned>(count), 0);
        if (done <= 0) {
            // The first of them failed: it is skipped, as a failed single send would be.
            reportFailure(sendFailures);
            ++next;
            continue;
        }
        sent += static_cast<size_t>(done);
        next += static_cast<size_t>(done);
    }
    return sent;
}

namespace {

// Segments the kernel takes in one segmented send (older kernels take no more), and the
// bytes a UDP datagram over IPv4 can carry.
constexpr size_t kMostSegments = 64;
constexpr size_t kMostUdpBytes = 65507;

// Errors by which the system says it will not segment this send (no offload on the
// route's device, a path too narrow for the segment), as opposed to the destination's.
bool segmentingRefused(int error) {
    return error == EIO || error == EINVAL || error == ENOPROTOOPT || error == EOPNOTSUPP;
}

size_t sendOneByOne(SocketInfo& socket, const void* bytes, int count,
                    std::span<const Client* const> to) {
    OutboundDatagram chunk[kMostPerSystemCall];
    size_t sent = 0;
    for (size_t next = 0; next < to.size(); next += kMostPerSystemCall) {
        const size_t n = std::min(to.size() - next, kMostPerSystemCall);
        for (size_t i = 0; i < n; ++i) chunk[i] = {to[next + i], bytes, count};
        sent += socket.sendAll({chunk, n});
    }
    return sent;
}

}  // namespace

size_t SocketInfo::sendToEach(const void* bytes, int count, std::span<const Client* const> to) {
    const size_t perMessage =
        count > 0 ? std::min(kMostSegments, kMostUdpBytes / static_cast<size_t>(count)) : 1;
    if (!segmenting || perMessage < 2) return sendOneByOne(*this, bytes, count, to);

    // Every message's payload is `copies` times the same bytes: one shared list of pieces.
    iovec pieces[kMostSegments];
    for (iovec& piece : pieces) piece = {const_cast<void*>(bytes), static_cast<size_t>(count)};
    struct Group {
        const Client* to;
        size_t copies;
    };
    Group groups[kMostPerSystemCall];
    mmsghdr headers[kMostPerSystemCall];
    alignas(cmsghdr) char controls[kMostPerSystemCall][CMSG_SPACE(sizeof(uint16_t))];
    size_t sent = 0;
    size_t next = 0;
    while (next < to.size()) {
        // Destinations in the order they first appear, each with its copies from this
        // stretch of `to`, as many as one message carries.
        size_t groupCount = 0;
        size_t taken = next;
        for (; taken < to.size() && taken - next < kMostPerSystemCall; ++taken) {
            size_t g = 0;
            while (g < groupCount &&
                   !(samePeer(*groups[g].to, *to[taken]) && groups[g].copies < perMessage)) {
                ++g;
            }
            if (g == groupCount) groups[groupCount++] = {to[taken], 0};
            ++groups[g].copies;
        }
        for (size_t g = 0; g < groupCount; ++g) {
            msghdr& header = headers[g].msg_hdr;
            header = {};
            header.msg_name = const_cast<sockaddr_in*>(&groups[g].to->addr);
            header.msg_namelen = static_cast<socklen_t>(groups[g].to->addrLen);
            header.msg_iov = pieces;
            header.msg_iovlen = groups[g].copies;
            if (groups[g].copies > 1) {
                header.msg_control = controls[g];
                header.msg_controllen = sizeof(controls[g]);
                cmsghdr* control = CMSG_FIRSTHDR(&header);
                control->cmsg_level = SOL_UDP;
                control->cmsg_type = UDP_SEGMENT;
                control->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                const uint16_t segment = static_cast<uint16_t>(count);
                std::memcpy(CMSG_DATA(control), &segment, sizeof(segment));
            }
        }
        size_t done = 0;
        while (done < groupCount) {
            const int result =
                sendmmsg(sock, headers + done, static_cast<unsigned>(groupCount - done), 0);
            if (result > 0) {
                for (size_t g = done; g < done + static_cast<size_t>(result); ++g) {
                    sent += groups[g].copies;
                }
                done += static_cast<size_t>(result);
                continue;
            }
            const int error = errno;
            const Group failed = groups[done++];
            if (failed.copies == 1) {
                // The destination's own failure: skipped, the others still go.
                reportFailure(sendFailures);
                continue;
            }
            // The copies go one by one. If they then go through, it was the segmenting
            // that the system refused: the rest go one by one as well.
            const Client* same[kMostSegments];
            std::fill_n(same, failed.copies, failed.to);
            const size_t alone = sendOneByOne(*this, bytes, count, {same, failed.copies});
            sent += alone;
            if (alone > 0 && segmentingRefused(error)) {
                segmenting = false;
                for (size_t g = done; g < groupCount; ++g) {
                    std::fill_n(same, groups[g].copies, groups[g].to);
                    sent += sendOneByOne(*this, bytes, count, {same, groups[g].copies});
                }
                return sent + sendOneByOne(*this, bytes, count, to.subspan(taken));
            }
        }
        next = taken;
    }
    return sent;
}

int SocketInfo::boundPort() const {
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
        return ntohs(addr.sin_port);
    }
    return ntohs(bound.sin_port);
}
