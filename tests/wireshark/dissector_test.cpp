// The Wireshark dissector of tools/wireshark, run in the real tshark on a session with the
// real server on 127.0.0.1: the test plays the clients, writes every datagram it sent and
// received to a capture file, and checks what tshark makes of each one.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/Datagrams.h"
#include "support/KindSamples.h"
#include "support/Levels.h"
#include "support/Pcap.h"
#include "support/ServerProcess.h"
#include "support/Subprocess.h"
#include "support/UdpPeer.h"

namespace {

const std::string kDissector = std::string(CUBEARENA_SOURCE_DIR) + "/tools/wireshark/cubearena.lua";

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A folder of the test's own: the capture, tshark's output, and an empty home so that no
// personal preference or plugin of whoever runs the test changes the decoding.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        char pattern[] = "/tmp/cubearena-tshark-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// What the test knows a frame must decode to.
struct Expected {
    std::string info;                                         // the whole Info column, when given
    std::vector<std::pair<std::string, std::string>> fields;  // tshark's text of each field
    std::string expert;  // a part of its expert messages; none at all when empty
    std::string tag;     // a part of the problems the Info column ends with, when given
};

struct Frame {
    PcapDatagram datagram;
    bool fromServer;
    bool synthetic;  // written by the test, never sent
    Expected expected;
};

std::string quotedChar(char c) { return std::string("'") + c + "'"; }

// What a datagram of the server's must decode to, by the codec's reading of it.
Expected expectedFromServer(const Bytes& d) {
    const wire::FromServer in = fromServer(d);
    switch (in.kind) {
        case wire::Reply::Receipt:
            return {"Receipt", {{"cubearena.receipt.address_length", "16"}}, "", ""};
        case wire::Reply::IdAssignment:
            return {std::string("Id assignment: player ") + in.id,
                    {{"cubearena.player", quotedChar(in.id)}},
                    "",
                    ""};
        case wire::Reply::GameFull:
            return {"Game full", {}, "", ""};
        case wire::Reply::Talk: {
            const char speaker = in.talk.speaker;
            const std::string text = in.talk.text;
            const std::string info = speaker == kServerSpeaker
                                         ? "Announcement: " + text
                                         : std::string("Chat ") + speaker + ": " + text;
            return {info,
                    {{"cubearena.speaker", quotedChar(speaker)}, {"cubearena.text", text}},
                    "",
                    ""};
        }
        case wire::Reply::Update:  // checked slot by slot
        case wire::Reply::Unknown:
            break;
    }
    return {};
}

// One run of the clients against the server, recorded frame by frame.
struct Session {
    uint16_t serverPort;
    sockaddr_in serverAddress;
    std::vector<std::unique_ptr<UdpPeer>> peers;
    std::vector<Frame> frames;

    explicit Session(uint16_t port) : serverPort(port), serverAddress(loopbackAddress(port)) {}

    // The dissector finds the server by its port, and UDP offers a datagram to the lower of
    // its two ports first: a client on an ephemeral port below the server's could be
    // claimed by another protocol's dissector. So every client sits above the server.
    UdpPeer& peer() {
        for (uint32_t port = serverPort + 1u + static_cast<uint32_t>(peers.size()); port <= 65535;
             ++port) {
            auto candidate =
                std::make_unique<UdpPeer>(INADDR_LOOPBACK, static_cast<uint16_t>(port));
            if (candidate->port == port) {
                peers.push_back(std::move(candidate));
                return *peers.back();
            }
        }
        ADD_FAILURE() << "no free port above " << serverPort;
        peers.push_back(std::make_unique<UdpPeer>());
        return *peers.back();
    }

    void send(const UdpPeer& from, const Bytes& bytes, Expected expected) {
        ASSERT_TRUE(from.sendTo(serverPort, bytes));
        frames.push_back({pcapDatagram(from.address(), serverAddress, bytes), false, false,
                          std::move(expected)});
    }

    void keep(const UdpPeer& at, const Bytes& bytes, const sockaddr_in& sender) {
        frames.push_back(
            {pcapDatagram(sender, at.address(), bytes), true, false, expectedFromServer(bytes)});
    }

    // Everything already waiting at every client.
    void collect() {
        for (const auto& p : peers) {
            sockaddr_in sender{};
            while (auto d = p->receive(0, &sender)) keep(*p, *d, sender);
        }
    }

