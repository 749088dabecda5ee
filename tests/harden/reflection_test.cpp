// No chain of answers goes on by itself: whatever the server sends, arriving at another
// server like it or at a service that echoes everything, ends in a few datagrams.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/Server.h"
#include "server/ServerFixture.h"
#include "support/Datagrams.h"
#include "support/Levels.h"
#include "support/RawUdp.h"
#include "support/ServerProcess.h"
#include "support/UdpPeer.h"

namespace {

// Receive turns for every datagram waiting at the server's socket; how many there were.
int receiveWaiting(Server& server) {
    SocketInfo socket = server.socketInfo;
    GenericMessage scratch;
    int n = 0;
    pollfd p{socket.sock, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
        receiveMessage(server.receiver, socket, scratch);
        ++n;
    }
    return n;
}

using EchoChainTest = ServerFixture;

// Our receipt from a player's address says that "player" is a server answering us: it is
// dropped. From anywhere else, or from the player's address with another port, nothing.
TEST_F(EchoChainTest, OurReceiptFromAPlayersAddressDropsThatPlayerOnly) {
    struct Case {
        const char* what;
        Client from;
        std::vector<char> left;
        const char* console;
    };
    const UdpPeer stranger(0x7F000002);
    const Case cases[] = {
        {"player 2's address", peers[1].asClient(), {'1', '3'}, "bob disconnected\n"},
        {"a stranger", stranger.asClient(), {'1', '2', '3'}, ""},
        {"player 2's address, another port",
         clientAt(ntohl(peers[1].bound.sin_addr.s_addr), static_cast<uint16_t>(stranger.port)),
         {'1', '2', '3'}, ""},
    };
    for (const Case& c : cases) {
        freshTable();
        join(0, "ann");
        join(1, "bob");
        join(2, "cy");
        server->receiver.noteReceiptSender(c.from);
        server->receiver.noteReceiptSender(c.from);  // twice in a tick is once
        EXPECT_EQ(tick(2000), c.console) << c.what;
        std::vector<char> left;
        for (const Player& p : server->players) left.push_back(p.getPlayerID());
        EXPECT_EQ(left, c.left) << c.what;
    }
}

// A forged join and a forged chat line from the address of a service that sends every
// datagram back: the line would be relayed to its "speaker", echoed and relayed again for
// ever. The server's receipt comes back too, and tells it that this player is no client.
TEST_F(EchoChainTest, ChatRelayedToAnEchoingAddressStopsWithinAFewTicks) {
    const UdpPeer& echo = peers[0];
    queue(echo, joinRequest("echo"));
    queue(echo, talk('1', "round and round"));
    std::vector<int> echoed;
    int64_t now = 1000;
    for (int round = 0; round < 30; ++round, now += 17) {
        tick(now);
        int n = 0;
        for (const Bytes& d : echo.drain(5)) {
            echo.sendTo(port, d);
            ++n;
        }
        echoed.push_back(n);
        receiveWaiting(*server);
    }
    EXPECT_TRUE(server->players.empty());
    for (size_t round = 5; round < echoed.size(); ++round) {
        EXPECT_EQ(echoed[round], 0) << "round " << round;
    }
}

// The same with two servers, each given a forged player at the other's address.
TEST(TwoServerChainTest, ForgedPlayersAtEachOthersAddressesAndAChatLineStopAtOnce) {
    struct Side {
        Server server;
        uint16_t port = 0;
    } a, b;
    for (Side* side : {&a, &b}) {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(side->server.socketInfo.init(0).ok());
        testing::internal::GetCapturedStdout();
        side->port = static_cast<uint16_t>(side->server.socketInfo.boundPort());
        side->server.receiver.own = ownEndpoint(side->server.socketInfo);
        std::string error;
        ASSERT_TRUE(levelLoads(side->server.mapMan, closedRoom()));
    }
    auto forgedFrom = [](Side& to, const Side& from, const Bytes& bytes) {
        to.server.receiver.queueMessage(queuedDatagram(loopbackClient(from.port), bytes));
    };
    forgedFrom(a, b, joinRequest("b"));
    forgedFrom(b, a, joinRequest("a"));
    forgedFrom(a, b, talk('1', "between servers"));

    std::vector<int> exchanged;
    int64_t now = 1000;
    testing::internal::CaptureStdout();
    for (int round = 0; round < 30; ++round, now += 17) {
        a.server.update(now);
        b.server.update(now);
        exchanged.push_back(receiveWaiting(a.server) + receiveWaiting(b.server));
    }
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(a.server.players.empty());
    EXPECT_TRUE(b.server.players.empty());
    for (size_t round = 5; round < exchanged.size(); ++round) {
        EXPECT_EQ(exchanged[round], 0) << "round " << round << "\n" << console;
    }
    a.server.cleanup();
    b.server.cleanup();
}

// Two real servers and datagrams forged with a raw socket (as root): from one server's
// address and port to the other, and from a server's own address and port to itself.
TEST(ForgedLoopTest, TrafficBetweenTwoServersStopsWithinASecond) {
    UdpListener listener;
    if (::geteuid() != 0 || !listener.ok()) {
        GTEST_SKIP() << "needs root for raw sockets (forged sources, a packet listener)";
    }
    ServerProcess a, b;
    ASSERT_TRUE(a.start(shippedLevelText()));
    ASSERT_TRUE(b.start(shippedLevelText()));
    const std::set<uint16_t> ports{a.port, b.port};

    struct Case {
        const char* what;
        std::vector<Bytes> forgedBToA;  // in this order, from B's port to A's
        std::vector<Bytes> forgedAToB;
        bool toItself;                  // A's port to A's port instead
    };
    const Case cases[] = {
        {"keep-alive", {keepAlive('1')}, {}, false},
        {"empty", {{}}, {}, false},
        {"receipt", {receiptBytes()}, {}, false},
        {"join", {joinRequest("forged")}, {}, false},
        {"joins both ways and a chat line", {joinRequest("b"), talk('1', "ping")},
         {joinRequest("a")}, false},
        {"join to itself", {joinRequest("self")}, {}, true},
        {"keep-alive to itself", {keepAlive('1')}, {}, true},
    };
    for (const Case& c : cases) {
        for (const Bytes& d : c.forgedAToB) ASSERT_TRUE(forgeLoopbackUdp(a.port, b.port, d));
        for (const Bytes& d : c.forgedBToA) {
            ASSERT_TRUE(forgeLoopbackUdp(c.toItself ? a.port : b.port, a.port, d));
        }
        const int first = listener.countBetween(ports, 1000);
        const int after = listener.countBetween(ports, 500);
        std::printf("%-32s %d datagrams in the first second, %d in the next half\n", c.what,
                    first, after);
        EXPECT_LE(first, 40) << c.what;
        EXPECT_EQ(after, 0) << c.what;
        EXPECT_TRUE(a.running() && b.running()) << c.what;
    }
    while (a.readSome(50)) {
    }
    EXPECT_EQ(a.output.find("self joined"), std::string::npos) << a.output;
}

}  // namespace
