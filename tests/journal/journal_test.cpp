#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/Journal.h"
#include "shell/JournalFile.h"
#include "operator/Version.h"
#include "support/Datagrams.h"
#include "support/Results.h"

namespace {

GenericMessage datagram(const Client& from, const Bytes& bytes) {
    return queuedDatagram(from, bytes);
}

SentDigest digestOf(std::initializer_list<std::pair<Client, Bytes>> sent) {
    SentDigest digest;
    for (const auto& [to, bytes] : sent) digest.add(to, bytes.data(), bytes.size());
    return digest;
}

const Client kAlice = clientAt(0x7f000001, 40001);
const Client kBob = clientAt(0x0a000002, 40002);

JournalHeader sampleHeader() {
    JournalHeader header;
    header.programVersion = programVersion();
    header.levelText = "2 1 2 \n1 0 0 0 1 0 0 0 \n";
    header.spawnSeed = 0x0123456789abcdefull;
    header.startTimeOfDayMs = 1797000000123;
    return header;
}

// A few steps that reach every branch of a record: a tick without datagrams, a datagram
// of all zeros, one that fills the whole capacity, senders new and known, a clock going
// back, a kick and an announcement between ticks.
std::vector<JournalEntry> sampleTicks() {
    std::vector<JournalEntry> ticks(7);
    ticks[0].clockMs = 17;
    ticks[1].clockMs = 34;
    ticks[1].datagrams = {datagram(kAlice, joinRequest("alice")), datagram(kBob, {})};
    ticks[1].sent = digestOf({{kAlice, {'s', '1'}}});
    ticks[2].clockMs = 51;
    Bytes full(kDatagramCapacity, 0xee);
    ticks[2].datagrams = {datagram(kAlice, mouseEvent('1', -5, 0)), datagram(kBob, full),
                          datagram(kAlice, keyEvent('1', 5, true))};
    ticks[2].sent = digestOf({{kAlice, Bytes(244, 1)}, {kBob, Bytes(32, 2)}});
    ticks[3].clockMs = 40;
    ticks[4].step = JournalStep::kick;
    ticks[4].clockMs = 45;
    ticks[4].player = '1';
    ticks[4].sent = digestOf({{kBob, Bytes(32, 3)}});
    ticks[5].step = JournalStep::announce;
    ticks[5].clockMs = 45;
    ticks[5].text = "back in five";
    ticks[6].clockMs = int64_t{1} << 40;
    ticks[6].datagrams = {datagram(kBob, leaveRequest('2'))};
    ticks[6].answering = {kAlice, clientAt(0x0a000009, 9)};
    return ticks;
}

void expectSameTick(const JournalEntry& read, const JournalEntry& written, size_t n) {
    SCOPED_TRACE("tick " + std::to_string(n));
    EXPECT_EQ(read.step, written.step);
    EXPECT_EQ(read.clockMs, written.clockMs);
    EXPECT_EQ(read.player, written.player);
    EXPECT_EQ(read.text, written.text);
    ASSERT_EQ(read.answering.size(), written.answering.size());
    for (size_t i = 0; i < read.answering.size(); ++i) {
        EXPECT_TRUE(samePeer(read.answering[i], written.answering[i])) << "answering " << i;
    }
    EXPECT_EQ(read.sent, written.sent);
    ASSERT_EQ(read.datagrams.size(), written.datagrams.size());
    for (size_t i = 0; i < read.datagrams.size(); ++i) {
        const GenericMessage& a = read.datagrams[i];
        const GenericMessage& b = written.datagrams[i];
        EXPECT_EQ(0, std::memcmp(a.data, b.data, sizeof(a.data))) << "datagram " << i;
        EXPECT_TRUE(samePeer(a.client, b.client)) << "datagram " << i;
        EXPECT_EQ(a.client.addr.sin_family, AF_INET);
        EXPECT_EQ(a.client.addrLen, 16);
    }
}

struct ReadResult {
    std::vector<JournalEntry> ticks;
    JournalReader reader;
};

void readAll(const std::vector<uint8_t>& bytes, ReadResult& result) {
    if (!result.reader.open(bytes)) return;
    JournalEntry tick;
    while (result.reader.next(tick)) result.ticks.push_back(tick);
}

// The journal's checksum is the CRC-32 its blocks have always carried (gzip's and PNG's),
// so journals written before still read: its check value, nothing, and 32 zero bytes.
TEST(JournalTest, ChecksumIsTheStandardCrc32) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
    const std::vector<uint8_t> zeros(32, 0);
    EXPECT_EQ(crc32(zeros), 0x190A55ADu);
}

