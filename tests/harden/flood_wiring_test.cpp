// The flood limits where the server sends receipts and game-full notices and prints
// refusal lines: a flood is held to its share, a normal client keeps every answer, and
// every datagram is still queued and handled as before.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "game/FloodLimit.h"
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

// Receive turns on the test's thread with the real socket and the real clock.
struct FloodReceiptTest : ::testing::Test {
    Server server;
    uint16_t port = 0;
    SocketInfo socket{};
    GenericMessage scratch;

    void SetUp() override {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(server.socketInfo.init(0).ok());
        testing::internal::GetCapturedStdout();
        port = static_cast<uint16_t>(server.socketInfo.boundPort());
        socket = server.socketInfo;
    }
    void TearDown() override { server.cleanup(); }

    // Sends `total` copies of `datagram` from `from` in batches of `batch` (small enough
    // for the server's socket buffer), lets the server take each batch, and counts the
    // receipts that come back; `queued` adds up what the server queued.
    int receiptsFor(const UdpPeer& from, int total, int batch, const Bytes& datagram,
                    size_t* queued = nullptr) {
        int receipts = 0;
        for (int sent = 0; sent < total; sent += batch) {
            for (int n = 0; n < batch; ++n) EXPECT_TRUE(from.sendTo(port, datagram));
            for (int n = 0; n < batch; ++n) {
                EXPECT_EQ(receiveMessage(server.receiver, socket, scratch), ReceiveResult::queued);
            }
            const size_t taken = takeAll(server.inMessages).size();
            if (queued != nullptr) *queued += taken;
            receipts += from.countWaiting(kReceiptSize);
        }
        return receipts + from.countArriving(kReceiptSize);
    }
};

// The receipt limit holds a fast sender to its burst and refill while every datagram is
// still queued. Test traffic is all loopback, which the server spares; here the limit is
// the one for every other address.
TEST_F(FloodReceiptTest, AFastSenderIsHeldToItsShareAndEveryDatagramIsStillQueued) {
    ASSERT_TRUE(server.receiver.receiptLimit.sparesLoopback);
    server.receiver.receiptLimit = FloodLimit(floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal);
    UdpPeer flooder;
    UdpPeer other(0x7F000002);

    constexpr int kDatagrams = 2500;
    size_t queued = 0;
    const auto start = std::chrono::steady_clock::now();
    const int receipts = receiptsFor(flooder, kDatagrams, 50, {'x', '1'}, &queued);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const FloodRate rate = floodlimits::kReceiptsPerAddress;
    EXPECT_EQ(queued, static_cast<size_t>(kDatagrams));
    EXPECT_GE(receipts, rate.burst);
    EXPECT_LE(receipts, rate.burst + static_cast<int>(rate.perSecond * seconds) + 2)
        << "over " << seconds << " s";
    EXPECT_EQ(server.healthCounts().receiptsWithheld, static_cast<uint64_t>(kDatagrams - receipts));

    // Another address has a bucket of its own.
    ASSERT_TRUE(other.sendTo(port, {'x', '1'}));
    ASSERT_EQ(receiveMessage(server.receiver, socket, scratch), ReceiveResult::queued);
    EXPECT_EQ(other.countArriving(kReceiptSize), 1);
}

// A real client never sends a second's worth of datagrams at once; even a backlog of
// 900 flushed after a stall on its side is answered in full.
TEST_F(FloodReceiptTest, AClientsBurstGetsEveryReceipt) {
    server.receiver.receiptLimit = FloodLimit(floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal);
    UdpPeer client;
    EXPECT_EQ(receiptsFor(client, 900, 60, {'m', '1'}), 900);
    EXPECT_EQ(server.healthCounts().receiptsWithheld, 0u);
}

// As the server runs: a local load tool gets a receipt for every datagram, however fast.
TEST_F(FloodReceiptTest, LoopbackSendersGetEveryReceipt) {
    UdpPeer tool(0x7F000005);
    EXPECT_EQ(receiptsFor(tool, 6000, 100, {'x', '1'}), 6000);
    EXPECT_EQ(server.healthCounts().receiptsWithheld, 0u);
}

}  // namespace