    // Reads what reaches `at` until a datagram of that kind has come.
    void awaitAt(const UdpPeer& at, wire::Reply kind) {
        sockaddr_in sender{};
        while (auto d = at.receive(5000, &sender)) {
            keep(at, *d, sender);
            if (fromServer(*d).kind == kind) {
                collect();
                return;
            }
        }
        ADD_FAILURE() << "no " << wire::kindOf(kind).name << " arrived";
    }

    // Everything still on its way, once nothing more comes for a while.
    void drain() {
        for (const auto& p : peers) {
            sockaddr_in sender{};
            while (auto d = p->receive(100, &sender)) keep(*p, *d, sender);
        }
    }

    // A datagram only the capture holds, between the given ends.
    void synthesize(const sockaddr_in& from, const sockaddr_in& to, bool fromServer,
                    const Bytes& bytes, Expected expected) {
        frames.push_back({pcapDatagram(from, to, bytes), fromServer, true, std::move(expected)});
    }
    void synthesize(const UdpPeer& to, const Bytes& bytes, Expected expected) {
        synthesize(serverAddress, to.address(), true, bytes, std::move(expected));
    }

    std::vector<PcapDatagram> datagrams() const {
        std::vector<PcapDatagram> all;
        for (const Frame& f : frames) all.push_back(f.datagram);
        return all;
    }
};

// tshark's text of each field in one frame, every occurrence.
using Decoded = std::map<std::string, std::vector<std::string>>;

const std::vector<std::string> kFields = {
    "frame.number", "cubearena.from_server", "cubearena.kind", "cubearena.record", "_ws.col.Info",
    "_ws.expert.message", "cubearena.name", "cubearena.player", "cubearena.key",
    "cubearena.pressed", "cubearena.dx", "cubearena.dy", "cubearena.speaker", "cubearena.text",
    "cubearena.receipt.address_length", "cubearena.players", "cubearena.slot.id",
    "cubearena.slot.name", "cubearena.slot.position.x", "cubearena.slot.position.y",
    "cubearena.slot.position.z", "cubearena.slot.rotation.x", "cubearena.slot.rotation.y",
    "cubearena.slot.rotation.z", "cubearena.slot.rotation.w", "cubearena.slot.direction.x",
    "cubearena.slot.direction.y", "cubearena.slot.direction.z", "cubearena.slot.points",
    "cubearena.slot.shooting",
};
constexpr char kAggregator = '|';

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

struct Tshark {
    std::string program;
    ScratchDir scratch;
    std::string errors;  // tshark's standard error of the last run

    // The frames of the capture as tshark decodes them with the dissector and `options`.
    std::vector<Decoded> decode(const std::string& capture,
                                const std::vector<std::string>& options) {
        const std::string out = (scratch.path / "fields.txt").string();
        const std::string err = (scratch.path / "errors.txt").string();
        // tshark writes its output to files, and runs with an empty home of its own.
        std::vector<std::string> argv = {
            "/bin/sh", "-c",
            "out=$1 err=$2; export HOME=$3 XDG_CONFIG_HOME=$3/.config; shift 3; "
            "exec \"$@\" >\"$out\" 2>\"$err\"",
            "sh", out, err, scratch.path.string(),
            program, "-n", "-r", capture, "-X", "lua_script:" + kDissector, "-T", "fields",
            "-E", "separator=/t", "-E", std::string("aggregator=") + kAggregator,
            "-E", "occurrence=a"};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const std::string& field : kFields) {
            argv.push_back("-e");
            argv.push_back(field);
        }
        Subprocess run;
        EXPECT_TRUE(run.spawn(argv));
        const int status = run.waitStatus(60000);
        std::ifstream errorText(err);
        errors.assign(std::istreambuf_iterator<char>(errorText), {});
        EXPECT_EQ(status, 0) << "tshark failed or did not finish: " << errors;
        // A script that does not load, or fails on a frame, says so here.
        EXPECT_EQ(errors.find("Lua"), std::string::npos) << errors;

