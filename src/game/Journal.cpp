#include "game/Journal.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kVersionOffset = kJournalMagic.size();
constexpr size_t kPreambleSize = kVersionOffset + 4;

void putU32(uint32_t value, std::vector<uint8_t>& out) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putU64(uint64_t value, std::vector<uint8_t>& out) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putVarint(uint64_t value, std::vector<uint8_t>& out) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// Small changes of either sign in one or two bytes; the arithmetic wraps, so any pair of
// readings round-trips.
uint64_t zigzag(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    return (bits << 1) ^ (value < 0 ? ~uint64_t{0} : 0);
}

int64_t unzigzag(uint64_t value) { return static_cast<int64_t>((value >> 1) ^ (~(value & 1) + 1)); }

void putString(std::string_view text, std::vector<uint8_t>& out) {
    putVarint(text.size(), out);
    out.insert(out.end(), text.begin(), text.end());
}

uint32_t getU32(const uint8_t* p) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

uint64_t getU64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

JournalSenders::Entry senderOf(const Client& client) {
    return {client.addr.sin_addr.s_addr, client.addr.sin_port};
}

// The bytes up to the last non-zero one: the rest reads as zero anyway. Most of the 512
// are zero, so whole words are skipped first.
size_t trimmedSize(const GenericMessage& message) {
    static_assert(sizeof(message.data) % 8 == 0);
    size_t size = sizeof(message.data);
    for (uint64_t word = 0; size > 0; size -= 8) {
        std::memcpy(&word, message.data + size - 8, 8);
        if (word != 0) break;
    }
    while (size > 0 && message.data[size - 1] == 0) --size;
    return size;
}

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02x", value);
    return text;
}

}  // namespace

const uint8_t* JournalCursor::take(size_t count) {
    if (!ok || count > left()) {
        ok = false;
        return nullptr;
    }
    const uint8_t* p = data + offset;
    offset += count;
    return p;
}

uint64_t JournalCursor::varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const uint8_t* p = take(1);
        if (p == nullptr) return 0;
        // The tenth byte holds the top bit alone.
        if (shift == 63 && *p > 1) break;
        value |= static_cast<uint64_t>(*p & 0x7f) << shift;
        if ((*p & 0x80) == 0) return value;
    }
    ok = false;
    return 0;
}

int64_t JournalCursor::signedVarint() { return unzigzag(varint()); }

uint64_t JournalCursor::u64() {
    const uint8_t* p = take(8);
    return p != nullptr ? getU64(p) : 0;
}

bool JournalCursor::string(std::string& text) {
    const uint64_t size = varint();
    if (!ok || size > left()) return ok = false;
    const uint8_t* p = take(size);
    text.assign(reinterpret_cast<const char*>(p), size);
    return true;
}

void putJournalVarint(uint64_t value, std::vector<uint8_t>& out) { putVarint(value, out); }
void putJournalSignedVarint(int64_t value, std::vector<uint8_t>& out) { putVarint(zigzag(value), out); }

uint32_t crc32(std::span<const uint8_t> bytes) {
    // zlib's takes its length as an unsigned int, so a longer span goes in parts.
    constexpr size_t kMostAtOnce = size_t{1} << 30;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        const size_t part = std::min(bytes.size(), kMostAtOnce);
        crc = ::crc32(crc, bytes.data(), static_cast<uInt>(part));
        bytes = bytes.subspan(part);
    }
    return static_cast<uint32_t>(crc);
}

void SentDigest::add(const Client& to, const void* bytes, size_t size) {
    // Eight bytes a step: each step is a bijection of the state, so one changed word
    // always changes the digest, and a tick's few hundred bytes take a few dozen steps.
    uint64_t h = checksum;
    const auto mix = [&h](uint64_t word) {
        h = (h ^ word) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 32;
    };
    uint16_t port = 0;
    uint32_t address = 0;
    std::memcpy(&address, &to.addr.sin_addr.s_addr, 4);
    std::memcpy(&port, &to.addr.sin_port, 2);
    mix(uint64_t{address} | uint64_t{port} << 32);
    mix(size);
    // The records are little-endian, and so is every machine the server runs on.
    static_assert(std::endian::native == std::endian::little);
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t at = 0;
    for (uint64_t word = 0; at + 8 <= size; at += 8) {
        std::memcpy(&word, p + at, 8);
        mix(word);
    }
    if (at < size) {
        uint64_t word = 0;
        std::memcpy(&word, p + at, size - at);
        mix(word);
    }
    checksum = h;
    ++count;
}