TEST(JournalTest, ReadsBackWhatWasWritten) {
    const std::vector<JournalEntry> ticks = sampleTicks();
    const std::vector<uint8_t> bytes = encodeJournal(sampleHeader(), ticks);
    ReadResult result;
    readAll(bytes, result);
    ASSERT_EQ(result.reader.error, "");
    EXPECT_TRUE(result.reader.ended);
    EXPECT_EQ(result.reader.end, JournalEnd::closed);
    EXPECT_EQ(result.reader.header, sampleHeader());
    ASSERT_EQ(result.ticks.size(), ticks.size());
    for (size_t n = 0; n < ticks.size(); ++n) expectSameTick(result.ticks[n], ticks[n], n);
}

// More senders than the table of recent ones holds, each coming back after the others:
// both sides must evict the same entries.
TEST(JournalTest, SendersBeyondTheRecentTableRoundTrip) {
    std::vector<JournalEntry> ticks(3);
    for (size_t n = 0; n < ticks.size(); ++n) {
        ticks[n].clockMs = static_cast<int64_t>(n) * 17;
        for (uint16_t s = 0; s < JournalSenders::kSize + 7; ++s) {
            const uint16_t port = static_cast<uint16_t>(n == 1 ? 50000 - s : 50000 + s);
            ticks[n].datagrams.push_back(
                datagram(clientAt(0x7f000001 + s % 3, port), keepAlive('1')));
        }
    }
    ReadResult result;
    readAll(encodeJournal(sampleHeader(), ticks), result);
    ASSERT_EQ(result.reader.error, "");
    ASSERT_EQ(result.ticks.size(), ticks.size());
    for (size_t n = 0; n < ticks.size(); ++n) expectSameTick(result.ticks[n], ticks[n], n);
}

TEST(JournalTest, OrdinaryTicksCostAFewBytes) {
    // An idle tick: clock change, no datagrams, the digest of one world state.
    std::vector<JournalEntry> ticks(2);
    ticks[1].clockMs = 17;
    const size_t idle = encodeJournal(sampleHeader(), ticks).size();
    ticks[1].datagrams = {datagram(kAlice, mouseEvent('1', 3, -2))};
    const size_t withMouse = encodeJournal(sampleHeader(), ticks).size();
    ticks[1].datagrams.push_back(datagram(kAlice, keyEvent('1', 3, true)));
    const size_t withKey = encodeJournal(sampleHeader(), ticks).size();
    // A new sender costs its address once; after that a datagram is its index, its
    // length and its bytes up to the last non-zero one.
    EXPECT_EQ(withMouse - idle, 1u + 6u + 1u + 12u);
    EXPECT_EQ(withKey - withMouse, 1u + 1u + 4u);
}

TEST(JournalTest, DigestTellsApartOrderDestinationAndBoundaries) {
    const SentDigest base = digestOf({{kAlice, {1, 2}}, {kBob, {3}}});
    const struct {
        const char* what;
        SentDigest other;
    } cases[] = {
        {"order", digestOf({{kBob, {3}}, {kAlice, {1, 2}}})},
        {"port", digestOf({{clientAt(0x7f000001, 40009), {1, 2}}, {kBob, {3}}})},
        {"address", digestOf({{clientAt(0x7f000002, 40001), {1, 2}}, {kBob, {3}}})},
        {"boundary", digestOf({{kAlice, {1}}, {kBob, {2, 3}}})},
        {"one byte", digestOf({{kAlice, {1, 2}}, {kBob, {4}}})},
        {"a trailing zero", digestOf({{kAlice, {1, 2, 0}}, {kBob, {3}}})},
    };
    for (const auto& c : cases) EXPECT_NE(base.checksum, c.other.checksum) << c.what;
    EXPECT_EQ(base, digestOf({{kAlice, {1, 2}}, {kBob, {3}}}));
    EXPECT_EQ(base.count, 2u);
}

// The line a reader gives for a journal it cannot read: one line, starting with what
// is wrong and naming the byte offset it found it at.
std::string faultOf(const std::vector<uint8_t>& bytes) {
    ReadResult result;
    readAll(bytes, result);
    const std::string& error = result.reader.error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(result.reader.ended && !error.empty());
    const size_t at = error.find(" at byte ");
    if (!error.empty()) {
        EXPECT_NE(at, std::string::npos) << error;
        if (at != std::string::npos) {
            EXPECT_LE(std::stoull(error.substr(at + 9)), bytes.size()) << error;
        }
    }
    return error;
}

