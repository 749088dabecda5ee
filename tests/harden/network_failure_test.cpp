// Failures of the network itself: players at addresses every send to fails for, and a
// burst of errors from the socket, leave the server running and serving everyone else.

#include <gtest/gtest.h>
#include "support/Text.h"
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>

#include "core/Server.h"
#include "server/ServerFixture.h"

namespace {

using NetworkFailureTest = ServerFixture;

TEST_F(NetworkFailureTest, PlayersAtUnsendableAddressesLeaveEveryoneElseServed) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(join(0, "ann"), '1');
    ASSERT_EQ(join(1, "bob"), '2');
    // sendto refuses port 0 (EINVAL) and, without SO_BROADCAST, the broadcast address
    // (EACCES): nothing leaves the host, and every send to these two players fails.
    queueAs(clientAt(INADDR_LOOPBACK, 0), joinRequest("noport"));
    queueAs(clientAt(INADDR_BROADCAST, 9), joinRequest("bcast"));
    std::string console = tick(1100);
    ASSERT_EQ(server->players.size(), 4u);
    drainAll();

    constexpr int kTicks = 120;
    int64_t now = 1100;
    for (int n = 0; n < kTicks; ++n) {
        now += 17;
        queue(peers[0], keepAlive('1'));
        queue(peers[1], mouseEvent('2', 5, 0));
        if (n == 60) queue(peers[0], talk('1', "still here?"));
        console += tick(now);
    }
    for (int i = 0; i < 2; ++i) {
        const std::vector<Bytes> heard = peers[i].drain(20);
        EXPECT_EQ(ofSize(heard, kUpdateSize).size(), static_cast<size_t>(kTicks)) << i;
        const auto lines = ofSize(heard, kTalkSize);
        ASSERT_EQ(lines.size(), 1u) << i;
        EXPECT_EQ(talkText(lines[0]), "still here?");
    }
    // The failures are reported, but not once per send (hundreds of them).
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(occurrences(console, "Error sending bytes to client"), static_cast<int>(seconds) + 2);

    // The two who can never be answered are dropped when they fall silent; the others stay.
    queue(peers[0], keepAlive('1'));
    queue(peers[1], keepAlive('2'));
    console = tick(1100 + 5001);
    EXPECT_NE(console.find("noport disconnected\n"), std::string::npos) << console;
    EXPECT_NE(console.find("bcast disconnected\n"), std::string::npos) << console;
    ASSERT_EQ(server->players.size(), 2u);
    EXPECT_EQ(ofSize(peers[0].drain(20), kUpdateSize).size(), 1u);
}

TEST_F(NetworkFailureTest, ABurstOfReceiveErrorsLeavesTheReceivePathWorking) {
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    // A descriptor that is not open: every receive fails at once.
    SocketInfo broken = server->socketInfo;
    broken.sock = -1;
    GenericMessage scratch;
    for (int n = 0; n < 10000; ++n) {
        ASSERT_EQ(receiveMessage(server->receiver, broken, scratch), ReceiveResult::failed);
    }
    // The server's own socket timing out: a run of failed receives on the real descriptor.
    SocketInfo socket = server->socketInfo;
    timeval briefly{0, 1000};
    ASSERT_EQ(setsockopt(socket.sock, SOL_SOCKET, SO_RCVTIMEO, &briefly, sizeof(briefly)), 0);
    for (int n = 0; n < 100; ++n) {
        ASSERT_EQ(receiveMessage(server->receiver, socket, scratch), ReceiveResult::failed);
    }
    const std::string console = testing::internal::GetCapturedStdout();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(occurrences(console, "Error receiving bytes from client"), static_cast<int>(seconds) + 2);
    EXPECT_TRUE(takeAll(server->inMessages).empty());

    // The next datagram is received, queued and answered as ever.
    timeval forever{0, 0};
    ASSERT_EQ(setsockopt(socket.sock, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof(forever)), 0);
    peers[0].sendTo(port, joinRequest("after"));
    ASSERT_EQ(receiveMessage(server->receiver, socket, scratch), ReceiveResult::queued);
    const auto receipt = peers[0].receive(1000);
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->size(), kReceiptSize);
    EXPECT_EQ(tick(2000), "after joined\n");
}

}  // namespace