size_t JournalSenders::find(Entry sender) const {
    for (size_t i = 0; i < known; ++i) {
        if (entries[i].address == sender.address && entries[i].port == sender.port) return i;
    }
    return kSize;
}

void JournalSenders::add(Entry sender) {
    entries[next] = sender;
    next = (next + 1) % kSize;
    if (known < kSize) ++known;
}

void JournalEncoder::encodeSender(const Client& client, std::vector<uint8_t>& out) {
    const JournalSenders::Entry sender = senderOf(client);
    const size_t index = senders.find(sender);
    if (index < JournalSenders::kSize) {
        putVarint(index + 1, out);
    } else {
        out.push_back(0);
        const auto* address = reinterpret_cast<const uint8_t*>(&sender.address);
        const auto* port = reinterpret_cast<const uint8_t*>(&sender.port);
        out.insert(out.end(), address, address + 4);
        out.insert(out.end(), port, port + 2);
        senders.add(sender);
    }
}

namespace {

void putSent(const SentDigest& sent, std::vector<uint8_t>& out) {
    putVarint(sent.count, out);
    putU64(sent.checksum, out);
}

}  // namespace

void JournalEncoder::putClock(int64_t clockMs, std::vector<uint8_t>& out) {
    putVarint(zigzag(static_cast<int64_t>(static_cast<uint64_t>(clockMs) -
                                          static_cast<uint64_t>(lastClockMs))),
              out);
    lastClockMs = clockMs;
}

void JournalEncoder::encodeTick(int64_t clockMs, std::span<const GenericMessage> datagrams,
                                std::span<const Client> answering, const SentDigest& sent,
                                std::vector<uint8_t>& out) {
    out.push_back(static_cast<uint8_t>(JournalStep::tick));
    putClock(clockMs, out);
    putVarint(datagrams.size(), out);
    for (const GenericMessage& message : datagrams) {
        encodeSender(message.client, out);
        const size_t size = trimmedSize(message);
        putVarint(size, out);
        const auto* data = reinterpret_cast<const uint8_t*>(message.data);
        out.insert(out.end(), data, data + size);
    }
    putVarint(answering.size(), out);
    for (const Client& sender : answering) encodeSender(sender, out);
    putSent(sent, out);
}

void JournalEncoder::encodeKick(char player, int64_t clockMs, const SentDigest& sent,
                                std::vector<uint8_t>& out) {
    out.push_back(static_cast<uint8_t>(JournalStep::kick));
    out.push_back(static_cast<uint8_t>(player));
    putClock(clockMs, out);
    putSent(sent, out);
}

void JournalEncoder::encodeAnnouncement(std::string_view text, const SentDigest& sent,
                                        std::vector<uint8_t>& out) {
    out.push_back(static_cast<uint8_t>(JournalStep::announce));
    putString(text, out);
    putSent(sent, out);
}

void JournalEncoder::encode(const JournalEntry& entry, std::vector<uint8_t>& out) {
    switch (entry.step) {
        case JournalStep::tick:
            encodeTick(entry.clockMs, entry.datagrams, entry.answering, entry.sent, out);
            break;
        case JournalStep::kick:
            encodeKick(entry.player, entry.clockMs, entry.sent, out);
            break;
        case JournalStep::announce:
            encodeAnnouncement(entry.text, entry.sent, out);
            break;
    }
}

std::array<uint8_t, kJournalBlockOverhead> journalBlockFrame(uint8_t kind,
                                                             std::span<const uint8_t> payload) {
    const auto length = static_cast<uint32_t>(payload.size());
    const uint32_t check = crc32(payload);
    std::array<uint8_t, kJournalBlockOverhead> frame{kind};
    for (int i = 0; i < 4; ++i) {
        frame[1 + i] = static_cast<uint8_t>(length >> (8 * i));
        frame[5 + i] = static_cast<uint8_t>(check >> (8 * i));
    }
    return frame;
}

