#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/Console.h"
#include "core/NetworkInfo.h"
#include "game/Wire.h"
#include "support/UdpPeer.h"

namespace {

// A failing transfer prints nothing or one line of its kind, whatever came before it
// in this process (the logs are process-wide).
void expectAtMostOneReport(const std::string& output, const std::string& line) {
    EXPECT_TRUE(output.empty() || output.rfind(line, 0) == 0) << output;
    EXPECT_LE(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

}  // namespace

TEST(ParsePort, AcceptsWholeDecimalNumbersUpTo65535) {
    struct Case {
        const char* text;
        std::optional<int> port;
    };
    const Case cases[] = {
        {"0", 0},          {"1", 1},          {"12345", 12345},  {"65535", 65535},
        {"0080", 80},      {"65536", {}},     {"70000", {}},     {"-1", {}},
        {"+1", {}},        {"abc", {}},       {"12x", {}},       {"", {}},
        {" 1", {}},        {"1 ", {}},        {"99999999999", {}}, {"0x10", {}},
    };
    for (const Case& c : cases) {
        const Result<int> parsed = parsePort(c.text);
        EXPECT_EQ(parsed ? std::optional<int>(parsed.value) : std::nullopt, c.port) << '"' << c.text << '"';
    }
}

TEST(SwappedPort, ExchangesTheTwoBytes) {
    const std::pair<int, unsigned> cases[] = {
        {12345, 14640}, {8080, 36895}, {1, 256}, {0, 0}, {65535, 65535}, {256, 1},
    };
    for (auto [port, shown] : cases) {
        EXPECT_EQ(swappedPort(port), shown) << port;
    }
}

TEST(SocketInfo, InitBindsTheWildcardAddressAndReportsTheBoundPort) {
    testing::internal::CaptureStdout();
    SocketInfo socketInfo;
    ASSERT_TRUE(socketInfo.init(0).ok());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "htons(port) = 0\n");

    EXPECT_EQ(socketInfo.addrLen, 16);
    EXPECT_EQ(socketInfo.addr.sin_family, AF_INET);
    EXPECT_EQ(socketInfo.addr.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(socketInfo.addr.sin_port, 0);
    int port = socketInfo.boundPort();
    EXPECT_GT(port, 0);
    EXPECT_LE(port, 65535);
    close(socketInfo.sock);
}

TEST(SocketInfo, ReceivesFromAndSendsBackToAPeerOnLoopback) {
    testing::internal::CaptureStdout();
    SocketInfo socketInfo;
    ASSERT_TRUE(socketInfo.init(0).ok());
    testing::internal::GetCapturedStdout();
    UdpPeer peer;

    ASSERT_TRUE(peer.sendTo(socketInfo.boundPort(), {'x', '1', 0, 7}));
    char buffer[16] = {};
    Client from;
    ASSERT_EQ(socketInfo.receiveBytesFrom(&from, buffer, 2), 2) << "a longer datagram is cut";
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(buffer[1], '1');
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(from.addrLen, 16);
    EXPECT_EQ(bytesOf(from.addr), bytesOf(peer.address()));

    const char answer[] = {'s', '1'};
    EXPECT_TRUE(socketInfo.sendBytesTo(&from, answer, 2));
    EXPECT_EQ(peer.receive(), (Bytes{'s', '1'}));
    close(socketInfo.sock);
}

TEST(SocketInfo, FailedSendIsReportedAndTheCallerCarriesOn) {
    testing::internal::CaptureStdout();
    SocketInfo socketInfo;
    ASSERT_TRUE(socketInfo.init(0).ok());
    testing::internal::GetCapturedStdout();

    // Port 0 is no destination: the system refuses the send.
    Client nowhere = loopbackClient(0);
    const char bytes[] = {'u'};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(socketInfo.sendBytesTo(&nowhere, bytes, 1));
    EXPECT_FALSE(socketInfo.sendBytesTo(&nowhere, bytes, 1));
    expectAtMostOneReport(testing::internal::GetCapturedStdout(), "Error sending bytes to client");

    // The socket still works for the next peer.
    UdpPeer peer;
    Client reachable = loopbackClient(peer.port);
    EXPECT_TRUE(socketInfo.sendBytesTo(&reachable, bytes, 1));
    EXPECT_EQ(peer.receive(), Bytes{'u'});
    close(socketInfo.sock);
}

TEST(SocketInfo, SendAllSendsInOrderAndSkipsOnlyWhatFails) {
    testing::internal::CaptureStdout();
    SocketInfo socketInfo;
    ASSERT_TRUE(socketInfo.init(0).ok());
    testing::internal::GetCapturedStdout();
    UdpPeer peers[2];
    const Client to[2] = {loopbackClient(peers[0].port), loopbackClient(peers[1].port)};
    const Client nowhere = loopbackClient(0);

    // More than one system call's worth, with unsendable ones first, last and on either
    // side of where a call ends.
    constexpr int kCount = 150;
    uint8_t numbers[kCount];
    std::vector<OutboundDatagram> datagrams;
    std::vector<Bytes> expected[2];
    for (int n = 0; n < kCount; ++n) {
        numbers[n] = static_cast<uint8_t>(n);
        const bool fails = n == 0 || n == 63 || n == 64 || n == kCount - 1;
        datagrams.push_back({fails ? &nowhere : &to[n % 2], &numbers[n], 1});
        if (!fails) expected[n % 2].push_back({numbers[n]});
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(socketInfo.sendAll(datagrams), static_cast<size_t>(kCount - 4));
    expectAtMostOneReport(testing::internal::GetCapturedStdout(), "Error sending bytes to client");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(peers[i].drain(), expected[i]) << "peer " << i;
    EXPECT_EQ(socketInfo.sendAll({}), 0u);
    close(socketInfo.sock);
}

// The same datagram to a list of destinations, some repeated: each copy arrives as a
// datagram of its own whether the copies for one destination leave segmented or not,
// including when the system refuses segmenting (no UDP checksums on the socket makes it
// refuse) and when a destination fails.
TEST(SocketInfo, SendToEachDeliversEveryCopyAsItsOwnDatagram) {
    struct Case {
        const char* name;
        bool segmenting;
        bool noChecksums;  // the system then refuses to segment
        bool segmentingAfter;
    };
    const Case cases[] = {
        {"segmenting", true, false, true},
        {"one by one", false, false, false},
        {"segmenting refused", true, true, false},
    };
    GenericMessage receipt = wire::receipt();
    const Bytes expectedBytes(reinterpret_cast<const uint8_t*>(&receipt),
                              reinterpret_cast<const uint8_t*>(&receipt) + sizeof(receipt));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        SocketInfo socketInfo;
        ASSERT_TRUE(socketInfo.init(0).ok());
        testing::internal::GetCapturedStdout();
        socketInfo.segmenting = c.segmenting;
        if (c.noChecksums) {
            const int on = 1;
            ASSERT_EQ(setsockopt(socketInfo.sock, SOL_SOCKET, SO_NO_CHECK, &on, sizeof(on)), 0);
        }
        UdpPeer peers[3];
        const Client to[3] = {loopbackClient(peers[0].port), loopbackClient(peers[1].port),
                              loopbackClient(peers[2].port)};
        const Client nowhere = loopbackClient(0);
        // More than one system call's worth; the unreachable destination twice in a row
        // (a segmented send of its own), and alone.
        std::vector<const Client*> destinations;
        size_t expected[3] = {};
        for (int n = 0; n < 150; ++n) {
            const int peer = (n % 7 == 0) ? 2 : (n % 3 == 0 ? 1 : 0);
            destinations.push_back(&to[peer]);
            ++expected[peer];
            if (n == 10 || n == 11 || n == 100) destinations.push_back(&nowhere);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(socketInfo.sendToEach(&receipt, sizeof(receipt), destinations), 150u);
        expectAtMostOneReport(testing::internal::GetCapturedStdout(), "Error sending bytes to client");
        EXPECT_EQ(socketInfo.segmenting, c.segmentingAfter);
        for (int i = 0; i < 3; ++i) {
            const std::vector<Bytes> got = peers[i].drain();
            EXPECT_EQ(got.size(), expected[i]) << "peer " << i;
            for (const Bytes& datagram : got) EXPECT_EQ(datagram, expectedBytes) << "peer " << i;
        }
        EXPECT_EQ(socketInfo.sendToEach(&receipt, sizeof(receipt), {}), 0u);
        close(socketInfo.sock);
    }
}

TEST(SocketInfo, FailedReceiveIsReportedAndReturnsMinusOne) {
    SocketInfo broken{};
    broken.sock = -1;
    char buffer[4] = {};
    Client from;
    testing::internal::CaptureStdout();
    EXPECT_EQ(broken.receiveBytesFrom(&from, buffer, 4), -1);
    EXPECT_EQ(broken.receiveBytesFrom(&from, buffer, 4), -1);
    expectAtMostOneReport(testing::internal::GetCapturedStdout(), "Error receiving bytes from client");
}

TEST(FailureLog, ReportsTheFirstAtOnceThenAtMostOneCountedLinePerInterval) {
    FailureLog log{"Error sending bytes to client"};
    struct Step {
        int64_t nowMs;
        const char* printed;
    };
    const Step steps[] = {
        {100, "Error sending bytes to client"},
        {101, ""},
        {1099, ""},
        {1100, "Error sending bytes to client (3 times since the last report)"},
        {1500, ""},
        {5000, "Error sending bytes to client (2 times since the last report)"},
        {9000, "Error sending bytes to client"},
        {9000, ""},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(log.record(step.nowMs), step.printed) << step.nowMs;
    }
}

TEST(Console, PrintLineWritesTheLineAndANewline) {
    testing::internal::CaptureStdout();
    printLine("sizeof(PlayerUpdate)  60");
    printLine("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sizeof(PlayerUpdate)  60\n\n");
}
