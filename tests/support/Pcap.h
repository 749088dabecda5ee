#pragma once

// A capture file written from the datagrams a test itself sent and received: each one as
// a raw IPv4 packet with its UDP header, in the classic pcap format every capture tool
// reads. No capture privileges and no sniffing of the loopback interface needed.

#include <netinet/in.h>
#include <sys/time.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/WireBytes.h"

struct PcapDatagram {
    sockaddr_in from;  // addresses and ports in network byte order, as the socket calls give them
    sockaddr_in to;
    Bytes payload;
    timeval when;
};

inline PcapDatagram pcapDatagram(const sockaddr_in& from, const sockaddr_in& to,
                                 const Bytes& payload) {
    PcapDatagram d{from, to, payload, {}};
    ::gettimeofday(&d.when, nullptr);
    return d;
}

namespace pcap_detail {

inline void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}
// Header fields of the packet itself go in network byte order.
inline void putNet16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void putRaw32(Bytes& out, uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    out.insert(out.end(), b, b + 4);
}

inline uint16_t ipChecksum(const uint8_t* header, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += (header[i] << 8) | header[i + 1];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

inline Bytes ipv4Packet(const PcapDatagram& d) {
    constexpr uint8_t kUdp = 17;
    const auto udpLength = static_cast<uint16_t>(8 + d.payload.size());
    Bytes p;
    p.push_back(0x45);  // version 4, 20-byte header
    p.push_back(0);
    putNet16(p, static_cast<uint16_t>(20 + udpLength));
    putNet16(p, 0);       // identification
    putNet16(p, 0x4000);  // don't fragment
    p.push_back(64);      // time to live
    p.push_back(kUdp);
    putNet16(p, 0);  // checksum, filled in below
    putRaw32(p, d.from.sin_addr.s_addr);
    putRaw32(p, d.to.sin_addr.s_addr);
    const uint16_t checksum = ipChecksum(p.data(), p.size());
    p[10] = static_cast<uint8_t>(checksum >> 8);
    p[11] = static_cast<uint8_t>(checksum);
    p.push_back(static_cast<uint8_t>(d.from.sin_port));  // already in network byte order
    p.push_back(static_cast<uint8_t>(d.from.sin_port >> 8));
    p.push_back(static_cast<uint8_t>(d.to.sin_port));
    p.push_back(static_cast<uint8_t>(d.to.sin_port >> 8));
    putNet16(p, udpLength);
    putNet16(p, 0);  // no UDP checksum, which IPv4 allows
    p.insert(p.end(), d.payload.begin(), d.payload.end());
    return p;
}

}  // namespace pcap_detail

// The datagrams in the given order, as raw IPv4 (link type 101). False if the file cannot
// be written.
inline bool writePcap(const std::string& path, const std::vector<PcapDatagram>& datagrams) {
    using namespace pcap_detail;
    constexpr uint32_t kMagic = 0xa1b2c3d4;  // microsecond time stamps
    constexpr uint32_t kSnapLength = 65535;
    constexpr uint32_t kLinkTypeRawIp = 101;
    Bytes file;
    put32(file, kMagic);
    put16(file, 2);
    put16(file, 4);
    put32(file, 0);  // time zone
    put32(file, 0);  // accuracy
    put32(file, kSnapLength);
    put32(file, kLinkTypeRawIp);
    for (const PcapDatagram& d : datagrams) {
        const Bytes packet = ipv4Packet(d);
        put32(file, static_cast<uint32_t>(d.when.tv_sec));
        put32(file, static_cast<uint32_t>(d.when.tv_usec));
        put32(file, static_cast<uint32_t>(packet.size()));
        put32(file, static_cast<uint32_t>(packet.size()));
        file.insert(file.end(), packet.begin(), packet.end());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}