        std::vector<Decoded> frames;
        std::ifstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            const std::vector<std::string> columns = split(line, '\t');
            Decoded frame;
            for (size_t i = 0; i < kFields.size() && i < columns.size(); ++i) {
                // The Info column is one text; its commas and bars are its own.
                if (kFields[i] == "_ws.col.Info") {
                    frame[kFields[i]] = {columns[i]};
                } else if (!columns[i].empty()) {
                    frame[kFields[i]] = split(columns[i], kAggregator);
                }
            }
            frames.push_back(frame);
        }
        return frames;
    }
};

// The one value of a field, or how many there were instead.
std::string one(const Decoded& frame, const std::string& field) {
    const auto it = frame.find(field);
    const size_t count = it == frame.end() ? 0 : it->second.size();
    return count == 1 ? it->second[0] : "(" + std::to_string(count) + " values)";
}

std::string all(const Decoded& frame, const std::string& field) {
    const auto it = frame.find(field);
    std::string joined;
    if (it == frame.end()) return joined;
    for (const std::string& v : it->second) joined += (joined.empty() ? "" : "|") + v;
    return joined;
}

// tshark shows a float with six significant digits.
void expectFloat(const Decoded& frame, const std::string& field, size_t index, float expected,
                 const std::string& where) {
    const auto it = frame.find(field);
    ASSERT_TRUE(it != frame.end() && index < it->second.size()) << where << " " << field;
    const double shown = std::stod(it->second[index]);
    EXPECT_NEAR(shown, expected, 1e-5 * std::fabs(expected) + 1e-30) << where << " " << field;
}

// Every occupied slot of a world state as tshark shows it, against the bytes themselves.
void expectSlots(const Decoded& frame, const Bytes& bytes, const std::string& where) {
    const UpdateMessage update = asUpdate(bytes);
    std::vector<const PlayerUpdate*> occupied;
    std::string ids;
    for (const PlayerUpdate& slot : update.updates) {
        ids +=
            (ids.empty() ? "" : "|") + (slot.id == 0 ? std::string("'\\0'") : quotedChar(slot.id));
        if (slot.id != 0) occupied.push_back(&slot);
    }
    EXPECT_EQ(all(frame, "cubearena.slot.id"), ids) << where;
    EXPECT_EQ(one(frame, "cubearena.players"), std::to_string(occupied.size())) << where;
    std::string names, points, shooting;
    for (size_t i = 0; i < occupied.size(); ++i) {
        const PlayerUpdate& slot = *occupied[i];
        names += (i == 0 ? "" : "|") + std::string(slot.name);
        points += (i == 0 ? "" : "|") + std::to_string(slot.points);
        shooting += (i == 0 ? "" : "|") + std::to_string(static_cast<int>(slot.shooting));
        const std::pair<const char*, float> floats[] = {
            {"position.x", slot.position.x},   {"position.y", slot.position.y},
            {"position.z", slot.position.z},   {"rotation.x", slot.rotation.x},
            {"rotation.y", slot.rotation.y},   {"rotation.z", slot.rotation.z},
            {"rotation.w", slot.rotation.w},   {"direction.x", slot.direction.x},
            {"direction.y", slot.direction.y}, {"direction.z", slot.direction.z},
        };
        for (const auto& [name, value] : floats) {
            expectFloat(frame, std::string("cubearena.slot.") + name, i, value, where);
        }
    }
    EXPECT_EQ(all(frame, "cubearena.slot.name"), names) << where;
    EXPECT_EQ(all(frame, "cubearena.slot.points"), points) << where;
    EXPECT_EQ(all(frame, "cubearena.slot.shooting"), shooting) << where;
}