std::vector<uint8_t> sampleJournal() { return encodeJournal(sampleHeader(), sampleTicks()); }

TEST(JournalTest, NamesWhatIsWrongWithAFile) {
    std::vector<uint8_t> wrongVersion = sampleJournal();
    wrongVersion[8] = 3;
    std::vector<uint8_t> trailing = sampleJournal();
    trailing.push_back(0);
    std::vector<uint8_t> headerCut;
    appendJournalPreamble(sampleHeader(), headerCut);
    std::vector<uint8_t> strayByte = headerCut;
    strayByte.push_back(0);
    headerCut.pop_back();
    const std::string png = "\x89PNG\r\n\x1a\n rest of a picture";

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string line;
    } cases[] = {
        {"empty", {}, "not a cubearena journal at byte 0: no journal magic"},
        {"foreign",
         {png.begin(), png.end()},
         "not a cubearena journal at byte 0: no journal magic"},
        {"magic only",
         {kJournalMagic.begin(), kJournalMagic.end()},
         "journal truncated at byte 8: the file ends inside its preamble"},
        {"wrong version", wrongVersion,
         "unsupported journal at byte 8: format version 3, this program reads versions 1 to 2"},
        {"trailing byte", trailing,
         "journal corrupted at byte " + std::to_string(trailing.size() - 1) +
             ": bytes after the closing block"},
        {"preamble alone", std::vector<uint8_t>(trailing.begin(), trailing.begin() + 12),
         "journal truncated at byte 12: it ends before its header block"},
        {"header cut short", headerCut,
         "journal truncated at byte " + std::to_string(headerCut.size()) +
             ": the block at byte 12 is cut short"},
        {"a stray byte at the end", strayByte,
         "journal corrupted at byte " + std::to_string(strayByte.size() - 1) +
             ": unknown block kind 0x00"},
    };
    for (const auto& c : cases) EXPECT_EQ(faultOf(c.bytes), c.line) << c.what;
}

// The sample's steps in two blocks, as a writer that flushed twice leaves them: the
// journal and where each block starts.
struct TwoBlocks {
    std::vector<uint8_t> bytes;
    size_t first = 0;    // the first steps block
    size_t second = 0;   // the second steps block
    size_t closing = 0;  // the closing block
    size_t firstSteps = 0;
};

TwoBlocks twoBlocks() {
    const std::vector<JournalEntry> entries = sampleTicks();
    TwoBlocks journal;
    journal.firstSteps = 3;
    JournalEncoder encoder;
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    for (size_t n = 0; n < entries.size(); ++n) {
        encoder.encode(entries[n], n < journal.firstSteps ? first : second);
    }
    appendJournalPreamble(sampleHeader(), journal.bytes);
    journal.first = journal.bytes.size();
    appendJournalBlock(kJournalBlockSteps, first, journal.bytes);
    journal.second = journal.bytes.size();
    appendJournalBlock(kJournalBlockSteps, second, journal.bytes);
    journal.closing = journal.bytes.size();
    appendJournalClosing(JournalEnd::closed, entries.size(), journal.bytes);
    return journal;
}

// What a file's reader reads when it follows the framing over `source`, each read as far
// as the framing asks or to the source's end.
Result<std::vector<uint8_t>> readByFraming(const std::vector<uint8_t>& source,
                                           std::vector<uint64_t>& asked) {
    JournalFraming framing;
    std::vector<uint8_t> bytes;
    for (;;) {
        const Result<uint64_t> want = framing.next(bytes);
        if (!want) return *want.fault;
        if (want.value <= bytes.size()) return bytes;
        asked.push_back(want.value);
        const size_t end = static_cast<size_t>(std::min<uint64_t>(want.value, source.size()));
        bytes.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(end));
        if (bytes.size() < want.value) return bytes;
    }
}

