// The console never holds up the game: its lines wait in a bounded buffer for a thread of
// their own, and a standard output that nobody reads, or that was closed, only costs lines.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/ConsoleBuffer.h"
#include "support/Datagrams.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/UdpPeer.h"

namespace {

// Takes everything out in pieces of at most `piece` bytes, as partial writes would.
std::string drain(ConsoleBuffer& buffer, size_t piece) {
    std::string out;
    while (buffer.size() > 0) {
        const std::string_view front = buffer.front();
        const size_t n = std::min(front.size(), piece);
        out.append(front.substr(0, n));
        buffer.consume(n);
    }
    return out;
}

TEST(ConsoleBufferTest, LinesFitWholeOrAreDroppedAndCounted) {
    enum Kind { line, reserved, take };
    struct Step {
        Kind kind;
        std::string text;  // the line, or for take the bytes expected out (all at once)
        bool queued = true;
    };
    struct Case {
        const char* name;
        size_t capacity, reserve;
        std::vector<Step> steps;
        uint64_t dropped;
    };
    const Case cases[] = {
        {"ordinary lines stop short of the reserve",
         16, 4,
         {{line, "aaaaa"}, {line, "bbbbb"}, {line, "c", false}, {reserved, "dd"},
          {reserved, "e", false}, {take, "aaaaa\nbbbbb\ndd\n"}},
         1},
        {"a line that fills the ring exactly",
         16, 0,
         {{line, "fifteen-charsxx"}, {line, "", false}, {take, "fifteen-charsxx\n"}, {line, ""},
          {take, "\n"}},
         1},
        {"a line longer than the ring",
         16, 4,
         {{line, std::string(40, 'x'), false}, {reserved, std::string(16, 'y'), false},
          {line, "ok"}, {take, "ok\n"}},
         1},
        {"lines wrap around the end in order",
         16, 0,
         {{line, "0123456789"}, {take, "0123456789\n"}, {line, "abcdefghij"}, {line, "klm"},
          {take, "abcdefghij\nklm\n"}, {line, "nopqrstuvwxyz"}, {take, "nopqrstuvwxyz\n"}},
         0},
        {"room comes back as bytes are written",
         8, 0,
         {{line, "abc"}, {line, "def"}, {line, "g", false}, {take, "abc\ndef\n"}, {line, "ghijkl"},
          {take, "ghijkl\n"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const size_t piece : {size_t{1}, size_t{3}, size_t{64}}) {
            ConsoleBuffer buffer(c.capacity, c.reserve);
            for (const Step& step : c.steps) {
                if (step.kind == take) {
                    EXPECT_EQ(drain(buffer, piece), step.text) << "in pieces of " << piece;
                } else {
                    const bool queued = step.kind == line ? buffer.pushLine(step.text)
                                                          : buffer.pushReservedLine(step.text);
                    EXPECT_EQ(queued, step.queued) << step.text;
                }
            }
            EXPECT_EQ(buffer.droppedLines, c.dropped);
        }
    }
}

constexpr int kWaitMs = 5000;

// Waits for the server's identifier assignment, skipping everything else it sends.
char assignedId(const UdpPeer& peer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<Bytes> d = peer.receive(100);
        if (!d) continue;
        const wire::FromServer in = fromServer(*d);
        if (in.kind == wire::Reply::IdAssignment) return in.id;
    }
    return 0;
}

// Console commands that each answer one line with a fresh name, "kick: no player
// 'NAME'; status lists them", written to the server's standard input a round at a time.
// (Join churn no longer makes lines faster than the announcement limit allows.)
struct Cyclers {
    size_t count;
    int rounds = 0;

    explicit Cyclers(size_t count) : count(count) {}

    static std::string nameFor(int round, size_t peer) {
        std::string name = "cy" + std::to_string(round) + "-" + std::to_string(peer);
        return name + std::string(40 - name.size(), '.');  // long names, long lines
    }

    bool cycle(ServerProcess& server) {
        std::string commands;
        for (size_t i = 0; i < count; ++i) commands += "kick " + nameFor(rounds, i) + "\n";
        ++rounds;
        return server.input(commands);
    }

    // The lines the rounds so far print, in order.
    std::string expectedLines() const {
        std::string out;
        for (int r = 0; r < rounds; ++r) {
            for (size_t i = 0; i < count; ++i) {
                out += "kick: no player '" + nameFor(r, i) + "'; status lists them\n";
            }
        }
        return out;
    }
};

int updatesWithin(const UdpPeer& peer, int ms) {
    peer.drain(0);
    int n = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<Bytes> d = peer.receive(20);
        if (d && fromServer(*d).kind == wire::Reply::Update) ++n;
    }
    return n;
}

bool answersWithAReceipt(uint16_t port) {
    UdpPeer probe;
    return probe.sendTo(port, keepAlive('9')) && probe.receive(kWaitMs) == receiptBytes();
}

TEST(ConsoleProcessTest, AConsoleNobodyReadsOrThatClosesNeverStopsTheGame) {
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText()));
    // One page of pipe: full after a hundred lines, and the rounds below print thousands
    // of bytes more.
    const int pipeBytes = ::fcntl(server.outFd, F_SETPIPE_SZ, 4096);
    ASSERT_GT(pipeBytes, 0);
    UdpPeer watcher;
    ASSERT_TRUE(watcher.sendTo(server.port, joinRequest("watcher")));
    const char watcherId = assignedId(watcher);
    ASSERT_NE(watcherId, 0);

    Cyclers cyclers(3);
    constexpr int kRounds = 120;
    for (int r = 0; r < kRounds; ++r) {
        ASSERT_TRUE(cyclers.cycle(server)) << "round " << r;
        ASSERT_TRUE(watcher.sendTo(server.port, keepAlive(watcherId)));
    }
    // The commands run a few a tick, so the pipe fills a little later.
    int waiting = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    do {
        ASSERT_EQ(::ioctl(server.outFd, FIONREAD, &waiting), 0);
    } while (waiting <= pipeBytes - 1024 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(waiting, pipeBytes - 1024) << "the console's pipe should be full";
    ASSERT_TRUE(watcher.sendTo(server.port, keepAlive(watcherId)));
    EXPECT_GE(updatesWithin(watcher, 1000), 10);
    EXPECT_TRUE(answersWithAReceipt(server.port));

    // The reader goes away: writing stops, the game goes on.
    ::close(server.outFd);
    server.outFd = -1;
    for (int r = 0; r < 20; ++r) {
        ASSERT_TRUE(cyclers.cycle(server)) << "after the close, round " << r;
        ASSERT_TRUE(watcher.sendTo(server.port, keepAlive(watcherId)));
    }
    EXPECT_GE(updatesWithin(watcher, 1000), 10);
    EXPECT_TRUE(answersWithAReceipt(server.port));
    EXPECT_TRUE(server.running());
}

