// The operator's console on standard input.

#include <string>
#include <vector>

#include "operator/OperatorSupport.h"
#include "support/Levels.h"

namespace {

struct ConsoleTest : ::testing::Test {
    ServerProcess server;
    Listener ann;
    Listener bob;
    size_t seen = 0;  // output before the last command

    void SetUp() override {
        ASSERT_TRUE(server.start(closedRoom())) << server.output;
        ASSERT_TRUE(ann.join(server.port, "ann"));
        ASSERT_TRUE(bob.join(server.port, "bob"));
        ASSERT_TRUE(server.waitFor("bob joined\n", kWaitMs));
    }

    // Sends one command line and returns the console's answer, through the line that
    // holds `last`.
    std::string command(const std::string& line, const std::string& last) {
        seen = server.output.size();
        EXPECT_TRUE(server.input(line + "\n"));
        EXPECT_TRUE(server.waitFor(last, kWaitMs, seen)) << line << "\n" << server.output;
        const size_t end = server.output.find('\n', server.output.find(last, seen));
        return server.output.substr(seen, end == std::string::npos ? end : end + 1 - seen);
    }
};

TEST_F(ConsoleTest, StatusListsThePlayersAndTheCounters) {
    const std::string answer = command("status", "since the start: ");
    const std::vector<std::string> lines = {
        "status: 2 of 4 players\n",
        "player 1 (ann) at " + loopbackText(ann.peer) + ": score 0, alive, last datagram ",
        "player 2 (bob) at " + loopbackText(bob.peer) + ": score 0, alive, last datagram ",
        "since the start: 0 datagrams dropped by the queue bound; 0 receipts, 0 game-full "
        "notices, 0 refusal lines, 0 joins, 0 join and leave announcements and 0 chat lines held back by the flood limits; ",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = answer.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing: " << line << "\n" << answer;
        at = found + line.size();
    }
}

TEST_F(ConsoleTest, KickTellsThePlayerRemovesItAsALeaveDoesAndStatusShowsWhy) {
    EXPECT_EQ(command("kick 2", "kicked"), "bob disconnected\nkicked player 2 (bob)\n");
    EXPECT_TRUE(ann.hears("bob disconnected"));
    EXPECT_TRUE(bob.hears("You were kicked")) << "the kicked player is told";
    EXPECT_FALSE(ann.hasHeard("You were kicked"));
    EXPECT_FALSE(bob.hasHeard("bob disconnected"));
    EXPECT_TRUE(errorsShow(server, "cubearena-server: player 2 (bob) at " + loopbackText(bob.peer) +
                                       " removed: kicked from the console\n"));
    EXPECT_NE(command("status", "since the start: ")
                  .find("status: 1 of 4 players\n"
                        "player 1 (ann) at "),
              std::string::npos);
    EXPECT_NE(server.output.find("left: player 2 (bob) at " + loopbackText(bob.peer) +
                                     ", kicked from the console, ",
                                 seen),
              std::string::npos)
        << server.output;

    ann.peer.sendTo(server.port, leaveRequest('1'));
    EXPECT_TRUE(errorsShow(server, "player 1 (ann) at " + loopbackText(ann.peer) +
                                       " removed: leave request\n"));
}

TEST_F(ConsoleTest, SayAnnouncesToEveryPlayer) {
    struct Case {
        std::string line;
        std::string heard;
        std::string answer;
    };
    const Case cases[] = {
        {"say hello arena", "hello arena", "said: hello arena\n"},
        {"  say   two  blanks  ", "two  blanks", "said: two  blanks\n"},
        {"say a line longer than a talk record holds", "a line longer than a talk rec",
         "said, cut to 29 characters: a line longer than a talk rec\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command(c.line, "said"), c.answer);
        EXPECT_TRUE(ann.hears(c.heard)) << c.heard;
        EXPECT_TRUE(bob.hears(c.heard)) << c.heard;
    }
}

TEST_F(ConsoleTest, MistakesGetOneLineAnswers) {
    const std::string commands = "; commands: status, kick ID, say TEXT, quit\n";
    struct Case {
        std::string line;
        std::string answer;
    };
    const Case cases[] = {
        {"dance", "unknown command 'dance'" + commands},
        {"STATUS", "unknown command 'STATUS'" + commands},
        {"status now", "unknown command 'status now'" + commands},
        {"quit later", "unknown command 'quit later'" + commands},
        {"esc\x1b[2J", "unknown command 'esc\\x1b[2J'" + commands},
        {"esc\x9b" "2J", "unknown command 'esc\\x9b2J'" + commands},
        {std::string("sta\0tus", 7), "line refused: it holds a NUL byte (\\x00)" + commands},
        {std::string("say hi\0there", 12), "line refused: it holds a NUL byte (\\x00)" + commands},
        {std::string(2000, 'x'), "line too long (more than 1024 characters)" + commands},
        {"kick", "kick: no player given; status lists them\n"},
        {"kick 7", "kick: no player '7'; status lists them\n"},
        {"kick 12", "kick: no player '12'; status lists them\n"},
        {"kick \x1b[2J", "kick: no player '\\x1b[2J'; status lists them\n"},
        {"say", "say: nothing to say\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command(c.line, c.answer.substr(0, 12)), c.answer) << c.line;
    }
    EXPECT_TRUE(server.running());
}

TEST_F(ConsoleTest, QuitStopsCleanly) {
    ASSERT_TRUE(server.input("\nquit\n"));
    EXPECT_EQ(server.waitStatus(kWaitMs), 0);
    EXPECT_TRUE(ann.hears("Server shutting down"));
    EXPECT_TRUE(bob.hears("Server shutting down"));
    const std::string last = "bob joined\nServer shutting down (quit)\n";
    ASSERT_GE(server.output.size(), last.size());
    EXPECT_EQ(server.output.substr(server.output.size() - last.size()), last);
}

TEST_F(ConsoleTest, ASilentPlayerTimesOutWithItsReason) {
    // ann keeps alive, bob stays silent past the five seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (server.errors.find("(bob) at") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        ann.peer.sendTo(server.port, keepAlive('1'));
        server.readSome(500);
    }
    EXPECT_TRUE(errorsShow(server, "player 2 (bob) at " + loopbackText(bob.peer) +
                                       " removed: timed out (silent for more than 5 s)\n"))
        << server.errors;
    EXPECT_TRUE(server.waitFor("bob joined\nbob disconnected\n", kWaitMs)) << server.output;
}

}  // namespace
