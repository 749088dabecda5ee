#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Messages.h"
#include "net/Result.h"

// The match journal: everything a tick took in (its clock reading and the datagrams it
// handled, with their senders) and a digest of what it sent, so that a match can be run
// again with the same game code and checked tick by tick. The operator's kicks and
// announcements between ticks are steps of their own.
//
// A file is the magic, the format version, then blocks: kind byte, payload length and
// CRC-32 of the payload (both 32-bit little-endian), payload. One header block ('H'),
// step blocks ('S', a run of whole step records), and a closing block ('E') that counts
// the steps.
//
// A step record starts with its kind. A tick: the clock's change since the previous tick
// (zigzag varint; the first tick counts from 0), the number of datagrams, each datagram
// as its sender (an index into the recent senders, or 0 and the address and port), its
// length up to the last non-zero byte and those bytes; then the number of senders that
// answered like a server since the tick before, and each of them. A kick: the player's
// identifier and the clock's change since the step before.
// An announcement: its text. Every step ends with the number of datagrams it sent and
// their checksum. Numbers are varints unless said otherwise.

constexpr std::array<uint8_t, 8> kJournalMagic{'C', 'U', 'B', 'E', 'J', 'R', 'N', 'L'};
// Version 2 added the match state to the header; version 1 journals are still read.
constexpr uint32_t kJournalFormatVersion = 2;
constexpr uint32_t kJournalOldestVersion = 1;

struct JournalHeader {
    std::string programVersion;
    std::string levelText;
    uint64_t spawnSeed = 0;
    uint64_t floodSeed = 0;
    int64_t startTimeOfDayMs = 0;  // wall clock at the start, ms since 1970; for people only
    // The state the game's first recorded tick starts from, beyond what the seeds make
    // (the game's own encoding, see Recording.h); empty for a game fresh from its seeds,
    // as every version 1 journal is.
    std::string matchState;

    bool operator==(const JournalHeader&) const = default;
};

// What a tick sent: how many datagrams, and a 64-bit hash over each one's destination
// (address and port in network byte order), length and bytes (as little-endian 64-bit
// words, the last one zero-filled), in order.
struct SentDigest {
    static constexpr uint64_t kEmpty = 0xcbf29ce484222325ull;

    uint32_t count = 0;
    uint64_t checksum = kEmpty;

    void add(const Client& to, const void* bytes, size_t size);
    bool operator==(const SentDigest&) const = default;
};

enum class JournalStep : uint8_t { tick = 't', kick = 'k', announce = 'a' };

// One step as the journal holds it. A tick's datagrams are the queued records, zero
// beyond their bytes, their senders rebuilt from address and port; a kick names its
// player and has a clock reading of its own; an announcement holds its text, and the
// clock reading of the step before it.
struct JournalEntry {
    JournalStep step = JournalStep::tick;
    int64_t clockMs = 0;
    std::vector<GenericMessage> datagrams;
    std::vector<Client> answering;  // the senders whose players the tick drops first
    char player = 0;
    std::string text;
    SentDigest sent;
};

// Why a journal ends.
enum class JournalEnd : uint8_t {
    closed = 0,      // the server stopped recording
    overflowed = 1,  // the disk fell behind the game; the match went on unrecorded
};

// Recent senders, which a tick record names by index: a fixed table that both sides
// fill in the same order, a new sender replacing the oldest entry.
struct JournalSenders {
    static constexpr size_t kSize = 32;

    struct Entry {
        uint32_t address = 0;  // network byte order, as in the socket address
        uint16_t port = 0;     // network byte order
    };
    std::array<Entry, kSize> entries{};
    size_t known = 0;
    size_t next = 0;

    // The entry's index, or kSize when the sender is not in the table.
    size_t find(Entry sender) const;
    void add(Entry sender);
};

// Turns steps into step records. Each record leans on the ones before it (the clock
// change, the sender table), so one encoder writes one journal's steps in order.
struct JournalEncoder {
    int64_t lastClockMs = 0;
    JournalSenders senders;

    void encodeTick(int64_t clockMs, std::span<const GenericMessage> datagrams,
                    std::span<const Client> answering, const SentDigest& sent,
                    std::vector<uint8_t>& out);
    void encodeKick(char player, int64_t clockMs, const SentDigest& sent,
                    std::vector<uint8_t>& out);
    void encodeAnnouncement(std::string_view text, const SentDigest& sent,
                            std::vector<uint8_t>& out);
    void encode(const JournalEntry& entry, std::vector<uint8_t>& out);

private:
    void putClock(int64_t clockMs, std::vector<uint8_t>& out);
    void encodeSender(const Client& sender, std::vector<uint8_t>& out);
};

