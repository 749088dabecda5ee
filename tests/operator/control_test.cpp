// The control socket end to end: a real server with --control, cubearena-ctl as the
// operator runs it, and raw clients that misbehave.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "operator/OperatorSupport.h"
#include "support/Levels.h"

namespace {

struct Ctl {
    int status = -1;
    std::string output;
};

Ctl ctl(const std::string& path, const std::vector<std::string>& command) {
    Subprocess program;
    std::vector<std::string> argv{CUBEARENA_CTL_PATH, "--control", path};
    argv.insert(argv.end(), command.begin(), command.end());
    Ctl result;
    if (!program.spawn(argv)) return result;
    result.status = program.waitStatus(kWaitMs);
    result.output = program.output;
    return result;
}

struct ControlTest : ::testing::Test {
    TempDir dir;
    std::string path = dir.path + "/control";
    ServerProcess server;
    Listener ann;
    Listener bob;

    void SetUp() override {
        ASSERT_TRUE(server.start(closedRoom(), {"--control", path})) << server.output;
        ASSERT_NE(server.output.find("Control socket at " + path + "\n"), std::string::npos) << server.output;
        ASSERT_TRUE(ann.join(server.port, "ann"));
        ASSERT_TRUE(bob.join(server.port, "bob"));
        ASSERT_TRUE(server.waitFor("bob joined\n", kWaitMs));
    }

    // The console's answer to a line on standard input, through the line that holds `last`.
    std::string console(const std::string& line, const std::string& last) {
        const size_t seen = server.output.size();
        EXPECT_TRUE(server.input(line + "\n"));
        EXPECT_TRUE(server.waitFor(last, kWaitMs, seen)) << server.output;
        const size_t end = server.output.find('\n', server.output.find(last, seen));
        return server.output.substr(seen, end + 1 - seen);
    }
};

TEST_F(ControlTest, TheConsolesCommandsAndAnswersThenQuit) {
    Ctl status = ctl(path, {"status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.output.rfind("status: 2 of 4 players\nplayer 1 (ann) at " + loopbackText(ann.peer), 0), 0u)
        << status.output;
    EXPECT_NE(status.output.find("\nsince the start: "), std::string::npos) << status.output;

    // The same answers as on the console, for the same lines.
    const std::string longLine(2000, 'x');
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"dance"}, {"kick", "7"}, {"say"}, {longLine}}) {
        std::string text;
        for (const std::string& word : line) text += (text.empty() ? "" : " ") + word;
        const Ctl answer = ctl(path, line);
        EXPECT_EQ(answer.status, 0) << text.substr(0, 20);
        EXPECT_EQ(answer.output, console(text, answer.output.substr(0, 10))) << text.substr(0, 20);
    }

    EXPECT_EQ(ctl(path, {"say", "hello", "arena"}).output, "said: hello arena\n");
    EXPECT_TRUE(ann.hears("hello arena"));
    EXPECT_TRUE(bob.hears("hello arena"));

    EXPECT_EQ(ctl(path, {"kick", "2"}).output, "kicked player 2 (bob)\n");
    EXPECT_TRUE(ann.hears("bob disconnected"));
    EXPECT_TRUE(server.waitFor("bob disconnected\n", kWaitMs));
    EXPECT_EQ(ctl(path, {"status"}).output.rfind("status: 1 of 4 players\n", 0), 0u);

    const Ctl quit = ctl(path, {"quit"});
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.output, "");
    EXPECT_EQ(server.waitStatus(kWaitMs), 0);
    EXPECT_TRUE(ann.hears("Server shutting down"));
    EXPECT_NE(server.output.find("Server shutting down (quit)\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));

    // No server: exit status 1 and why.
    Subprocess none;
    none.separateErrors = true;
    ASSERT_TRUE(none.spawn({CUBEARENA_CTL_PATH, "--control", path, "status"}));
    EXPECT_EQ(none.waitStatus(kWaitMs), 1);
    EXPECT_NE(none.errors.find("cubearena-ctl: no server at " + path), std::string::npos) << none.errors;
}

// Nine connections at once, one of them never reading: the ninth is turned away, the
// game goes on, and the others are answered.
TEST_F(ControlTest, NineConnectionsAndOneThatNeverReads) {
    std::vector<std::unique_ptr<UnixClient>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<UnixClient>(path));
        ASSERT_GE(held.back()->fd, 0);
    }
    // The one that never reads asks for many answers.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "status\n";
    ASSERT_TRUE(held[0]->send(many));

    const Ctl ninth = ctl(path, {"status"});
    EXPECT_EQ(ninth.status, 1);
    EXPECT_EQ(ninth.output.rfind("too many control connections (8 at most); try again later\n", 0), 0u)
        << ninth.output;

    // The game still runs: the console answers and players hear announcements.
    EXPECT_NE(console("say still here", "said").find("said: still here"), std::string::npos);
    EXPECT_TRUE(ann.hears("still here"));

    held.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    Ctl again;
    do {
        again = ctl(path, {"status"});
    } while (again.status != 0 && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(server.running());
}

TEST(ControlOptions, APathThatIsNoSocketIsRefusedAtStart) {
    TempDir dir;
    const std::string file = dir.path + "/control";
    std::ofstream(file) << "not a socket";
    ServerProcess server;
    const std::string level = closedRoom();
    ASSERT_TRUE(server.prepare(&level));
    ASSERT_TRUE(server.launch({"--control", file, "0"}));
    EXPECT_EQ(server.waitStatus(kWaitMs), 1);
    EXPECT_NE(server.output.find("Error opening the control socket\n"), std::string::npos) << server.output;
    EXPECT_NE(server.errors.find(file + " exists and is not a socket; not replacing it"), std::string::npos)
        << server.errors;
}

}  // namespace
