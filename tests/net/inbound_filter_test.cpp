#include "game/InboundFilter.h"
#include "shell/Receiver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/Datagrams.h"

namespace {

constexpr uint16_t kOwnPort = 27960;
constexpr uint32_t kOwnLanAddress = 0xC0A80A05;  // 192.168.10.5, one of "our" addresses
const OwnEndpoint kOwn{kOwnPort, {0x7F000001, kOwnLanAddress}};

Bytes withLength(Bytes bytes, size_t length) {
    bytes.resize(length, 0);
    return bytes;
}

Bytes receiptWith(size_t at, uint8_t value) {
    Bytes bytes = receiptBytes();
    bytes[at] = value;
    return bytes;
}

TEST(InboundVerdict, AnswersOnlyClientKindsAndNeverAReflection) {
    const Client player = clientAt(0x7F000001, 40000);
    const Client remote = clientAt(0x0A000007, 51000);
    struct Case {
        const char* what;
        Bytes bytes;
        Client from;
        InboundVerdict verdict;
    };
    const Case cases[] = {
        // Every kind a client sends, short, exact and long.
        {"join", joinRequest("ann"), player, InboundVerdict::answer},
        {"join without a name", {'j'}, player, InboundVerdict::answer},
        {"key", keyEvent('1', 3, true), player, InboundVerdict::answer},
        {"mouse", mouseEvent('1', -5, 7), remote, InboundVerdict::answer},
        {"talk", talk('1', "hello"), remote, InboundVerdict::answer},
        {"keep-alive", keepAlive('1'), player, InboundVerdict::answer},
        {"leave", leaveRequest('1'), player, InboundVerdict::answer},
        {"600-byte key", withLength({'k', '1'}, 600), player, InboundVerdict::answer},
        // What no client sends: queued as ever, unanswered.
        {"empty", {}, player, InboundVerdict::queueOnly},
        {"zero kind", {0, '1'}, player, InboundVerdict::queueOnly},
        {"id assignment", {'s', '1'}, remote, InboundVerdict::queueOnly},
        {"game-full notice", {'f'}, remote, InboundVerdict::queueOnly},
        {"world state", withLength({'u'}, 244), remote, InboundVerdict::queueOnly},
        {"upper-case J", {'J', 'a'}, player, InboundVerdict::queueOnly},
        // Our own receipt, and what merely looks like it.
        {"receipt", receiptBytes(), remote, InboundVerdict::ourReceipt},
        {"receipt from loopback", receiptBytes(), player, InboundVerdict::ourReceipt},
        {"receipt cut to 512", withLength(receiptBytes(), 512), remote, InboundVerdict::answer},
        {"receipt one byte longer", withLength(receiptBytes(), 533), remote, InboundVerdict::answer},
        {"receipt with a name", receiptWith(1, 'a'), remote, InboundVerdict::answer},
        {"receipt with another length", receiptWith(528, 28), remote, InboundVerdict::answer},
        {"receipt with an address", receiptWith(516, 1), remote, InboundVerdict::answer},
        // From our own socket: any of our addresses with our port.
        {"ourselves on 127.0.0.1", keepAlive('1'), clientAt(0x7F000001, kOwnPort), InboundVerdict::drop},
        {"ourselves on 127.9.9.9", joinRequest("x"), clientAt(0x7F090909, kOwnPort), InboundVerdict::drop},
        {"ourselves on 0.0.0.0", {}, clientAt(0, kOwnPort), InboundVerdict::drop},
        {"ourselves on the LAN", receiptBytes(), clientAt(kOwnLanAddress, kOwnPort), InboundVerdict::drop},
        {"another host with our port", keepAlive('1'), clientAt(0x0A000007, kOwnPort), InboundVerdict::answer},
        {"our address, another port", keepAlive('1'), clientAt(kOwnLanAddress, kOwnPort + 1), InboundVerdict::answer},
        // Privileged source ports: the always-answering services.
        {"echo", talk('1', "hi"), clientAt(0x0A000007, 7), InboundVerdict::drop},
        {"quote of the day", {'t', 'h', 'e'}, clientAt(0x0A000007, 17), InboundVerdict::drop},
        {"chargen", {'j', 'k', 'm'}, clientAt(0x0A000007, 19), InboundVerdict::drop},
        {"DNS", {}, clientAt(0x0A000007, 53), InboundVerdict::drop},
        {"NTP", withLength({'x'}, 48), clientAt(0x0A000007, 123), InboundVerdict::drop},
        {"port 1023", keepAlive('1'), clientAt(0x0A000007, 1023), InboundVerdict::drop},
        {"port 0", keepAlive('1'), clientAt(0x0A000007, 0), InboundVerdict::drop},
        {"port 1024", keepAlive('1'), clientAt(0x0A000007, 1024), InboundVerdict::answer},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const char*>(c.bytes.data());
        EXPECT_EQ(inboundVerdict(bytes, static_cast<int>(c.bytes.size()), c.from, kOwn), c.verdict)
            << c.what;
    }
}

TEST(InboundVerdict, OwnEndpointHasTheBoundPortAndLoopback) {
    SocketInfo socket{};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(socket.init(0).ok());
    testing::internal::GetCapturedStdout();
    const OwnEndpoint own = ownEndpoint(socket);
    EXPECT_EQ(own.port, socket.boundPort());
    EXPECT_NE(std::find(own.addresses.begin(), own.addresses.end(), 0x7F000001u), own.addresses.end());
    close(socket.sock);
}

}  // namespace