Bytes withByte(Bytes bytes, size_t offset, uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

Bytes resized(Bytes bytes, size_t size, uint8_t fill = 0) {
    bytes.resize(size, fill);
    return bytes;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Plays a session that sends every client kind and meets every answer of the server,
// then the malformed datagrams a dissector must flag.
void playSession(Session& s) {
    UdpPeer& alice = s.peer();
    UdpPeer& bart = s.peer();
    UdpPeer& carol = s.peer();
    UdpPeer& dave = s.peer();
    UdpPeer& eve = s.peer();

    s.send(alice, joinRequest("alice"),
           {"Join request \"alice\"", {{"cubearena.name", "alice"}}, "", ""});
    s.awaitAt(alice, wire::Reply::IdAssignment);
    s.send(bart, joinRequest("bartholomew-the-bold"),
           {"Join request \"bartholomew-the-bold\"",
            {{"cubearena.name", "bartholomew-the-bold"}},
            "the server keeps the first 11: bartholomew",
            ""});
    s.awaitAt(bart, wire::Reply::IdAssignment);
    s.send(carol, joinRequest("carol"), {"Join request \"carol\"", {}, "", ""});
    s.awaitAt(carol, wire::Reply::IdAssignment);
    s.send(dave, joinRequest("dave"), {"Join request \"dave\"", {}, "", ""});
    s.awaitAt(dave, wire::Reply::IdAssignment);
    s.send(eve, joinRequest("eve"), {"Join request \"eve\"", {}, "", ""});
    s.awaitAt(eve, wire::Reply::GameFull);

    s.send(alice, keyEvent('1', 3, true),
           {"Key 1: forward pressed",
            {{"cubearena.player", "'1'"}, {"cubearena.key", "3"}, {"cubearena.pressed", "1"}},
            "",
            ""});
    s.send(alice, mouseEvent('1', -120, 35),
           {"Mouse 1: dx -120, dy 35",
            {{"cubearena.player", "'1'"}, {"cubearena.dx", "-120"}, {"cubearena.dy", "35"}},
            "",
            ""});
    s.send(alice, talk('1', "hello there"),
           {"Talk 1: hello there",
            {{"cubearena.speaker", "'1'"}, {"cubearena.text", "hello there"}},
            "",
            ""});
    s.awaitAt(alice, wire::Reply::Talk);
    s.send(alice, keepAlive('1'), {"Keep-alive 1", {{"cubearena.player", "'1'"}}, "", ""});

    // Malformed, all from the fifth client, whom the server ignores but for a refused join.
    struct Malformed {
        Bytes bytes;
        Expected expected;
    };
    const Malformed malformed[] = {
        {{'k', '1'}, {"Key 1: strafe minus released [short]", {}, "Short: 2 of 4 bytes", ""}},
        {resized(mouseEvent('1', 7, 8), 11),
         {"Mouse 1: dx 7, dy 8 [short]", {}, "Short: 11 of 12 bytes", ""}},
        {text("Query"), {"Unknown kind 'Q', 5 bytes [unknown kind]", {}, "Unknown kind 0x51", ""}},
        {text("jnameless"),
         {"Join request \"nameless\" [no NUL]",
          {{"cubearena.name", "nameless"}},
          "Name without its NUL",
          ""}},
        {withByte(mouseEvent('1', 7, 8), 2, 0xab),
         {"Mouse 1: dx 7, dy 8 [nonzero padding]", {}, "Nonzero padding", ""}},
        {resized(text("t1"), kTalkSize, 'a'),
         {"Talk 1: " + std::string(30, 'a') + " [no NUL]",
          {},
          "Text without its NUL in 30 bytes",
          ""}},
        {withByte(talk('1', "hi"), 20, 'x'),
         {"Talk 1: hi [nonzero padding]", {}, "Nonzero padding", ""}},
        {keyEvent('1', 9, true),
         {"Key 1: code 9 pressed", {{"cubearena.key", "9"}}, "Key code 9 changes no key", ""}},
        {resized(keepAlive('1'), 600),
         {"Keep-alive 1", {}, "600 bytes; the server reads only the first 512", ""}},
    };
    for (const Malformed& m : malformed) s.send(eve, m.bytes, m.expected);
    s.awaitAt(eve, wire::Reply::GameFull);  // the join without a NUL, refused like any fifth

    s.send(bart, leaveRequest('2'), {"Leave request 2", {{"cubearena.player", "'2'"}}, "", ""});
    s.awaitAt(alice, wire::Reply::Talk);
    // Once everyone has left, the world state stops and the session is over.
    const std::pair<UdpPeer*, char> stayers[] = {{&alice, '1'}, {&carol, '3'}, {&dave, '4'}};
    for (const auto& [peer, id] : stayers) {
        s.send(*peer, leaveRequest(id), {std::string("Leave request ") + id, {}, "", ""});
    }
    s.drain();
}

// Records the server never sends, spoilt in each way a dissector must catch, and the
// datagrams whose direction the ports alone do not tell.
void synthesizeUnusualDatagrams(Session& s) {
    Bytes update;
    for (const Frame& f : s.frames) {
        if (f.fromServer && f.datagram.payload.size() == kUpdateSize) update = f.datagram.payload;
    }
    ASSERT_EQ(update.size(), kUpdateSize) << "no world state arrived";
    const UdpPeer& alice = *s.peers.front();
    constexpr size_t kSlot0Name = 4 + 40;
    Bytes unterminated = update;
    for (size_t i = 0; i < 12; ++i) unterminated[kSlot0Name + i] = 'n';
    s.synthesize(alice, withByte(update, 2, 1),
                 {"", {}, "Nonzero padding: bytes 1-3", "nonzero padding"});
    s.synthesize(alice, withByte(update, 4 + 59, 1),
                 {"", {}, "bytes 58-59 of a slot", "nonzero padding"});
    s.synthesize(alice, unterminated, {"", {}, "Name without its NUL in 12 bytes", "no NUL"});
    s.synthesize(alice, resized(update, 100), {"", {}, "Short: 100 of 244 bytes", "short"});
    s.synthesize(alice, resized(bytesOf(wire::announcement("hi")), 33), {"", {}, "Long: 33 bytes", "long"});
    s.synthesize(alice, withByte(receiptBytes(), 100, 1),
                 {"Receipt [nonzero padding]", {}, "the data bytes after the kind", ""});
    s.synthesize(alice, withByte(receiptBytes(), 520, 1),
                 {"Receipt [nonzero padding]", {}, "the address must be zero", ""});
    // A sender's receipts as one segmented send, captured before the segments were split:
    // as many receipts, nothing malformed; a datagram of one receipt and a bit is long.
    Bytes twoReceipts = receiptBytes();
    twoReceipts.insert(twoReceipts.end(), twoReceipts.begin(), twoReceipts.end());
    Bytes threeReceipts = twoReceipts;
    threeReceipts.insert(threeReceipts.end(), twoReceipts.begin(), twoReceipts.begin() + kReceiptSize);
    s.synthesize(alice, twoReceipts,
                 {"2 receipts, one segmented send", {{"cubearena.receipt.address_length", "16|16"}},
                  "", ""});
    s.synthesize(alice, threeReceipts,
                 {"3 receipts, one segmented send",
                  {{"cubearena.receipt.address_length", "16|16|16"}}, "", ""});
    s.synthesize(alice, withByte(twoReceipts, kReceiptSize + 100, 1),
                 {"2 receipts, one segmented send [nonzero padding]", {},
                  "the data bytes after the kind", ""});
    s.synthesize(alice, resized(receiptBytes(), kReceiptSize + 10), {"", {}, "Long: 542 bytes", "long"});
    s.synthesize(alice, text("Zz"),
                 {"Unknown kind 'Z', 2 bytes [unknown kind]", {}, "Unknown kind 0x5a", ""});

    // A receipt that reached a server, and datagrams between two servers on the same port,
    // told apart by their size.
    const sockaddr_in server = s.serverAddress;
    const sockaddr_in otherServer = clientAt(0x7f000002, s.serverPort).addr;
    s.synthesize(alice.address(), server, false, receiptBytes(),
                 {"Join request \"\" [receipt copy]", {}, "Byte for byte a receipt", ""});
    s.synthesize(otherServer, server, true, bytesOf(wire::gameFull()),
                 {"Game full", {}, "taken as from the server", ""});
    s.synthesize(otherServer, server, false, keepAlive('1'),
                 {"Keep-alive 1", {}, "taken as to the server", ""});
    // Port 1000: below 1024, and no other dissector's.
    const sockaddr_in privileged = loopbackAddress(1000);
    s.synthesize(privileged, server, false, keepAlive('1'),
                 {"Keep-alive 1 [privileged port]", {}, "from a port below 1024", ""});
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(Dissector, DecodesEverySessionDatagramAndFlagsTheMalformed) {
    Tshark tshark{programOnPath("tshark"), {}, ""};
    if (tshark.program.empty()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    ASSERT_FALSE(tshark.scratch.path.empty());

    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText())) << server.output;
    Session session(server.port);
    playSession(session);
    synthesizeUnusualDatagrams(session);
    const std::string capture = (tshark.scratch.path / "session.pcap").string();
    ASSERT_TRUE(writePcap(capture, session.datagrams()));

    const std::string port = std::to_string(server.port);
    const std::vector<Decoded> decoded = tshark.decode(capture, {"-o", "cubearena.port:" + port});
    ASSERT_EQ(decoded.size(), session.frames.size()) << tshark.errors;

    std::map<std::string, int> infos;  // what the Info column showed, by direction
    for (size_t i = 0; i < decoded.size(); ++i) {
        const Frame& f = session.frames[i];
        const Decoded& d = decoded[i];
        const std::string where =
            "frame " + std::to_string(i + 1) + " (" + one(d, "_ws.col.Info") + ")";
        const std::string info = one(d, "_ws.col.Info");
        EXPECT_EQ(one(d, "cubearena.from_server"), f.fromServer ? "1" : "0") << where;
        if (!f.datagram.payload.empty()) {
            // A kind for each receipt of a segmented send, else one.
            const Bytes& bytes = f.datagram.payload;
            const bool segmented = f.fromServer && bytes.size() > kReceiptSize &&
                                   bytes.size() % kReceiptSize == 0 && bytes[0] == 'j';
            std::string kinds;
            for (size_t at = 0; at < (segmented ? bytes.size() : 1); at += segmented ? kReceiptSize : 1) {
                kinds += (kinds.empty() ? "" : "|") + quotedChar(static_cast<char>(bytes[at]));
            }
            EXPECT_EQ(all(d, "cubearena.kind"), kinds) << where;
        }
        if (!f.expected.info.empty()) {
            EXPECT_EQ(info, f.expected.info) << where;
        }
        for (const auto& [field, value] : f.expected.fields) {
            EXPECT_EQ(all(d, field), value) << where << " " << field;
        }
        const std::string experts = all(d, "_ws.expert.message");
        if (f.expected.expert.empty()) {
            EXPECT_EQ(experts, "") << where;
            EXPECT_FALSE(endsWith(info, "]")) << where;
        } else {
            EXPECT_NE(experts.find(f.expected.expert), std::string::npos)
                << where << ": " << experts;
        }
        if (!f.expected.tag.empty()) {
            const size_t open = info.rfind(" [");
            ASSERT_NE(open, std::string::npos) << where;
            EXPECT_NE(info.find(f.expected.tag, open), std::string::npos) << where;
        }
        if (f.fromServer && !f.synthetic && f.datagram.payload.size() == kUpdateSize) {
            expectSlots(d, f.datagram.payload, where);
        }
        ++infos[(f.fromServer ? "from the server: " : "to the server: ") + info];
    }

    // Every kind in both directions, with the values this session gave them.
    const char* const kSeen[] = {
        "to the server: Join request \"alice\"",
        "to the server: Key 1: forward pressed",
        "to the server: Mouse 1: dx -120, dy 35",
        "to the server: Talk 1: hello there",
        "to the server: Keep-alive 1",
        "to the server: Leave request 2",
        "from the server: Receipt",
        "from the server: Id assignment: player 1",
        "from the server: Id assignment: player 4",
        "from the server: Game full",
        "from the server: Announcement: alice joined",
        "from the server: Chat 1: hello there",
        "from the server: Announcement: bartholomew joined",
        "from the server: Announcement: bartholomew disconnected",
    };
    for (const char* seen : kSeen) EXPECT_GT(infos[seen], 0) << seen;
    int worldStates = 0;
    for (const auto& [info, count] : infos) {
        if (info.rfind(
                "from the server: World state, 4 players: 1 alice 0 pts, 2 bartholomew 0 pts", 0) ==
            0) {
            worldStates += count;
        }
    }
    EXPECT_GT(worldStates, 0);

    // Decode As on a port the preference does not name decodes every frame the same way.
    const std::vector<Decoded> decodedAs =
        tshark.decode(capture, {"-d", "udp.port==" + port + ",cubearena"});
    ASSERT_EQ(decodedAs.size(), decoded.size()) << tshark.errors;
    for (size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(one(decodedAs[i], "_ws.col.Info"), one(decoded[i], "_ws.col.Info"))
            << "frame " << i + 1;
    }
}

// Each row of the wire's table as the dissector reads it: at its size the row's kind,
// record and direction with nothing flagged; a byte short of a fixed size, or a byte over
// a server record's, flagged with the row's size. A capture alone, no server.
TEST(Dissector, ReadsEveryRowOfTheWireTableAtItsSize) {
    Tshark tshark{programOnPath("tshark"), {}, ""};
    if (tshark.program.empty()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    ASSERT_FALSE(tshark.scratch.path.empty());
    constexpr uint16_t kServerPort = 12345;
    constexpr uint16_t kClientPort = 50000;  // above the server's, see Session::peer
    const sockaddr_in server = loopbackAddress(kServerPort);
    const sockaddr_in client = loopbackAddress(kClientPort);

    struct Probe {
        const wire::Kind* kind;
        Bytes bytes;
        std::string expert;  // a part of its expert messages; none at all when empty
    };
    std::vector<Probe> probes;
    for (const wire::Kind& kind : wire::kKinds) {
        const Bytes sample = sampleOf(kind);
        const std::string size = std::to_string(kind.size);
        probes.push_back({&kind, sample, ""});
        if (!kind.growsWithName && kind.size > 1) {
            probes.push_back({&kind, resized(sample, sample.size() - 1),
                              "Short: " + std::to_string(kind.size - 1) + " of " + size + " bytes"});
        }
        if (kind.direction == wire::Direction::fromServer) {
            probes.push_back({&kind, resized(sample, sample.size() + 1),
                              "Long: " + std::to_string(kind.size + 1) + " bytes"});
        }
    }
    std::vector<PcapDatagram> datagrams;
    for (const Probe& p : probes) {
        const bool fromServer = p.kind->direction == wire::Direction::fromServer;
        datagrams.push_back(fromServer ? pcapDatagram(server, client, p.bytes)
                                       : pcapDatagram(client, server, p.bytes));
    }
    const std::string capture = (tshark.scratch.path / "rows.pcap").string();
    ASSERT_TRUE(writePcap(capture, datagrams));

    const std::vector<Decoded> decoded =
        tshark.decode(capture, {"-o", "cubearena.port:" + std::to_string(kServerPort)});
    ASSERT_EQ(decoded.size(), probes.size()) << tshark.errors;
    for (size_t i = 0; i < probes.size(); ++i) {
        const Probe& p = probes[i];
        const Decoded& d = decoded[i];
        const std::string where = rowName(*p.kind) + ", " + std::to_string(p.bytes.size()) +
                                  " bytes (" + one(d, "_ws.col.Info") + ")";
        const bool fromServer = p.kind->direction == wire::Direction::fromServer;
        EXPECT_EQ(one(d, "cubearena.from_server"), fromServer ? "1" : "0") << where;
        EXPECT_EQ(one(d, "cubearena.kind"), quotedChar(p.kind->byte)) << where;
        EXPECT_EQ(lowerCase(one(d, "cubearena.record")), p.kind->name) << where;
        const std::string experts = all(d, "_ws.expert.message");
        if (p.expert.empty()) {
            EXPECT_EQ(experts, "") << where;
        } else {
            EXPECT_NE(experts.find(p.expert), std::string::npos) << where << ": " << experts;
        }
    }
}

// Installed in the personal plugins folder and given with -X lua_script: too, as the
// docs' commands have it: the protocol is registered once and decodes as before.
TEST(Dissector, InstalledAndGivenAgainRegistersOnce) {
    Tshark tshark{programOnPath("tshark"), {}, ""};
    if (tshark.program.empty()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    ASSERT_FALSE(tshark.scratch.path.empty());
    const std::filesystem::path plugins = tshark.scratch.path / ".local/lib/wireshark/plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(kDissector, plugins / "cubearena.lua");

    const sockaddr_in server = loopbackAddress(27960);
    const sockaddr_in client = loopbackAddress(40001);
    const std::string capture = (tshark.scratch.path / "twice.pcap").string();
    ASSERT_TRUE(writePcap(capture, {pcapDatagram(server, client, receiptBytes()),
                                    pcapDatagram(client, server, keepAlive('1'))}));

    const std::vector<Decoded> decoded = tshark.decode(capture, {"-o", "cubearena.port:27960"});
    EXPECT_EQ(tshark.errors.find("two protocols"), std::string::npos) << tshark.errors;
    ASSERT_EQ(decoded.size(), 2u) << tshark.errors;
    EXPECT_EQ(one(decoded[0], "_ws.col.Info"), "Receipt");
    EXPECT_EQ(one(decoded[1], "_ws.col.Info"), "Keep-alive 1");
    EXPECT_EQ(one(decoded[1], "cubearena.from_server"), "0");
}
