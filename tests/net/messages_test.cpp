#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/Messages.h"
#include "game/Wire.h"
#include "support/WireBytes.h"

namespace {

// A new PlayerUpdate at `offset`: identity rotation, zero everything else.
void putNewPlayerUpdate(Bytes& bytes, size_t offset) {
    putFloat(bytes, offset + 12, 1.0f);
}

Bytes newUpdateMessageBytes() {
    Bytes bytes(244, 0);
    bytes[0] = 'u';
    for (size_t slot = 0; slot < 4; ++slot) {
        putNewPlayerUpdate(bytes, 4 + 60 * slot);
    }
    return bytes;
}

PlayerUpdate samplePlayer(char id, const char* name, int32_t points) {
    PlayerUpdate update;
    update.rotation = quat(0.5f, -0.25f, 0.125f, 0.75f);
    update.position = vec3(96.0f, 40.5f, -3.0f);
    update.direction = vec3(0.0f, -1.0f, 0.0f);
    std::memcpy(update.name, name, std::min(std::strlen(name), sizeof(update.name) - 1));
    update.points = points;
    update.shooting = 1;
    update.id = id;
    return update;
}

// The same player as the wire shows it, written field by field.
void putSamplePlayer(Bytes& bytes, size_t offset, char id, const char* name, int32_t points) {
    putFloat(bytes, offset + 0, 0.5f);
    putFloat(bytes, offset + 4, -0.25f);
    putFloat(bytes, offset + 8, 0.125f);
    putFloat(bytes, offset + 12, 0.75f);
    putFloat(bytes, offset + 16, 96.0f);
    putFloat(bytes, offset + 20, 40.5f);
    putFloat(bytes, offset + 24, -3.0f);
    putFloat(bytes, offset + 28, 0.0f);
    putFloat(bytes, offset + 32, -1.0f);
    putFloat(bytes, offset + 36, 0.0f);
    putText(bytes, offset + 40, name);
    putInt32(bytes, offset + 52, points);
    bytes.at(offset + 56) = 1;
    bytes.at(offset + 57) = static_cast<uint8_t>(id);
}

// Client datagrams as the receive path stores them (512 bytes, zero beyond what came),
// written here byte by byte at their offsets.
TEST(Wire, DecodeReadsEachKindsFieldsAtTheirOffsets) {
    auto stored = [](Bytes bytes) {
        bytes.resize(512, 0);
        GenericMessage m;
        std::memcpy(m.data, bytes.data(), 512);
        return wire::decode(m);
    };
    Bytes mouse = {'m', '2', 9, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    putInt32(mouse, 4, -360);
    putInt32(mouse, 8, 2147483647);
    Bytes talk(40, 'A');
    talk[0] = 't';
    talk[1] = '3';
    struct Case {
        const char* what;
        Bytes bytes;
        wire::Event event;
        char id;
    };
    const Case cases[] = {
        {"empty", {}, wire::Event::other, 0},
        {"unknown kind", {'q', '1'}, wire::Event::other, 0},
        {"join", {'j', 'a', 'n', 'n'}, wire::Event::join, 0},
        {"key", {'k', '1', 0xff, 7}, wire::Event::key, '1'},
        {"mouse", mouse, wire::Event::mouse, '2'},
        {"talk", talk, wire::Event::talk, '3'},
        {"keep-alive", {'x', '4'}, wire::Event::keepAlive, '4'},
        {"leave", {'d', '1'}, wire::Event::leave, '1'},
    };
    for (const Case& c : cases) {
        const wire::Inbound in = stored(c.bytes);
        EXPECT_EQ(in.event, c.event) << c.what;
        EXPECT_EQ(in.id, c.id) << c.what;
    }
    EXPECT_STREQ(stored({'j', 'a', 'n', 'n'}).name, "ann");
    Bytes longName(21, 'N');
    longName[0] = 'j';
    EXPECT_STREQ(stored(longName).name, "NNNNNNNNNNN") << "11 are kept";
    const wire::Inbound key = stored({'k', '1', 0xff, 7});
    EXPECT_EQ(key.key, -1) << "the key code is signed";
    EXPECT_TRUE(key.pressed);
    EXPECT_FALSE(stored({'k', '1', 3, 0}).pressed);
    const wire::Inbound turn = stored(mouse);
    EXPECT_EQ(turn.dx, -360);
    EXPECT_EQ(turn.dy, 2147483647);
    // A long talk datagram is relayed as its first 32 bytes, the text cut to 29 and ended.
    const wire::Inbound line = stored(talk);
    EXPECT_EQ(line.line.type, 't');
    EXPECT_EQ(line.line.speaker, '3');
    EXPECT_EQ(std::string(line.line.text), std::string(29, 'A'));
    EXPECT_EQ(line.line.text[29], 0);
}

// Each record the server writes, against its layout.
TEST(Wire, EncodersWriteEachRecordsLayout) {
    const auto bytes = [](const wire::Datagram& d) { return Bytes(d.bytes, d.bytes + d.size); };
    EXPECT_EQ(bytes(wire::idAssignment('3')), (Bytes{'s', '3'}));
    EXPECT_EQ(bytes(wire::gameFull()), Bytes{'f'});
    Bytes joined(32, 0);
    joined[0] = 't';
    joined[1] = 's';
    putText(joined, 2, "ann joined");
    EXPECT_EQ(bytes(wire::announcement("ann joined")), joined);
    Bytes cut(32, 0);
    cut[0] = 't';
    cut[1] = 's';
    putText(cut, 2, "AAAAAAAAAAA soaked BBBBBBBBBB");
    EXPECT_EQ(bytes(wire::announcement("AAAAAAAAAAA soaked BBBBBBBBBBB!")), cut);
    EXPECT_EQ(bytes(wire::worldState(UpdateMessage())), newUpdateMessageBytes());
}

}  // namespace

// Each new record and the receipt, byte for byte.
TEST(Messages, NewRecordsAndTheReceiptHaveTheirLayouts) {
    const auto layout = [](size_t size, size_t offset, std::initializer_list<uint8_t> values) {
        Bytes bytes(size, 0);
        putBytes(bytes, offset, values);
        return bytes;
    };
    Bytes receipt = layout(532, 528, {0x10, 0x00, 0x00, 0x00});
    receipt[0] = 'j';
    struct Case {
        const char* what;
        Bytes actual;
        Bytes expected;
    };
    const Case cases[] = {
        {"Client: a zero address of length 16", bytesOf(Client()), layout(20, 16, {16, 0, 0, 0})},
        {"GenericMessage: zero but the address length", bytesOf(GenericMessage()),
         layout(532, 528, {0x10, 0x00, 0x00, 0x00})},
        {"receipt: 'j', zeros, address length 16", bytesOf(wire::receipt()), receipt},
        {"TalkMessage: 't', speaker 'z', zero text", bytesOf(TalkMessage()),
         layout(32, 0, {0x74, 0x7A})},
        {"Message: one zero byte", bytesOf(Message()), Bytes{0}},
        {"PlayerUpdate: identity rotation, zero elsewhere", bytesOf(PlayerUpdate()),
         layout(60, 12, {0x00, 0x00, 0x80, 0x3F})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(Messages, PlayerUpdateFieldsSitAtTheirOffsets) {
    Bytes expected(60, 0);
    putSamplePlayer(expected, 0, '3', "elevenchars", -2);
    EXPECT_EQ(bytesOf(samplePlayer('3', "elevenchars", -2)), expected);
}

TEST(Messages, NewUpdateMessageIsUThreeZerosAndFourNewSlots) {
    Bytes bytes = bytesOf(UpdateMessage());
    EXPECT_EQ(bytes, newUpdateMessageBytes());
    // The slots start right after the padding, also by address.
    UpdateMessage message;
    const char* start = reinterpret_cast<const char*>(&message);
    EXPECT_EQ(reinterpret_cast<const char*>(&message.updates[0]) - start, 4);
}

TEST(Messages, AddFillsSlotsInOrderAndLeavesTheRestNew) {
    UpdateMessage message;
    message.add(samplePlayer('1', "ann", 3));
    message.add(samplePlayer('2', "bob", -1));

    Bytes expected = newUpdateMessageBytes();
    putSamplePlayer(expected, 4, '1', "ann", 3);
    putSamplePlayer(expected, 64, '2', "bob", -1);
    EXPECT_EQ(bytesOf(message), expected);
}

TEST(Messages, AddKeepsTheSlotsOwnPaddingBytes) {
    PlayerUpdate update = samplePlayer('1', "ann", 0);
    update.padding[0] = 0x55;
    update.padding[1] = 0x66;
    UpdateMessage message;
    message.add(update);

    Bytes expected = newUpdateMessageBytes();
    putSamplePlayer(expected, 4, '1', "ann", 0);
    EXPECT_EQ(bytesOf(message), expected);
}

TEST(Messages, AddSkipsOccupiedSlotsAndTakesTheFirstFreeOne) {
    UpdateMessage message;
    message.updates[0] = samplePlayer('1', "ann", 0);
    message.updates[2] = samplePlayer('3', "cid", 0);
    message.add(samplePlayer('2', "bob", 5));
    message.add(samplePlayer('4', "dee", 6));

    Bytes expected = newUpdateMessageBytes();
    putSamplePlayer(expected, 4, '1', "ann", 0);
    putSamplePlayer(expected, 64, '2', "bob", 5);
    putSamplePlayer(expected, 124, '3', "cid", 0);
    putSamplePlayer(expected, 184, '4', "dee", 6);
    EXPECT_EQ(bytesOf(message), expected);
}

TEST(Messages, FifthAddIsDropped) {
    UpdateMessage message;
    const char* names[] = {"ann", "bob", "cid", "dee"};
    for (int i = 0; i < 4; ++i) {
        message.add(samplePlayer(static_cast<char>('1' + i), names[i], i));
    }
    Bytes full = bytesOf(message);
    message.add(samplePlayer('5', "eve", 9));
    EXPECT_EQ(bytesOf(message), full);
    EXPECT_EQ(full[184 + 57], '4');
}

TEST(Messages, SamePeerComparesAddressAndPortOnly) {
    const Client a = clientAt(INADDR_LOOPBACK, 4000);
    Client b = a;
    b.addrLen = 12;
    EXPECT_TRUE(samePeer(a, b));
    EXPECT_FALSE(samePeer(a, clientAt(INADDR_LOOPBACK, 4001)));
    EXPECT_FALSE(samePeer(a, clientAt(INADDR_LOOPBACK + 1, 4000)));
}