// The framing asks for the magic, the preamble, then each block's frame and its rest, and
// stops at the first frame that is no journal's, so garbage is never read whole; an empty
// block, a cut and a foreign file stop where they should, and a length past 4 GiB is a fault.
TEST(JournalTest, AFileIsReadOneBlockAtATimeUpToTheFirstForeignBytes) {
    const TwoBlocks journal = twoBlocks();
    std::vector<uint64_t> asked;
    Result<std::vector<uint8_t>> read = readByFraming(journal.bytes, asked);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value, journal.bytes);
    EXPECT_EQ(asked.front(), kJournalMagic.size());
    EXPECT_EQ(asked.back(), journal.bytes.size() + kJournalBlockOverhead) << "asked past the end";
    for (const uint64_t at : {journal.first, journal.second, journal.closing}) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), at + kJournalBlockOverhead), asked.end()) << at;
    }

    std::vector<uint8_t> trailed = journal.bytes;
    trailed.insert(trailed.end(), 100000, 'x');
    asked.clear();
    read = readByFraming(trailed, asked);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value.size(), journal.bytes.size() + kJournalBlockOverhead);

    std::vector<uint8_t> withEmpty(journal.bytes.begin(), journal.bytes.begin() + journal.second);
    appendJournalBlock(kJournalBlockSteps, {}, withEmpty);
    withEmpty.insert(withEmpty.end(), journal.bytes.begin() + journal.second, journal.bytes.end());
    asked.clear();
    read = readByFraming(withEmpty, asked);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value, withEmpty);

    const std::vector<uint8_t> cut(journal.bytes.begin(), journal.bytes.begin() + journal.second + 5);
    asked.clear();
    read = readByFraming(cut, asked);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value, cut);

    std::vector<uint8_t> foreign(1000, 'y');
    asked.clear();
    read = readByFraming(foreign, asked);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value.size(), kJournalMagic.size());

    std::vector<uint8_t> huge(journal.bytes.begin(), journal.bytes.begin() + journal.second);
    huge.push_back(kJournalBlockSteps);
    for (int n = 0; n < 4; ++n) huge.push_back(0xff);
    huge.insert(huge.end(), 4, 0);
    asked.clear();
    read = readByFraming(huge, asked);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.fault->reason, "larger than the 4 GiB this program reads");
}

// A server killed mid-write leaves its journal cut anywhere in its last block: each cut
// reads without a fault up to the last whole block before it, and says it is unfinished.
TEST(JournalTest, AJournalCutInItsLastBlockReadsUpToItsLastWholeBlock) {
    const TwoBlocks journal = twoBlocks();
    const std::vector<JournalEntry> written = sampleTicks();
    for (size_t size = journal.second; size < journal.bytes.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        const std::vector<uint8_t> cut(journal.bytes.begin(),
                                       journal.bytes.begin() + static_cast<long>(size));
        ReadResult result;
        readAll(cut, result);
        EXPECT_EQ(result.reader.error, "");
        EXPECT_TRUE(result.reader.unfinished);
        EXPECT_FALSE(result.reader.ended);
        const bool inClosing = size >= journal.closing;
        EXPECT_EQ(result.reader.wholeBytes, inClosing ? journal.closing : journal.second);
        ASSERT_EQ(result.ticks.size(), inClosing ? written.size() : journal.firstSteps);
        for (size_t n = 0; n < result.ticks.size(); ++n) {
            expectSameTick(result.ticks[n], written[n], n);
        }
    }
}

// A cut before the header is whole leaves nothing to replay.
TEST(JournalTest, ACutInTheHeaderIsReportedAsTruncation) {
    const std::vector<uint8_t> whole = sampleJournal();
    std::vector<uint8_t> preamble;
    appendJournalPreamble(sampleHeader(), preamble);
    for (size_t size = 8; size < preamble.size(); ++size) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        const std::string line = faultOf(cut);
        EXPECT_EQ(line.rfind("journal truncated at byte ", 0), 0u) << size << ": " << line;
    }
}

// A changed byte is a fault, or (in a steps or closing block's length, which then may
// reach past the end, as a cut would leave it) ends the journal unfinished there; it
// never reads as the whole closed journal.
TEST(JournalTest, EveryChangedByteIsCaught) {
    const TwoBlocks journal = twoBlocks();
    const auto inALength = [&journal](size_t at) {
        for (size_t block : {journal.first, journal.second, journal.closing}) {
            if (at > block && at < block + 5) return true;
        }
        return false;
    };
    for (size_t at = 0; at < journal.bytes.size(); ++at) {
        for (uint8_t flip : {0x01, 0x80}) {
            std::vector<uint8_t> changed = journal.bytes;
            changed[at] ^= flip;
            ReadResult result;
            readAll(changed, result);
            if (inALength(at) && result.reader.error.empty()) {
                EXPECT_TRUE(result.reader.unfinished) << "byte " << at << " ^ " << int{flip};
                EXPECT_LE(result.reader.wholeBytes, at) << "byte " << at << " ^ " << int{flip};
            } else {
                EXPECT_NE(faultOf(changed), "") << "byte " << at << " ^ " << int{flip};
            }
        }
    }
}

