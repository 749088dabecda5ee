#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/Messages.h"
#include "core/Server.h"
#include "support/UdpPeer.h"

namespace {

// A server bound to an ephemeral port and one client on 127.0.0.1. The receive turns
// run on the test's thread (or one it starts), so each test knows how many datagrams
// it waits for.
class ReceiveTest : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(server.init(0).ok());
        startup = testing::internal::GetCapturedStdout();
        port = server.socketInfo.boundPort();
    }
    void TearDown() override { server.cleanup(); }

    // The queued record expected for `datagram` from the peer.
    Bytes queuedBytes(const Bytes& datagram) const {
        Bytes bytes(532, 0);
        for (size_t i = 0; i < datagram.size() && i < 512; ++i) {
            bytes[i] = datagram[i];
        }
        const sockaddr_in address = peer.address();
        std::memcpy(&bytes[512], &address, 16);
        putInt32(bytes, 528, 16);
        return bytes;
    }

    Server server;
    std::string startup;
    int port = 0;
    UdpPeer peer;
};

Bytes numbered(int n) {
    Bytes bytes = {'x', 0, 0, 0, 0};
    putInt32(bytes, 1, n);
    return bytes;
}

}  // namespace

TEST_F(ReceiveTest, InitPrintsTheRecordSizesThenThePortLine) {
    EXPECT_EQ(startup, "sizeof(UpdateMessage) 244\nsizeof(PlayerUpdate)  60\nhtons(port) = 0\n");
    EXPECT_EQ(server.getInMessagesPtr(), &server.inMessages);
    EXPECT_EQ(server.inMessages.maxQueued, kMaxQueuedMessages);
    EXPECT_EQ(kMaxQueuedMessages, 65536u);
}

TEST_F(ReceiveTest, QueuesEveryDatagramInArrivalOrderAndAnswersEachClientKindWithAReceipt) {
    Bytes longDatagram(600);
    for (size_t i = 0; i < longDatagram.size(); ++i) {
        longDatagram[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    Bytes longJoin = longDatagram;
    longJoin[0] = 'j';
    const std::vector<Bytes> datagrams = {{}, {'k', '1', 3, 1}, longDatagram, {'t'}, longJoin};
    const bool answered[] = {false, true, false, true, true};

    SocketInfo socket = server.socketInfo;
    GenericMessage scratch;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        ASSERT_TRUE(peer.sendTo(port, datagrams[i]));
        ASSERT_EQ(receiveMessage(server.receiver, socket, scratch), ReceiveResult::queued);
        if (answered[i]) {
            std::optional<Bytes> receipt = peer.receive();
            ASSERT_TRUE(receipt) << "datagram " << i;
            EXPECT_EQ(*receipt, receiptBytes());
        }
        EXPECT_FALSE(peer.pending()) << "datagram " << i;
    }

    std::vector<GenericMessage> queued = takeAll(server.inMessages);
    ASSERT_EQ(queued.size(), datagrams.size());
    for (size_t i = 0; i < datagrams.size(); ++i) {
        EXPECT_EQ(bytesOf(queued[i]), queuedBytes(datagrams[i])) << "datagram " << i;
    }
    EXPECT_EQ(server.inMessages.waiting(), 0u);
}

TEST_F(ReceiveTest, DatagramsWaitingInTheSocketAreQueuedInArrivalOrder) {
    SocketInfo socket = server.socketInfo;
    GenericMessage scratch;
    for (int n = 0; n < 20; ++n) {
        ASSERT_TRUE(peer.sendTo(port, numbered(n)));
    }
    for (int n = 0; n < 20; ++n) {
        ASSERT_EQ(receiveMessage(server.receiver, socket, scratch), ReceiveResult::queued);
    }
    std::vector<GenericMessage> queued = takeAll(server.inMessages);
    ASSERT_EQ(queued.size(), 20u);
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(bytesOf(queued[n]), queuedBytes(numbered(n)));
        EXPECT_EQ(peer.receive(), receiptBytes());
    }
}

TEST_F(ReceiveTest, ABatchQueuesAndAnswersEachDatagramAsSingleTurnsWould) {
    // Three senders interleaved: a client, junk from another peer (queued, unanswered),
    // and a client with more datagrams than its share of the queue.
    server.inMessages.maxPerSender = 6;
    UdpPeer junk;
    UdpPeer greedy;
    struct Sent {
        const UdpPeer* from;
        Bytes bytes;
        ReceiveResult result;
    };
    std::vector<Sent> sent;
    for (int n = 0; n < 9; ++n) {
        if (n < 6) sent.push_back({&peer, numbered(n), ReceiveResult::queued});
        if (n < 4) sent.push_back({&junk, {'#', static_cast<uint8_t>(n)}, ReceiveResult::queued});
        sent.push_back({&greedy, numbered(100 + n),
                        n < 6 ? ReceiveResult::queued : ReceiveResult::dropped});
    }
    for (const Sent& s : sent) ASSERT_TRUE(s.from->sendTo(port, s.bytes));

    // Batched turns until every datagram is taken; each turn takes what is waiting.
    SocketInfo socket = server.socketInfo;
    auto scratch = std::make_unique<ReceiveScratch>();
    std::vector<ReceiveResult> results;
    testing::internal::CaptureStdout();
    while (results.size() < sent.size()) {
        const size_t taken = receiveBatch(server.receiver, socket, *scratch);
        ASSERT_GT(taken, 0u);
        results.insert(results.end(), scratch->results.begin(), scratch->results.begin() + taken);
    }
    testing::internal::GetCapturedStdout();

    std::vector<GenericMessage> queued = takeAll(server.inMessages);
    size_t next = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(results[i], sent[i].result) << "datagram " << i;
        if (sent[i].result != ReceiveResult::queued) continue;
        ASSERT_LT(next, queued.size());
        Bytes expected(512, 0);
        std::copy(sent[i].bytes.begin(), sent[i].bytes.end(), expected.begin());
        EXPECT_EQ(Bytes(queued[next].data, queued[next].data + 512), expected) << "datagram " << i;
        EXPECT_TRUE(samePeer(queued[next].client, sent[i].from->asClient())) << "datagram " << i;
        ++next;
    }
    EXPECT_EQ(next, queued.size());
    // A receipt for each queued datagram of a client's kind, none for junk or drops.
    EXPECT_EQ(peer.drain().size(), 6u);
    EXPECT_EQ(greedy.drain().size(), 6u);
    EXPECT_TRUE(junk.drain().empty());
}