void appendJournalBlock(uint8_t kind, std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
    const auto frame = journalBlockFrame(kind, payload);
    out.insert(out.end(), frame.begin(), frame.end());
    out.insert(out.end(), payload.begin(), payload.end());
}

void appendJournalPreamble(const JournalHeader& header, std::vector<uint8_t>& out) {
    out.insert(out.end(), kJournalMagic.begin(), kJournalMagic.end());
    putU32(kJournalFormatVersion, out);
    std::vector<uint8_t> payload;
    putString(header.programVersion, payload);
    putString(header.levelText, payload);
    putU64(header.spawnSeed, payload);
    putU64(header.floodSeed, payload);
    putU64(static_cast<uint64_t>(header.startTimeOfDayMs), payload);
    putString(header.matchState, payload);
    appendJournalBlock(kJournalBlockHeader, payload, out);
}

void appendJournalClosing(JournalEnd end, uint64_t steps, std::vector<uint8_t>& out) {
    std::vector<uint8_t> payload;
    payload.push_back(static_cast<uint8_t>(end));
    putVarint(steps, payload);
    appendJournalBlock(kJournalBlockEnd, payload, out);
}

std::vector<uint8_t> encodeJournal(const JournalHeader& header,
                                   std::span<const JournalEntry> entries) {
    std::vector<uint8_t> out;
    appendJournalPreamble(header, out);
    JournalEncoder encoder;
    std::vector<uint8_t> records;
    for (const JournalEntry& entry : entries) encoder.encode(entry, records);
    if (!records.empty()) appendJournalBlock(kJournalBlockSteps, records, out);
    appendJournalClosing(JournalEnd::closed, entries.size(), out);
    return out;
}

// ---- reading

namespace {

constexpr const char* kForeign = "not a cubearena journal";
constexpr const char* kWrongVersion = "unsupported journal";
constexpr const char* kTruncated = "journal truncated";
constexpr const char* kCorrupted = "journal corrupted";

}  // namespace

bool JournalReader::fail(size_t at, const char* fault, const std::string& detail) {
    if (error.empty()) {
        error = std::string(fault) + " at byte " + std::to_string(at) + ": " + detail;
    }
    return false;
}

bool JournalReader::open(std::span<const uint8_t> journal) {
    bytes = journal;
    const size_t magicBytes = std::min(bytes.size(), kJournalMagic.size());
    if (bytes.empty() || std::memcmp(bytes.data(), kJournalMagic.data(), magicBytes) != 0) {
        return fail(0, kForeign, "no journal magic");
    }
    if (bytes.size() < kPreambleSize) {
        return fail(bytes.size(), kTruncated, "the file ends inside its preamble");
    }
    version = getU32(bytes.data() + kVersionOffset);
    if (version < kJournalOldestVersion || version > kJournalFormatVersion) {
        return fail(kVersionOffset, kWrongVersion,
                    "format version " + std::to_string(version) + ", this program reads versions " +
                        std::to_string(kJournalOldestVersion) + " to " +
                        std::to_string(kJournalFormatVersion));
    }
    offset = kPreambleSize;
    return readHeader();
}

bool JournalReader::stopUnfinished() {
    unfinished = true;
    wholeBytes = blockStart;
    offset = blockStart;
    blockEnd = blockStart;
    return false;
}