TEST(ConsoleProcessTest, AReaderThatKeepsUpGetsEveryLineWholeAndInOrder) {
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText()));
    const size_t head = server.output.size();
    Cyclers cyclers(3);
    for (int r = 0; r < 100; ++r) {
        ASSERT_TRUE(cyclers.cycle(server)) << "round " << r;
        while (server.readSome(0)) {
        }
    }
    const std::string expected = cyclers.expectedLines();
    ASSERT_TRUE(server.waitFor(expected.substr(expected.rfind('\n', expected.size() - 2) + 1), kWaitMs, head));
    EXPECT_EQ(server.output.substr(head), expected);
}

}  // namespace

namespace {

// A burst of commands is carried out over many ticks, not in one: the status answers to
// 200 lines piped at once see the clock move on (a player's "last datagram N ms ago"
// grows from answer to answer), where one turn would give them all one reading.
TEST(ConsoleProcessTest, APipedBurstOfCommandsIsSpreadOverTicks) {
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText()));
    UdpPeer player;
    ASSERT_TRUE(player.sendTo(server.port, joinRequest("ann")));
    ASSERT_NE(assignedId(player), 0);
    const size_t head = server.output.size();
    constexpr int kLines = 200;
    std::string burst;
    for (int n = 0; n < kLines; ++n) burst += "status\n";
    ASSERT_TRUE(server.input(burst));
    std::vector<long> ages;
    const std::string marker = ": score 0, alive, last datagram ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (ages.size() < static_cast<size_t>(kLines) && std::chrono::steady_clock::now() < deadline) {
        server.readSome(100);
        ages.clear();
        for (size_t at = server.output.find(marker, head); at != std::string::npos;
             at = server.output.find(marker, at + 1)) {
            ages.push_back(std::atol(server.output.c_str() + at + marker.size()));
        }
    }
    ASSERT_EQ(ages.size(), static_cast<size_t>(kLines));
    // 16 a tick: 13 turns, each at least a period after the one before (a late turn is
    // later still). The bound is well inside that.
    EXPECT_GE(ages.back() - ages.front(), 100) << "first " << ages.front() << " ms, last "
                                               << ages.back() << " ms";
    EXPECT_TRUE(server.running());
}

}  // namespace
