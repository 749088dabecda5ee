// The control socket in-process: its thread against clients on real Unix sockets, the
// test playing the main loop that takes commands and hands back answers.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/ControlClient.h"
#include "shell/ControlSocket.h"
#include "operator/OperatorSupport.h"
#include "support/Results.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ControlSocketTest : ::testing::Test {
    TempDir dir;
    std::string path = dir.path + "/control";
    ControlSocket control;

    void SetUp() override {
        ASSERT_TRUE(succeeded(control.open(path)));
        ASSERT_TRUE(control.start());
    }

    // A client's ask while the test plays the main loop, answering every command taken
    // (older ones too) with `lines`.
    ControlReply askWhileAnswering(const std::vector<std::string>& lines) {
        std::atomic<bool> done{false};
        std::thread mainLoop([&] {
            while (!done.load()) {
                for (const ControlCommand& c : control.take(16)) control.answer(c.connection, lines);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        ControlReply reply = askControl(path, "status", kWaitMs);
        done.store(true);
        mainLoop.join();
        return reply;
    }

    // Waits for `count` commands, as the main loop would take them tick by tick.
    std::vector<ControlCommand> takeCommands(size_t count, int ms = kWaitMs) {
        std::vector<ControlCommand> taken;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (taken.size() < count && Clock::now() < end) {
            for (ControlCommand& c : control.take(count - taken.size())) taken.push_back(std::move(c));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return taken;
    }
};

TEST_F(ControlSocketTest, AnswersEachLineInOrderEndedByABlankLine) {
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0660u);

    UnixClient client(path);
    ASSERT_TRUE(client.send("status\nsay hi\nquit"));
    // One command of a connection at a time: the next waits for the answer.
    std::vector<ControlCommand> first = takeCommands(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].line, "status");
    EXPECT_TRUE(takeCommands(1, 100).empty());
    control.answer(first[0].connection, {"status: 0 of 4 players", "since the start: nothing"});
    std::vector<ControlCommand> second = takeCommands(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].line, "say hi");
    control.answer(second[0].connection, {"said: hi"});
    // The end of input makes the unfinished last line a command too.
    ::shutdown(client.fd, SHUT_WR);
    std::vector<ControlCommand> third = takeCommands(1);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].line, "quit");
    control.answer(third[0].connection, {});
    EXPECT_TRUE(client.closedByServer());
    EXPECT_EQ(client.received, "status: 0 of 4 players\nsince the start: nothing\n\nsaid: hi\n\n\n");
}

TEST_F(ControlSocketTest, ALongLineComesJustPastTheBoundForItsAnswer) {
    UnixClient client(path);
    ASSERT_TRUE(client.send(std::string(100000, 'x') + "\nstatus\n"));
    std::vector<ControlCommand> taken = takeCommands(1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].line, std::string(kMaxAdminLine + 1, 'x'));
    control.answer(taken[0].connection, {"line too long"});
    taken = takeCommands(1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].line, "status");
}

TEST_F(ControlSocketTest, ANinthConnectionIsToldAndClosedTheEightAreServed) {
    std::vector<std::unique_ptr<UnixClient>> clients;
    for (size_t i = 0; i < ControlSocket::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<UnixClient>(path));
        ASSERT_TRUE(clients.back()->send("status\n"));
    }
    // All eight are in: each has a command waiting.
    const std::vector<ControlCommand> taken = takeCommands(ControlSocket::kMaxConnections);
    ASSERT_EQ(taken.size(), ControlSocket::kMaxConnections);

    UnixClient ninth(path);
    EXPECT_TRUE(ninth.closedByServer());
    EXPECT_EQ(ninth.received, "too many control connections (8 at most); try again later\n");
    // No blank line: the client reports no answer.
    EXPECT_FALSE(askControl(path, "status", 1000).answered);

    for (const ControlCommand& c : taken) control.answer(c.connection, {"ok " + std::to_string(c.connection)});
    for (auto& client : clients) EXPECT_TRUE(client->readUntil("\n\n"));
    // Once one leaves (and the thread has seen it go), a new client gets in.
    clients.pop_back();
    ControlReply reply;
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    do {
        reply = askWhileAnswering({"welcome"});
    } while (!reply.answered && Clock::now() < end);
    EXPECT_TRUE(reply.answered.ok()) << reply.answered.fault->reason;
    EXPECT_EQ(reply.lines, std::vector<std::string>{"welcome"});
}

