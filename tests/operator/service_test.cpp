// The server as systemd sees it: what it tells a listening NOTIFY_SOCKET, and the
// priority each line carries when JOURNAL_STREAM says a stream is the journal.

#include <string>
#include <vector>

#include "shell/Notify.h"
#include "operator/OperatorSupport.h"
#include "operator/ServiceStatus.h"
#include "support/Levels.h"

namespace {

TEST(ServiceStatus, PlayersAndTheDropsOfTheLastWholeMinute) {
    ServiceStatus status;
    EXPECT_EQ(status.update(0, 0, 10), "0 of 4 players; 0 drops in the last minute");
    EXPECT_EQ(status.update(0, 0, 20), "");  // nothing new
    EXPECT_EQ(status.update(2, 5, 30), "2 of 4 players; 0 drops in the last minute");
    EXPECT_EQ(status.update(2, 9, 60000), "2 of 4 players; 9 drops in the last minute");
    EXPECT_EQ(status.update(2, 12, 119999), "");
    EXPECT_EQ(status.update(1, 12, 120000), "1 of 4 players; 3 drops in the last minute");
    EXPECT_EQ(status.update(1, 12, 180000), "1 of 4 players; 0 drops in the last minute");
}

TEST(ServiceNotify, ReadyThenStatusOnEveryJoinAndLeaveThenStopping) {
    if (!notifyAvailable()) GTEST_SKIP() << "built without libsystemd: the server tells no service manager";
    NotifySocket manager;
    ASSERT_GE(manager.fd, 0);
    ServerProcess server;
    server.environment = {"NOTIFY_SOCKET=" + manager.path};
    ASSERT_TRUE(server.start(closedRoom())) << server.output;
    EXPECT_TRUE(manager.hears("READY=1"));
    EXPECT_TRUE(manager.hears("STATUS=0 of 4 players; 0 drops in the last minute"));

    Listener ann;
    ASSERT_TRUE(ann.join(server.port, "ann"));
    EXPECT_TRUE(manager.hears("STATUS=1 of 4 players; 0 drops in the last minute"));
    Listener bob;
    ASSERT_TRUE(bob.join(server.port, "bob"));
    EXPECT_TRUE(manager.hears("STATUS=2 of 4 players; 0 drops in the last minute"));
    bob.peer.sendTo(server.port, leaveRequest(bob.id));
    EXPECT_TRUE(manager.hears("STATUS=1 of 4 players; 0 drops in the last minute"));

    ASSERT_TRUE(server.input("quit\n"));
    EXPECT_TRUE(manager.hears("STOPPING=1"));
    EXPECT_EQ(server.waitStatus(kWaitMs), 0);
}

// Every line of `text` that holds `part`, whole.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

TEST(JournalPriorities, EachLineOnTheJournalsStreamStartsWithItsPriority) {
    // Standard error is the journal, standard output a plain pipe.
    ServerProcess server;
    server.journalStream = 2;
    // No floor: no spawn lands, which the server warns of at start.
    const std::string level = levelText(32, 16, 32, [](int, int j, int) { return j == 15; });
    ASSERT_TRUE(server.start(level)) << server.output;
    Listener ann;
    ASSERT_TRUE(ann.join(server.port, "ann"));
    ASSERT_TRUE(errorsShow(server, "joined from " + loopbackText(ann.peer) + "\n")) << server.errors;
    ASSERT_TRUE(server.input("quit\n"));
    EXPECT_EQ(server.waitStatus(kWaitMs), 0);

    const std::vector<std::string> warnings = linesWith(server.errors, "warning: spawn");
    ASSERT_FALSE(warnings.empty()) << server.errors;
    for (const std::string& line : warnings) EXPECT_EQ(line.rfind("<4>cubearena-server: warning: spawn", 0), 0u) << line;
    EXPECT_EQ(linesWith(server.errors, "joined from"),
              std::vector<std::string>{"<6>cubearena-server: player 1 (ann) joined from " + loopbackText(ann.peer)});
    // Standard output stays exactly as it was.
    EXPECT_EQ(linesWith(server.output, "ann joined"), std::vector<std::string>{"ann joined"});
    EXPECT_EQ(server.output.find('<'), std::string::npos) << server.output;
}

TEST(JournalPriorities, FatalLinesAreErrorsAndEventsInfo) {
    // Both streams to the one pipe, which the journal variable names.
    ServerProcess server;
    server.separateErrors = false;
    server.journalStream = 1;
    const std::string level = closedRoom();
    ASSERT_TRUE(server.prepare(&level));
    ASSERT_TRUE(server.launch({"--level", "/nonexistent/level", "0"}));
    EXPECT_EQ(server.waitStatus(kWaitMs), 1);
    EXPECT_NE(server.output.find("<3>Error reading file at: /nonexistent/level\n"), std::string::npos) << server.output;
    EXPECT_NE(server.output.find("<3>cubearena-server: cannot read /nonexistent/level"), std::string::npos)
        << server.output;
    EXPECT_NE(server.output.find("<6>sizeof(UpdateMessage) "), std::string::npos) << server.output;
    for (const std::string& line : linesWith(server.output, "")) EXPECT_EQ(line[0], '<') << line;
}

}  // namespace
