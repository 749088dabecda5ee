// The table of kinds against what reads and writes the wire: the codec's encoders and
// decoders, the receive path's verdict, and the protocol's documentation.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/InboundFilter.h"
#include "game/Wire.h"
#include "game/WireKinds.h"
#include "support/KindSamples.h"

namespace {

const OwnEndpoint kOwn{27960, {0x7F000001}};
const Client kRemote = clientAt(0x0A000007, 51000);

Bytes resized(Bytes bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// Whether the client row of this first byte, if there is one, is answered.
bool answeredByte(int first) {
    for (const wire::Kind& kind : wire::kKinds) {
        if (kind.direction == wire::Direction::toServer &&
            static_cast<unsigned char>(kind.byte) == first) {
            return kind.answered;
        }
    }
    return false;
}

InboundVerdict verdictOn(const Bytes& bytes) {
    return inboundVerdict(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<int>(bytes.size()), kRemote, kOwn);
}

TEST(WireTable, EncodersWriteEachRowsByteAndSize) {
    for (const wire::Kind& kind : wire::kKinds) {
        const Bytes sample = sampleOf(kind);
        ASSERT_FALSE(sample.empty()) << rowName(kind);
        EXPECT_EQ(static_cast<char>(sample[0]), kind.byte) << rowName(kind);
        EXPECT_EQ(sample.size(), static_cast<size_t>(kind.size)) << rowName(kind);
    }
    // A join request's size grows with its name, one byte a character.
    const wire::Kind& join = wire::kindOf(wire::Event::join);
    EXPECT_TRUE(join.growsWithName);
    EXPECT_EQ(joinRequest("ann").size(), static_cast<size_t>(join.size) + 3);
}

// What the server makes of each client kind, and what the receive path answers.
TEST(WireTable, TheServerReadsEachClientRowAsItsEventAndAnswersAsTheRowSays) {
    for (const wire::Kind& kind : wire::kKinds) {
        const Bytes sample = sampleOf(kind);
        if (kind.direction == wire::Direction::toServer) {
            EXPECT_EQ(wire::decode(queuedDatagram(kRemote, sample)).event, kind.event)
                << rowName(kind);
        }
        // A server's own kinds reach a server only from another server or an echo: the
        // receipt is told by its bytes, the rest are read as the client kind of their byte.
        const InboundVerdict expected = kind.reply == wire::Reply::Receipt ? InboundVerdict::ourReceipt
                                        : answeredByte(static_cast<unsigned char>(kind.byte))
                                            ? InboundVerdict::answer
                                            : InboundVerdict::queueOnly;
        EXPECT_EQ(verdictOn(sample), expected) << rowName(kind);
    }
    // Every first byte: answered exactly when a client row says so.
    for (int b = 0; b < 256; ++b) {
        const Bytes datagram = {static_cast<uint8_t>(b), '1'};
        EXPECT_EQ(verdictOn(datagram),
                  answeredByte(b) ? InboundVerdict::answer : InboundVerdict::queueOnly)
            << "first byte " << b;
    }
}

// A client tells the server's datagrams apart by byte and exact size.
TEST(WireTable, AClientReadsEachServerRowAtItsSizeAndNoOther) {
    for (const wire::Kind& kind : wire::kKinds) {
        if (kind.direction != wire::Direction::fromServer) continue;
        const Bytes sample = sampleOf(kind);
        EXPECT_EQ(fromServer(sample).kind, kind.reply) << rowName(kind);
        EXPECT_EQ(fromServer(resized(sample, sample.size() + 1)).kind, wire::Reply::Unknown)
            << rowName(kind);
        if (sample.size() > 1) {
            EXPECT_EQ(fromServer(resized(sample, sample.size() - 1)).kind, wire::Reply::Unknown)
                << rowName(kind);
        }
    }
}

// --- The protocol's documentation ---

std::string protocolDoc() {
    std::ifstream in(std::string(CUBEARENA_SOURCE_DIR) + "/docs/protocol.md");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string trimmed(const std::string& s) {
    const size_t start = s.find_first_not_of(' ');
    const size_t end = s.find_last_not_of(' ');
    return start == std::string::npos ? "" : s.substr(start, end - start + 1);
}

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::stringstream parts(row);
    std::string cell;
    std::getline(parts, cell, '|');  // before the first bar
    while (std::getline(parts, cell, '|')) out.push_back(trimmed(cell));
    return out;
}

struct DocRow {
    std::string name;
    std::string byte;  // the cell: `'j'`
    std::string size;  // the cell: 4, or 2 + name length
};

// The rows of the first table after `heading` whose header starts "| Kind | Byte 0 | Size |".
std::vector<DocRow> kindTable(const std::string& doc, const std::string& heading) {
    std::vector<DocRow> rows;
    const size_t at = doc.find("\n" + heading + "\n");
    if (at == std::string::npos) return rows;
    std::stringstream lines(doc.substr(at + heading.size() + 2));
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (!inTable) {
            if (line.rfind("| Kind | Byte 0 | Size |", 0) == 0) inTable = true;
            if (line.rfind("## ", 0) == 0) break;
            continue;
        }
        if (line.rfind("|", 0) != 0) break;
        if (line.rfind("|---", 0) == 0) continue;
        const std::vector<std::string> c = cells(line);
        if (c.size() >= 3) rows.push_back({c[0], c[1], c[2]});
    }
    return rows;
}

// The documentation's text with its lines joined, so a sentence reads whole.
std::string joinedLines(const std::string& doc) {
    std::string text;
    for (size_t i = 0; i < doc.size(); ++i) {
        if (doc[i] != '\n') {
            text += doc[i];
            continue;
        }
        text += ' ';
        while (i + 1 < doc.size() && doc[i + 1] == ' ') ++i;
    }
    return text;
}

// Each byte quoted as `'c'` in `text`, in order, with where its quote ends.
std::vector<std::pair<char, size_t>> quotedBytesAt(const std::string& text) {
    std::vector<std::pair<char, size_t>> found;
    for (size_t at = text.find("`'"); at != std::string::npos; at = text.find("`'", at + 1)) {
        if (at + 5 <= text.size() && text.compare(at + 3, 2, "'`") == 0) {
            found.push_back({text[at + 2], at + 5});
        }
    }
    return found;
}

std::string quotedBytes(const std::string& text) {
    std::string bytes;
    for (const auto& [c, end] : quotedBytesAt(text)) bytes += c;
    return bytes;
}

std::string bytesOfRows(wire::Direction direction, bool answeredOnly) {
    std::string bytes;
    for (const wire::Kind& kind : wire::kKinds) {
        if (kind.direction == direction && (!answeredOnly || kind.answered)) bytes += kind.byte;
    }
    return bytes;
}

// Between `from` and `to` in `text`, or nothing.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    if (start == std::string::npos) return "";
    const size_t end = text.find(to, start + from.size());
    if (end == std::string::npos) return "";
    return text.substr(start + from.size(), end - start - from.size());
}

