#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bot/BotWire.h"
#include "support/Datagrams.h"
#include "support/KindSamples.h"
#include "support/WireBytes.h"

namespace {

std::string bytesOf(const bot::Datagram& d) {
    return std::string(d.bytes, static_cast<size_t>(d.size));
}

int32_t readInt(const char* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

float readFloat(const char* p) {
    float v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

TEST(BotWire, OutboundDatagramsHaveTheServersLayouts) {
    struct Case {
        const char* what;
        bot::Datagram datagram;
        std::string bytes;
    };
    const Case cases[] = {
        {"join", bot::joinRequest("bot"), std::string("jbot\0", 5)},
        {"join, name cut to 11", bot::joinRequest("abcdefghijklmnop"),
         std::string("jabcdefghijk\0", 13)},
        {"join, empty name", bot::joinRequest(""), std::string("j\0", 2)},
        {"key press", bot::keyEvent('2', 5, true), std::string("k2\x05\x01", 4)},
        {"key release", bot::keyEvent('1', 3, false), std::string("k1\x03\x00", 4)},
        {"keep-alive", bot::keepAlive('4'), "x4"},
        {"leave", bot::leaveRequest('3'), "d3"},
    };
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.datagram), c.bytes) << c.what;
}

TEST(BotWire, MouseDeltasAreLittleEndianInt32AtBytes4And8) {
    const bot::Datagram d = bot::mouseEvent('1', -360, 70000);
    ASSERT_EQ(d.size, 12);
    EXPECT_EQ(d.bytes[0], 'm');
    EXPECT_EQ(d.bytes[1], '1');
    EXPECT_EQ(d.bytes[2], 0);
    EXPECT_EQ(d.bytes[3], 0);
    EXPECT_EQ(std::string(d.bytes + 4, 4), std::string("\x98\xfe\xff\xff", 4));
    EXPECT_EQ(readInt(d.bytes + 8), 70000);
}

TEST(BotWire, TalkIsA32ByteRecordWithTheTextCutTo29) {
    const bot::Datagram d = bot::talk('2', "0123456789012345678901234567890123456789");
    ASSERT_EQ(d.size, 32);
    EXPECT_EQ(d.bytes[0], 't');
    EXPECT_EQ(d.bytes[1], '2');
    EXPECT_EQ(std::string(d.bytes + 2), "01234567890123456789012345678");
    EXPECT_EQ(d.bytes[31], 0);

    const bot::Datagram shortLine = bot::talk('1', "hi");
    EXPECT_EQ(std::string(shortLine.bytes, 32), std::string("t1hi") + std::string(28, '\0'));
}

TEST(BotWire, ServerDatagramsAreToldApartByKindAndSize) {
    const Bytes receipt = receiptBytes();
    struct Case {
        const char* what;
        std::string bytes;
        bot::InboundKind kind;
    };
    const Case cases[] = {
        {"receipt", std::string(receipt.begin(), receipt.end()), bot::InboundKind::Receipt},
        {"id assignment", "s3", bot::InboundKind::IdAssignment},
        {"game full", "f", bot::InboundKind::GameFull},
        {"talk", std::string("ts") + std::string(30, '\0'), bot::InboundKind::Talk},
        {"update", std::string("u") + std::string(243, '\0'), bot::InboundKind::Update},
        // A short 'j' is no receipt (it is what a join request looks like).
        {"short j", std::string("jbot\0", 5), bot::InboundKind::Unknown},
        {"long id assignment", "s3x", bot::InboundKind::Unknown},
        {"short update", std::string("u") + std::string(100, '\0'), bot::InboundKind::Unknown},
        {"empty", "", bot::InboundKind::Unknown},
        {"other kind", "q1", bot::InboundKind::Unknown},
    };
    for (const Case& c : cases) {
        const bot::Inbound in = bot::decode(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(in.kind, c.kind) << c.what;
    }
    EXPECT_EQ(bot::decode("s3", 2).id, '3');
}

TEST(BotWire, UpdateFieldsComeFromTheirWireOffsets) {
    Bytes b(244, 0);
    b[0] = 'u';
    const size_t slot1 = 4 + 60;
    putFloat(b, slot1 + 12, 1.0f);    // rotation w
    putFloat(b, slot1 + 16, 100.5f);  // position
    putFloat(b, slot1 + 20, 139.25f);
    putFloat(b, slot1 + 24, 1900.0f);
    putFloat(b, slot1 + 28 + 8, 1.0f);  // direction z
    putText(b, slot1 + 40, "hunter");
    putInt32(b, slot1 + 52, -3);
    b[slot1 + 56] = 1;
    b[slot1 + 57] = '2';
    const char* bytes = reinterpret_cast<const char*>(b.data());

    const bot::Inbound in = bot::decode(bytes, 244);
    ASSERT_EQ(in.kind, bot::InboundKind::Update);
    const PlayerUpdate& p = in.update.updates[1];
    EXPECT_EQ(p.id, '2');
    EXPECT_EQ(p.points, -3);
    EXPECT_EQ(p.shooting, 1);
    EXPECT_STREQ(p.name, "hunter");
    EXPECT_FLOAT_EQ(p.position.x, 100.5f);
    EXPECT_FLOAT_EQ(p.position.y, 139.25f);
    EXPECT_FLOAT_EQ(p.position.z, 1900.0f);
    EXPECT_FLOAT_EQ(p.direction.z, 1.0f);
    EXPECT_FLOAT_EQ(p.rotation.w, 1.0f);
    EXPECT_EQ(in.update.updates[0].id, 0);
    EXPECT_FLOAT_EQ(readFloat(bytes + slot1 + 16), 100.5f);
}

// What the bot writes has each client row's byte and size; what it reads, each server
// row's reading at that row's size.
TEST(BotWire, EveryRowOfTheWireTable) {
    for (const wire::Kind& kind : wire::kKinds) {
        if (kind.direction == wire::Direction::fromServer) {
            const Bytes sample = sampleOf(kind);
            const bot::Inbound in =
                bot::decode(reinterpret_cast<const char*>(sample.data()), static_cast<int>(sample.size()));
            EXPECT_EQ(in.kind, kind.reply) << rowName(kind);
            continue;
        }
        bot::Datagram sent;
        switch (kind.event) {
            case wire::Event::join: sent = bot::joinRequest(""); break;
            case wire::Event::key: sent = bot::keyEvent('1', 0, true); break;
            case wire::Event::mouse: sent = bot::mouseEvent('1', 1, 1); break;
            case wire::Event::talk: sent = bot::talk('1', "gg"); break;
            case wire::Event::keepAlive: sent = bot::keepAlive('1'); break;
            case wire::Event::leave: sent = bot::leaveRequest('1'); break;
            case wire::Event::other: break;
        }
        EXPECT_EQ(sent.size, kind.size) << rowName(kind);
        EXPECT_EQ(sent.bytes[0], kind.byte) << rowName(kind);
    }
    // The bot's longest join: the 11 characters the server keeps, and the NUL.
    EXPECT_EQ(bot::joinRequest("abcdefghijklmnop").size,
              wire::kindOf(wire::Event::join).size + bot::kNameLength);
}

TEST(BotWire, TextsFromThePeerAreTerminatedOnReceipt) {
    std::string talk = "t1" + std::string(30, 'A');
    const bot::Inbound line = bot::decode(talk.data(), 32);
    ASSERT_EQ(line.kind, bot::InboundKind::Talk);
    EXPECT_EQ(std::string(line.talk.text), std::string(29, 'A'));

    std::vector<char> b(244, 'N');
    b[0] = 'u';
    const bot::Inbound update = bot::decode(b.data(), 244);
    for (const PlayerUpdate& p : update.update.updates) EXPECT_EQ(std::strlen(p.name), 11u);
}

}  // namespace