// Checks the next block's frame and checksum; on success `offset` is at its payload and
// `blockEnd` at its end. Past the header, a journal that ends here or inside this block's
// frame or payload stops unfinished.
bool JournalReader::readBlock(uint8_t& kind, bool header) {
    blockStart = offset;
    const size_t left = bytes.size() - offset;
    if (left == 0) {
        if (!header) return stopUnfinished();
        return fail(offset, kTruncated, "it ends before its header block");
    }
    kind = bytes[offset];
    if (kind != kJournalBlockHeader && kind != kJournalBlockSteps && kind != kJournalBlockEnd) {
        return fail(offset, kCorrupted, "unknown block kind " + hex(kind));
    }
    const bool cutShort =
        left < kJournalBlockOverhead || getU32(bytes.data() + offset + 1) > left - kJournalBlockOverhead;
    if (cutShort) {
        if (!header) return stopUnfinished();
        return fail(bytes.size(), kTruncated,
                    "the block at byte " + std::to_string(offset) + " is cut short");
    }
    const uint32_t length = getU32(bytes.data() + offset + 1);
    const uint32_t expected = getU32(bytes.data() + offset + 5);
    const size_t payload = offset + kJournalBlockOverhead;
    if (crc32(bytes.subspan(payload, length)) != expected) {
        return fail(offset, kCorrupted, "block checksum does not match");
    }
    offset = payload;
    blockEnd = payload + length;
    return true;
}

bool JournalReader::readHeader() {
    uint8_t kind = 0;
    if (!readBlock(kind, true)) return false;
    if (kind != kJournalBlockHeader) {
        return fail(blockStart, kCorrupted, "the first block is not its header");
    }
    JournalCursor in{bytes.data(), offset, blockEnd};
    in.string(header.programVersion);
    in.string(header.levelText);
    header.spawnSeed = in.u64();
    header.floodSeed = in.u64();
    header.startTimeOfDayMs = static_cast<int64_t>(in.u64());
    if (version >= 2) in.string(header.matchState);
    if (!in.ok || in.left() != 0) {
        return fail(blockStart, kCorrupted, "the header block does not parse");
    }
    offset = blockEnd;
    return true;
}

bool JournalReader::readClosing() {
    JournalCursor in{bytes.data(), offset, blockEnd};
    const uint8_t* reason = in.take(1);
    const uint64_t steps = in.varint();
    if (!in.ok || in.left() != 0 || *reason > static_cast<uint8_t>(JournalEnd::overflowed)) {
        return fail(blockStart, kCorrupted, "the closing block does not parse");
    }
    if (steps != entriesRead) {
        return fail(blockStart, kCorrupted,
                    "the closing block counts " + std::to_string(steps) +
                        " steps, the journal holds " + std::to_string(entriesRead));
    }
    offset = blockEnd;
    if (offset != bytes.size()) {
        return fail(offset, kCorrupted, "bytes after the closing block");
    }
    end = static_cast<JournalEnd>(*reason);
    ended = true;
    return true;
}

namespace {

// A sender, named by its index among the recent ones or given whole; or what is wrong
// with it. A cut record is left to the cursor, which says so.
Result<> readSender(JournalCursor& in, JournalSenders& senders, Client& client) {
    const uint64_t index = in.varint();
    JournalSenders::Entry sender;
    if (index == 0) {
        const uint8_t* p = in.take(6);
        if (p == nullptr) return {};
        std::memcpy(&sender.address, p, 4);
        std::memcpy(&sender.port, p + 4, 2);
        senders.add(sender);
    } else if (index <= senders.known) {
        sender = senders.entries[index - 1];
    } else if (in.ok) {
        return Fault{{}, "sender " + std::to_string(index) + " is not among the " +
                             std::to_string(senders.known) + " recent ones"};
    }
    client.addr.sin_family = AF_INET;
    client.addr.sin_addr.s_addr = sender.address;
    client.addr.sin_port = sender.port;
    return {};
}

// One datagram of a tick record; or what is wrong with it.
Result<> readDatagram(JournalCursor& in, JournalSenders& senders, GenericMessage& message) {
    if (Result<> sender = readSender(in, senders, message.client); !sender) return sender;
    const uint64_t size = in.varint();
    if (in.ok && size > sizeof(message.data)) {
        return Fault{{}, "a datagram of " + std::to_string(size) + " bytes"};
    }
    const uint8_t* data = in.take(size);
    if (data != nullptr) std::memcpy(message.data, data, size);
    return {};
}

}  // namespace