// Pieces of the file, for the writer and for journals built in memory.
void appendJournalPreamble(const JournalHeader& header, std::vector<uint8_t>& out);
constexpr uint8_t kJournalBlockHeader = 'H';
constexpr uint8_t kJournalBlockSteps = 'S';
constexpr uint8_t kJournalBlockEnd = 'E';
constexpr size_t kJournalBlockOverhead = 9;  // kind, length, CRC-32
std::array<uint8_t, kJournalBlockOverhead> journalBlockFrame(uint8_t kind,
                                                             std::span<const uint8_t> payload);
void appendJournalBlock(uint8_t kind, std::span<const uint8_t> payload, std::vector<uint8_t>& out);
void appendJournalClosing(JournalEnd end, uint64_t steps, std::vector<uint8_t>& out);

// A whole closed journal of these steps.
std::vector<uint8_t> encodeJournal(const JournalHeader& header,
                                   std::span<const JournalEntry> entries);

// The CRC-32 of gzip and PNG (zlib's), over each block's payload.
uint32_t crc32(std::span<const uint8_t> bytes);

// The journal's numbers, for whatever else encodes into it: varints, and zigzag varints
// for numbers of either sign.
void putJournalVarint(uint64_t value, std::vector<uint8_t>& out);
void putJournalSignedVarint(int64_t value, std::vector<uint8_t>& out);

// Reads fields off a run of bytes; any read past its end fails and stays failed.
struct JournalCursor {
    const uint8_t* data;
    size_t offset;
    size_t end;
    bool ok = true;

    size_t left() const { return end - offset; }
    const uint8_t* take(size_t count);
    uint64_t varint();
    int64_t signedVarint();
    uint64_t u64();
    bool string(std::string& text);
};

// Reads a journal held in memory, one step at a time, checking as it goes. Any fault
// stops it with `error` set to one line that names the byte offset: a foreign file, a
// format version it does not read, a file cut short before its header is whole, a block
// whose checksum fails, a record that does not parse. A journal that ends without its
// closing block (the server was killed, or its disk failed) is read up to its last whole
// block and then stops `unfinished`: a block cut short at the end is where the recording
// stopped, not a fault.
struct JournalReader {
    std::span<const uint8_t> bytes;
    size_t offset = 0;  // of the next byte to read
    JournalHeader header;
    std::string error;
    uint64_t entriesRead = 0;
    uint32_t version = 0;     // the file's format version
    bool ended = false;       // the closing block was read
    bool unfinished = false;  // every whole block was read, and no closing block follows
    size_t wholeBytes = 0;    // once unfinished: the bytes up to the end of the last whole block
    JournalEnd end = JournalEnd::closed;

    // Reads the magic, the version and the header block; false with `error` set.
    bool open(std::span<const uint8_t> journal);
    // The next step; false at the end (`ended`) or on a fault (`error`).
    bool next(JournalEntry& entry);

private:
    size_t blockStart = 0;  // where the current block's frame starts
    size_t blockEnd = 0;    // the end of its payload; offset == blockEnd when none is open
    int64_t lastClockMs = 0;
    JournalSenders senders;

    bool fail(size_t at, const char* fault, const std::string& detail);
    // The journal stops where the block at blockStart was to begin; false.
    bool stopUnfinished();
    bool readBlock(uint8_t& kind, bool header);
    bool readHeader();
    bool readClosing();
    bool readEntry(JournalEntry& entry);
};

// A journal is read from a file or a pipe a block at a time, so that the reading stops at
// the first bytes that are no journal's (a foreign magic, a block kind no journal has),
// where the reader then names the fault, and garbage is never read whole.
constexpr uint64_t kMaxJournalFileBytes = uint64_t{4} << 30;

// The framing such a read follows, without the file (see shell/JournalFile.h).
struct JournalFraming {
    uint64_t frame = 0;  // where the block being read starts; 0 before the preamble is whole

    // The size to read up to next, given the bytes read so far, each read having reached
    // the size asked: bytes.size() when nothing more reads as a journal's, or the fault of
    // a journal above kMaxJournalFileBytes.
    Result<uint64_t> next(std::span<const uint8_t> bytes);
};