// Records whose blocks are sound but whose contents are not: only a faulty writer or a
// forger makes them, and the reader must still stop with a line.
TEST(JournalTest, SoundBlocksWithUnsoundRecordsAreCorrupt) {
    const auto withTicks = [](std::vector<uint8_t> records, uint64_t count) {
        std::vector<uint8_t> bytes;
        appendJournalPreamble(sampleHeader(), bytes);
        appendJournalBlock(kJournalBlockSteps, records, bytes);
        appendJournalClosing(JournalEnd::closed, count, bytes);
        return bytes;
    };
    std::vector<uint8_t> secondHeader;
    appendJournalPreamble(sampleHeader(), secondHeader);
    appendJournalBlock(kJournalBlockHeader, {}, secondHeader);

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* detail;
    } cases[] = {
        {"unknown sender", withTicks({'t', 0, 1, 5, 1, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1),
         "sender 5 is not among the 0 recent ones"},
        {"oversized datagram", withTicks({'t', 0, 1, 0, 1, 2, 3, 4, 5, 6, 0x81, 0x04}, 1),
         "a datagram of 513 bytes"},
        {"more datagrams than bytes", withTicks({'t', 0, 100, 1, 0}, 1), "record does not parse"},
        {"record cut at block end", withTicks({'t', 0, 0, 0, 1, 2, 3}, 1), "record does not parse"},
        {"endless varint",
         withTicks({'t', 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 1),
         "record does not parse"},
        {"kick without its player", withTicks({'k'}, 1), "record does not parse"},
        {"kick without its clock", withTicks({'k', '1'}, 1), "record does not parse"},
        {"announcement past its block",
         withTicks({'a', 40, 'h', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1), "record does not parse"},
        {"unknown step", withTicks({'q', 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1), "unknown step kind 0x71"},
        {"unknown answering sender", withTicks({'t', 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1),
         "sender 3 is not among the 0 recent ones"},
        {"more answering than bytes", withTicks({'t', 0, 0, 40, 0, 0, 0}, 1),
         "record does not parse"},
        {"closing miscounts", withTicks({'t', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2),
         "the closing block counts 2 steps, the journal holds 1"},
        {"second header", secondHeader, "a second header block"},
    };
    for (const auto& c : cases) {
        const std::string line = faultOf(c.bytes);
        EXPECT_EQ(line.rfind("journal corrupted at byte ", 0), 0u) << c.what << ": " << line;
        EXPECT_NE(line.find(c.detail), std::string::npos) << c.what << ": " << line;
    }
}

// A journal from before headers carried the match state still reads, with none.
TEST(JournalTest, AVersionOneJournalStillReads) {
    const Result<std::vector<uint8_t>> read =
        readJournalFile(std::string(CUBEARENA_SOURCE_DIR) + "/fuzz/corpus/journal/closed-match");
    ASSERT_TRUE(succeeded(read));
    const std::vector<uint8_t>& bytes = read.value;
    ReadResult result;
    readAll(bytes, result);
    EXPECT_EQ(result.reader.error, "");
    EXPECT_TRUE(result.reader.ended);
    EXPECT_EQ(result.reader.version, 1u);
    EXPECT_EQ(result.reader.header.matchState, "");
    EXPECT_FALSE(result.ticks.empty());

    JournalHeader withState = sampleHeader();
    withState.matchState = std::string("\x05\x00\x01", 3);
    ReadResult written;
    readAll(encodeJournal(withState, sampleTicks()), written);
    EXPECT_EQ(written.reader.version, kJournalFormatVersion);
    EXPECT_EQ(written.reader.header, withState);
}

TEST(JournalTest, AnOverflowedJournalSaysSo) {
    std::vector<uint8_t> bytes;
    appendJournalPreamble(sampleHeader(), bytes);
    appendJournalClosing(JournalEnd::overflowed, 0, bytes);
    ReadResult result;
    readAll(bytes, result);
    EXPECT_EQ(result.reader.error, "");
    EXPECT_TRUE(result.reader.ended);
    EXPECT_EQ(result.reader.end, JournalEnd::overflowed);
}

}  // namespace