bool JournalReader::readEntry(JournalEntry& entry) {
    JournalCursor in{bytes.data(), offset, blockEnd};
    const uint8_t* step = in.take(1);
    entry.datagrams.clear();
    entry.answering.clear();
    entry.player = 0;
    entry.text.clear();
    entry.clockMs = lastClockMs;
    if (step != nullptr && *step == static_cast<uint8_t>(JournalStep::tick)) {
        const auto change = static_cast<uint64_t>(unzigzag(in.varint()));
        const uint64_t count = in.varint();
        // Every datagram takes at least two bytes, so a count the block cannot hold is a
        // fault found before anything is allocated for it.
        if (!in.ok || count > in.left() / 2) {
            return fail(offset, kCorrupted, "record does not parse");
        }
        entry.clockMs = static_cast<int64_t>(static_cast<uint64_t>(lastClockMs) + change);
        entry.datagrams.resize(count);
        for (GenericMessage& message : entry.datagrams) {
            const size_t at = in.offset;
            const Result<> read = readDatagram(in, senders, message);
            if (!read) return fail(at, kCorrupted, read.fault->reason);
        }
        // Each answering sender takes at least one byte.
        const uint64_t answering = in.varint();
        if (!in.ok || answering > in.left()) {
            return fail(offset, kCorrupted, "record does not parse");
        }
        entry.answering.resize(answering);
        for (Client& sender : entry.answering) {
            const size_t at = in.offset;
            const Result<> read = readSender(in, senders, sender);
            if (!read) return fail(at, kCorrupted, read.fault->reason);
        }
    } else if (step != nullptr && *step == static_cast<uint8_t>(JournalStep::kick)) {
        const uint8_t* player = in.take(1);
        if (player != nullptr) entry.player = static_cast<char>(*player);
        const auto change = static_cast<uint64_t>(unzigzag(in.varint()));
        entry.clockMs = static_cast<int64_t>(static_cast<uint64_t>(lastClockMs) + change);
    } else if (step != nullptr && *step == static_cast<uint8_t>(JournalStep::announce)) {
        in.string(entry.text);
    } else if (step != nullptr) {
        return fail(offset, kCorrupted, "unknown step kind " + hex(*step));
    }
    const uint64_t sentCount = in.varint();
    entry.sent.checksum = in.u64();
    if (!in.ok || sentCount > UINT32_MAX) {
        return fail(offset, kCorrupted, "record does not parse");
    }
    entry.step = static_cast<JournalStep>(*step);
    entry.sent.count = static_cast<uint32_t>(sentCount);
    lastClockMs = entry.clockMs;
    offset = in.offset;
    ++entriesRead;
    return true;
}

bool JournalReader::next(JournalEntry& entry) {
    if (ended || unfinished || !error.empty()) return false;
    while (offset == blockEnd) {
        uint8_t kind = 0;
        if (!readBlock(kind, false)) return false;
        if (kind == kJournalBlockHeader) {
            return fail(blockStart, kCorrupted, "a second header block");
        }
        if (kind == kJournalBlockEnd) {
            readClosing();
            return false;
        }
    }
    return readEntry(entry);
}

namespace {

bool isBlockKind(uint8_t kind) {
    return kind == kJournalBlockHeader || kind == kJournalBlockSteps || kind == kJournalBlockEnd;
}

}  // namespace

Result<uint64_t> JournalFraming::next(std::span<const uint8_t> bytes) {
    const uint64_t size = bytes.size();
    if (size < kJournalMagic.size()) return uint64_t{kJournalMagic.size()};
    if (std::memcmp(bytes.data(), kJournalMagic.data(), kJournalMagic.size()) != 0) return size;
    if (size < kPreambleSize) return uint64_t{kPreambleSize};
    if (frame == 0) {
        frame = kPreambleSize;
        return frame + kJournalBlockOverhead;
    }
    if (size > frame + kJournalBlockOverhead) {
        // The block is whole: the next frame follows it.
        frame = size;
        return frame + kJournalBlockOverhead;
    }
    if (!isBlockKind(bytes[frame])) return size;
    const uint64_t end = frame + kJournalBlockOverhead + getU32(bytes.data() + frame + 1);
    if (end > kMaxJournalFileBytes) return Fault{{}, "larger than the 4 GiB this program reads"};
    if (end == size) {
        frame = end;
        return frame + kJournalBlockOverhead;
    }
    return end;
}
