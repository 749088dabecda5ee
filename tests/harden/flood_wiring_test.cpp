// The flood limits where the server sends receipts and game-full notices and prints
// refusal lines: a flood is held to its share, a normal client keeps every answer, and
// every datagram is still queued and handled as before.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/FloodLimit.h"
#include "core/Server.h"
#include "support/UdpPeer.h"
#include "support/Text.h"
#include "server/ServerFixture.h"

namespace {

const std::string kRefusal = "Player denied --- Game is full.\n";

using FloodRefusalTest = ServerFixture;

TEST_F(FloodRefusalTest, AJoinFloodIsHeldToItsShareWhileAnotherClientIsAnsweredEveryTime) {
    for (int i = 0; i < 4; ++i) join(i, "p" + std::to_string(i));
    drainAll();
    // The flood comes from 127.0.0.1 (the players' address too: they are not refused);
    // the other client asks from 127.0.0.2 once a second, as a real one retrying would.
    UdpPeer other(0x7F000002);
    const FloodRate lines = floodlimits::kRefusalLinesPerAddress;
    const FloodRate notices = floodlimits::kFullNoticesPerAddress;

    struct Round {
        int64_t now;
        int expectedFloodLines;
        int expectedFloodNotices;
    };
    const Round rounds[] = {
        {2000, static_cast<int>(lines.burst), static_cast<int>(notices.burst)},
        {3000, static_cast<int>(lines.perSecond), static_cast<int>(notices.perSecond)},
        {3001, 0, 0},
        {13001, static_cast<int>(lines.burst), static_cast<int>(notices.burst)},
    };
    for (const Round& round : rounds) {
        for (int n = 0; n < 1000; ++n) queue(peers[4], joinRequest("flood"));
        queueAs(other.asClient(), joinRequest("patient"));
        for (int i = 0; i < 4; ++i) queue(peers[i], keepAlive(static_cast<char>('1' + i)));
        const std::string console = tick(round.now);
        EXPECT_EQ(occurrences(console, kRefusal), round.expectedFloodLines + 1) << round.now;
        EXPECT_EQ(ofSize(peers[4].drain(20), 1).size(), static_cast<size_t>(round.expectedFloodNotices))
            << round.now;
        EXPECT_EQ(other.countWaiting(1), 1) << "the other client's notice at " << round.now;
        EXPECT_EQ(server->players.size(), 4u);
    }
    const HealthCounts counts = server->healthCounts();
    EXPECT_EQ(counts.refusalLinesWithheld, 4000u - (lines.burst * 2 + lines.perSecond));
    EXPECT_EQ(counts.fullNoticesWithheld, 4000u - (notices.burst * 2 + notices.perSecond));
}

// Receive turns on the test's thread with the real socket and the real clock: the
// receipt limit holds a fast sender to its burst and refill while every datagram is
// still queued. Test traffic is all loopback, which the server spares; here the limit
// is the one for every other address.
TEST(FloodReceiptTest, AFastSenderIsHeldToItsShareAndEveryDatagramIsStillQueued) {
    Server server;
    testing::internal::CaptureStdout();
    server.socketInfo.init(0);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(server.receiptLimit.sparesLoopback);
    server.receiptLimit = FloodLimit(floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal);
    const auto port = static_cast<uint16_t>(server.socketInfo.boundPort());
    SocketInfo socket = server.socketInfo;
    UdpPeer flooder;
    UdpPeer other(0x7F000002);

    constexpr int kDatagrams = 2500;
    constexpr int kBatch = 50;  // small enough for the server's socket buffer
    GenericMessage scratch;
    size_t queued = 0;
    int receipts = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int sent = 0; sent < kDatagrams; sent += kBatch) {
        for (int n = 0; n < kBatch; ++n) ASSERT_TRUE(flooder.sendTo(port, {'x', '1'}));
        for (int n = 0; n < kBatch; ++n) {
            ASSERT_EQ(receiveMessage(server, socket, scratch), ReceiveResult::queued);
        }
        queued += server.takeInMessages().size();
        receipts += flooder.countWaiting(kReceiptSize);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    receipts += flooder.countArriving(kReceiptSize);

    const FloodRate rate = floodlimits::kReceiptsPerAddress;
    EXPECT_EQ(queued, static_cast<size_t>(kDatagrams));
    EXPECT_GE(receipts, rate.burst);
    EXPECT_LE(receipts, rate.burst + static_cast<int>(rate.perSecond * seconds) + 2)
        << "over " << seconds << " s";
    EXPECT_EQ(server.healthCounts().receiptsWithheld, static_cast<uint64_t>(kDatagrams - receipts));

    // Another address has a bucket of its own.
    ASSERT_TRUE(other.sendTo(port, {'x', '1'}));
    ASSERT_EQ(receiveMessage(server, socket, scratch), ReceiveResult::queued);
    EXPECT_EQ(other.countArriving(kReceiptSize), 1);
    server.cleanup();
}

// A real client never sends a second's worth of datagrams at once; even a backlog of
// 900 flushed after a stall on its side is answered in full.
TEST(FloodReceiptTest, AClientsBurstGetsEveryReceipt) {
    Server server;
    testing::internal::CaptureStdout();
    server.socketInfo.init(0);
    testing::internal::GetCapturedStdout();
    server.receiptLimit = FloodLimit(floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal);
    const auto port = static_cast<uint16_t>(server.socketInfo.boundPort());
    SocketInfo socket = server.socketInfo;
    UdpPeer client;

    GenericMessage scratch;
    int receipts = 0;
    for (int sent = 0; sent < 900; sent += 60) {
        for (int n = 0; n < 60; ++n) ASSERT_TRUE(client.sendTo(port, {'m', '1'}));
        for (int n = 0; n < 60; ++n) receiveMessage(server, socket, scratch);
        server.takeInMessages();
        receipts += client.countWaiting(kReceiptSize);
    }
    receipts += client.countArriving(kReceiptSize);
    EXPECT_EQ(receipts, 900);
    EXPECT_EQ(server.healthCounts().receiptsWithheld, 0u);
    server.cleanup();
}

// As the server runs: a local load tool gets a receipt for every datagram, however fast.
TEST(FloodReceiptTest, LoopbackSendersGetEveryReceipt) {
    Server server;
    testing::internal::CaptureStdout();
    server.socketInfo.init(0);
    testing::internal::GetCapturedStdout();
    const auto port = static_cast<uint16_t>(server.socketInfo.boundPort());
    SocketInfo socket = server.socketInfo;
    UdpPeer tool(0x7F000005);

    GenericMessage scratch;
    int receipts = 0;
    for (int sent = 0; sent < 6000; sent += 100) {
        for (int n = 0; n < 100; ++n) ASSERT_TRUE(tool.sendTo(port, {'x', '1'}));
        for (int n = 0; n < 100; ++n) receiveMessage(server, socket, scratch);
        server.takeInMessages();
        receipts += tool.countWaiting(kReceiptSize);
    }
    receipts += tool.countArriving(kReceiptSize);
    EXPECT_EQ(receipts, 6000);
    EXPECT_EQ(server.healthCounts().receiptsWithheld, 0u);
    server.cleanup();
}

}  // namespace