TEST_F(ReceiveTest, FullQueueDropsTheDatagramWithoutAReceipt) {
    server.inMessages.maxQueued = 2;
    SocketInfo socket = server.socketInfo;
    GenericMessage scratch;
    testing::internal::CaptureStdout();
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(peer.sendTo(port, numbered(n)));
    }
    EXPECT_EQ(receiveMessage(server.receiver, socket, scratch), ReceiveResult::queued);
    EXPECT_EQ(receiveMessage(server.receiver, socket, scratch), ReceiveResult::queued);
    EXPECT_EQ(receiveMessage(server.receiver, socket, scratch), ReceiveResult::dropped);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Inbound queue full, datagram dropped\n");
    EXPECT_EQ(server.inMessages.dropped(), 1u);

    // Once the main thread has drained it, the queue takes datagrams again.
    std::vector<GenericMessage> first = takeAll(server.inMessages);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(bytesOf(first[0]), queuedBytes(numbered(0)));
    EXPECT_EQ(bytesOf(first[1]), queuedBytes(numbered(1)));
    ASSERT_TRUE(peer.sendTo(port, numbered(3)));
    EXPECT_EQ(receiveMessage(server.receiver, socket, scratch), ReceiveResult::queued);
    std::vector<GenericMessage> second = takeAll(server.inMessages);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(bytesOf(second[0]), queuedBytes(numbered(3)));

    // Three receipts in all: none for the dropped datagram.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(peer.receive(), receiptBytes()) << i;
    }
    EXPECT_FALSE(peer.pending());
    EXPECT_EQ(server.inMessages.dropped(), 1u);
}

TEST_F(ReceiveTest, UpdateDrainsTheWholeQueue) {
    for (int n = 0; n < 5; ++n) {
        GenericMessage message;
        message.data[0] = static_cast<char>('a' + n);
        ASSERT_TRUE(server.receiver.queueMessage(message));
    }
    server.update(1234);
    EXPECT_EQ(server.inMessages.waiting(), 0u);
    EXPECT_TRUE(takeAll(server.inMessages).empty());
}

// The receive thread queues while the main thread drains: nothing is lost or reordered.
TEST_F(ReceiveTest, ReceiveThreadAndDrainRunTogether) {
    constexpr int kCount = 300;
    std::atomic<int> turns{0};
    std::thread receiver([this, &turns] {
        SocketInfo socket = server.socketInfo;
        GenericMessage scratch;
        for (; turns < kCount; ++turns) {
            receiveMessage(server.receiver, socket, scratch);
        }
    });
    // Whatever the test's outcome, feed the receiver its remaining turns and join it.
    struct Finish {
        std::thread& receiver;
        std::atomic<int>& turns;
        UdpPeer& peer;
        int port;
        ~Finish() {
            while (turns < kCount) {
                peer.sendTo(port, {'x'});
                peer.receive(10);
            }
            receiver.join();
        }
    } finish{receiver, turns, peer, port};

    std::vector<int> seen;
    auto drain = [&] {
        for (const GenericMessage& message : takeAll(server.inMessages)) {
            int32_t value = 0;
            std::memcpy(&value, message.data + 1, 4);
            seen.push_back(value);
        }
    };
    // Each datagram waits for its receipt, as a client's would, so the socket buffer
    // never overflows; the drain runs between sends.
    for (int n = 0; n < kCount; ++n) {
        ASSERT_TRUE(peer.sendTo(port, numbered(n)));
        ASSERT_TRUE(peer.receive()) << "no receipt for " << n;
        if (n % 7 == 0) {
            drain();
        }
    }
    while (turns < kCount) {
        std::this_thread::yield();
    }
    drain();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
    for (int n = 0; n < kCount; ++n) {
        EXPECT_EQ(seen[n], n);
    }
    EXPECT_EQ(server.inMessages.dropped(), 0u);
}

TEST_F(ReceiveTest, TheReceiveThreadAnswersUntilStoppedAndThenEnds) {
    ASSERT_TRUE(server.startReceiving());
    ASSERT_TRUE(server.startReceiving()) << "a second start leaves the running thread alone";
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(peer.sendTo(port, numbered(n)));
        EXPECT_EQ(peer.receive(), receiptBytes()) << n;
    }
    server.stopReceiving();  // returns once the thread has ended
    server.stopReceiving();
    EXPECT_EQ(takeAll(server.inMessages).size(), 3u);
    ASSERT_TRUE(peer.sendTo(port, numbered(3)));
    EXPECT_FALSE(peer.receive(100)) << "no one receives any more";
    EXPECT_EQ(server.inMessages.waiting(), 0u);
}