// A client that sends and never reads: its answers pile up to the bound, then it is
// closed; the main loop never waits and another client is answered meanwhile.
TEST_F(ControlSocketTest, AClientThatNeverReadsIsClosedAndHoldsUpNoOne) {
    UnixClient hog(path);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int i = 0; i < 4096 && !done.load(); ++i) {
            if (!hog.send("status\n")) break;
        }
    });
    const std::string bigLine(1000, 'a');
    const std::vector<std::string> bigAnswer(20, bigLine);
    bool hogClosed = false;
    const auto end = Clock::now() + std::chrono::seconds(10);
    size_t answeredHog = 0;
    while (!hogClosed && Clock::now() < end) {
        for (const ControlCommand& c : control.take(16)) {
            control.answer(c.connection, bigAnswer);
            ++answeredHog;
        }
        pollfd p{hog.fd, 0, 0};
        hogClosed = ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    sender.join();
    EXPECT_TRUE(hogClosed) << answeredHog << " answers handed over";

    const ControlReply reply = askWhileAnswering({"fine"});
    EXPECT_TRUE(reply.answered.ok()) << reply.answered.fault->reason;
    EXPECT_EQ(reply.lines, std::vector<std::string>{"fine"});
}

TEST_F(ControlSocketTest, AnIdleConnectionIsClosed) {
    control.stop(0);
    ControlSocket quick;
    quick.idleMs = 200;
    ASSERT_TRUE(succeeded(quick.open(path)));
    ASSERT_TRUE(quick.start());
    UnixClient idle(path);
    const auto before = Clock::now();
    EXPECT_TRUE(idle.closedByServer(3000));
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(150));
}

TEST_F(ControlSocketTest, StopAnswersWhatIsHandedOverAndRemovesTheSocket) {
    UnixClient client(path);
    ASSERT_TRUE(client.send("quit\n"));
    const std::vector<ControlCommand> taken = takeCommands(1);
    ASSERT_EQ(taken.size(), 1u);
    control.answer(taken[0].connection, {});
    control.stop(1000);
    EXPECT_TRUE(client.closedByServer());
    EXPECT_EQ(client.received, "\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    const ControlReply none = askControl(path, "status", 1000);
    ASSERT_FALSE(none.answered.ok());
    EXPECT_NE(none.answered.fault->reason.find("no server at " + path), std::string::npos)
        << none.answered.fault->reason;
}

TEST(ControlSocketPath, RefusesWhatIsNoStaleSocketAndReplacesAStaleOne) {
    TempDir dir;
    // A file that is not a socket stays as it is.
    const std::string file = dir.path + "/notes";
    std::ofstream(file) << "keep me";
    ControlSocket onFile;
    EXPECT_EQ(reasonOf(onFile.open(file)), file + " exists and is not a socket; not replacing it");
    std::string kept;
    std::getline(std::ifstream(file), kept);
    EXPECT_EQ(kept, "keep me");

    // A socket a server still answers on is someone else's.
    const std::string path = dir.path + "/control";
    ControlSocket first;
    ASSERT_TRUE(succeeded(first.open(path)));
    ControlSocket second;
    EXPECT_EQ(reasonOf(second.open(path)), "a server already answers on " + path);

    // A socket left by a server that ended without removing it is replaced.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string stalePath = dir.path + "/stale";
    std::strncpy(address.sun_path, stalePath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    ControlSocket replacing;
    EXPECT_TRUE(succeeded(replacing.open(stalePath)));

    ControlSocket tooLong;
    EXPECT_FALSE(tooLong.open("/tmp/" + std::string(200, 'p')).ok());
}

}  // namespace
