// The flood limits where the server sends receipts and game-full notices and prints
// refusal lines: a flood is held to its share, a normal client keeps every answer, and
// every datagram is still queued and handled as before. The game and the receive path
// are driven with given clock readings and no socket; the end-to-end tests show the
// receipts going out.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/FloodLimit.h"
#include "shell/Receiver.h"
#include "support/Datagrams.h"
#include "support/Text.h"
#include "server/GameFixture.h"

namespace {

const std::string kRefusal = "Player denied --- Game is full.\n";

using FloodRefusalTest = GameFixture;

TEST_F(FloodRefusalTest, AJoinFloodIsHeldToItsShareWhileAnotherClientIsAnsweredEveryTime) {
    for (int i = 0; i < 4; ++i) join(i, "p" + std::to_string(i));
    drainAll();
    // The flood comes from 127.0.0.1 (the players' address too: they are not refused);
    // the other client asks from 127.0.0.2 once a second, as a real one retrying would.
    const Client other = clientAt(0x7F000002, 40100);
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
        queueAs(other, joinRequest("patient"));
        for (int i = 0; i < 4; ++i) queue(peers[i], keepAlive(static_cast<char>('1' + i)));
        const std::string console = tick(round.now);
        EXPECT_EQ(occurrences(console, kRefusal), round.expectedFloodLines + 1) << round.now;
        EXPECT_EQ(sentTo(peers[4].client, 1), round.expectedFloodNotices) << round.now;
        EXPECT_EQ(sentTo(other, 1), 1) << "the other client's notice at " << round.now;
        EXPECT_EQ(game->players.size(), 4u);
    }
    const HealthCounts& counts = game->outbox.counts;
    EXPECT_EQ(counts.refusalLinesWithheld, 4000u - (lines.burst * 2 + lines.perSecond));
    EXPECT_EQ(counts.fullNoticesWithheld, 4000u - (notices.burst * 2 + notices.perSecond));
}

// The receive path on datagrams as a receive stores them, at given clock readings.
struct FloodReceiptTest : ::testing::Test {
    Receiver receiver;
    std::unique_ptr<ReceiveScratch> scratch = std::make_unique<ReceiveScratch>();

    // Hands `total` copies of `datagram` from `from` to the receive path in batches of
    // `batch`, the clock `stepMs` further on for each batch from `startMs`, and counts the
    // receipts it decides on; `queued` adds up what it queued.
    int receiptsFor(const Client& from, int total, int batch, const Bytes& datagram,
                    int64_t startMs, int64_t stepMs, size_t* queued = nullptr) {
        int receipts = 0;
        int64_t nowMs = startMs;
        for (int sent = 0; sent < total; sent += batch, nowMs += stepMs) {
            for (int n = 0; n < batch; ++n) {
                ReceivedDatagram& d = scratch->received[static_cast<size_t>(n)];
                d.from = from;
                d.length = static_cast<int>(datagram.size());
                std::memcpy(d.bytes, datagram.data(), datagram.size());
            }
            receipts += static_cast<int>(handleReceived(receiver, *scratch, static_cast<size_t>(batch), nowMs));
            for (int n = 0; n < batch; ++n) EXPECT_EQ(scratch->results[static_cast<size_t>(n)], ReceiveResult::queued);
            const size_t taken = takeAll(receiver.queue).size();
            if (queued != nullptr) *queued += taken;
        }
        return receipts;
    }
};

// The receipt limit holds a fast sender to its burst and refill while every datagram is
// still queued. The limit spares loopback as the server does; here the sender is
// elsewhere.
TEST_F(FloodReceiptTest, AFastSenderIsHeldToItsShareAndEveryDatagramIsStillQueued) {
    ASSERT_TRUE(receiver.receiptLimit.sparesLoopback);
    const Client flooder = clientAt(0x0A000001, 40001);
    const Client other = clientAt(0x0A000002, 40001);

    // 5000 datagrams in batches 10 ms apart: a second of clock from the first to the last.
    constexpr int kDatagrams = 5000;
    size_t queued = 0;
    const int receipts = receiptsFor(flooder, kDatagrams, 50, {'x', '1'}, 1000, 10, &queued);

    const FloodRate rate = floodlimits::kReceiptsPerAddress;
    EXPECT_EQ(queued, static_cast<size_t>(kDatagrams));
    EXPECT_GE(receipts, rate.burst + rate.perSecond * 99 / 100 - 1);
    EXPECT_LE(receipts, rate.burst + rate.perSecond);
    EXPECT_EQ(receiver.receiptsWithheld.load(), static_cast<uint64_t>(kDatagrams - receipts));

    // Another address has a bucket of its own.
    EXPECT_EQ(receiptsFor(other, 1, 1, {'x', '1'}, 3000, 0), 1);
}

// A real client never sends a second's worth of datagrams at once; even a backlog of
// 900 flushed after a stall on its side is answered in full.
TEST_F(FloodReceiptTest, AClientsBurstGetsEveryReceipt) {
    EXPECT_EQ(receiptsFor(clientAt(0x0A000001, 40001), 900, 60, {'m', '1'}, 1000, 0), 900);
    EXPECT_EQ(receiver.receiptsWithheld.load(), 0u);
}

// As the server runs: a local load tool gets a receipt for every datagram, however fast.
TEST_F(FloodReceiptTest, LoopbackSendersGetEveryReceipt) {
    EXPECT_EQ(receiptsFor(clientAt(0x7F000005, 40001), 6000, 60, {'x', '1'}, 1000, 0), 6000);
    EXPECT_EQ(receiver.receiptsWithheld.load(), 0u);
}

}  // namespace