TEST(WireTable, TheProtocolDocsKindTablesAreTheTable) {
    const std::string doc = protocolDoc();
    ASSERT_FALSE(doc.empty()) << "docs/protocol.md not found";
    const std::pair<const char*, wire::Direction> sections[] = {
        {"## Client to server", wire::Direction::toServer},
        {"## Server to client", wire::Direction::fromServer},
    };
    for (const auto& [heading, direction] : sections) {
        std::vector<DocRow> expected;
        for (const wire::Kind& kind : wire::kKinds) {
            if (kind.direction != direction) continue;
            const std::string size = std::to_string(kind.size);
            expected.push_back({std::string(kind.name), std::string("`'") + kind.byte + "'`",
                                kind.growsWithName ? size + " + name length" : size});
        }
        const std::vector<DocRow> documented = kindTable(doc, heading);
        ASSERT_EQ(documented.size(), expected.size()) << heading;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(documented[i].name, expected[i].name) << heading << ", row " << i + 1;
            EXPECT_EQ(documented[i].byte, expected[i].byte) << heading << ", " << expected[i].name;
            EXPECT_EQ(documented[i].size, expected[i].size) << heading << ", " << expected[i].name;
        }
    }
}

TEST(WireTable, TheProtocolDocsProseNamesTheTablesBytesAndAnsweredKinds) {
    const std::string text = joinedLines(protocolDoc());
    ASSERT_FALSE(text.empty()) << "docs/protocol.md not found";

    // "Kind bytes: `'j'` 0x6A, ... (client to server); `'j'` 0x6A, ... (server to client)."
    const std::string bullet = between(text, "**Kind bytes**:", "(server to client)");
    const size_t split = bullet.find("(client to server)");
    ASSERT_NE(split, std::string::npos) << bullet;
    const std::pair<std::string, wire::Direction> parts[] = {
        {bullet.substr(0, split), wire::Direction::toServer},
        {bullet.substr(split), wire::Direction::fromServer},
    };
    for (const auto& [part, direction] : parts) {
        std::string bytes;
        for (const auto& [c, end] : quotedBytesAt(part)) {
            // Each byte is followed by its value: `'j'` 0x6A.
            ASSERT_EQ(part.compare(end, 3, " 0x"), 0) << "no value after '" << c << "'";
            EXPECT_EQ(std::stoi(part.substr(end + 3, 2), nullptr, 16),
                      static_cast<unsigned char>(c))
                << "the byte value given for '" << c << "'";
            bytes += c;
        }
        EXPECT_EQ(bytes, bytesOfRows(direction, false)) << part;
    }

    // Which kinds get a receipt, in the receipts section and the table of what is ignored.
    const std::string answered = bytesOfRows(wire::Direction::toServer, true);
    EXPECT_EQ(quotedBytes(between(text, "only datagrams of the client kinds (", ")")), answered);
    std::string ignoredBut = between(text, "any first byte but `", "`");
    ignoredBut.erase(std::remove(ignoredBut.begin(), ignoredBut.end(), ' '), ignoredBut.end());
    EXPECT_EQ(ignoredBut, answered);
}

}  // namespace
