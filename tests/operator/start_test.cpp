// Starting the server: the level it loads and checks, the address it binds, and what it
// tells a service manager.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <fstream>

#include "shell/Notify.h"
#include "operator/OperatorSupport.h"
#include "support/Levels.h"
#include "support/TempFiles.h"

namespace {

const std::string kListening = "Server is listening on port ";

// The closed room with no floor under spawn 4 (its body spans columns 2-3 at depth 4).
std::string roomWithAHole() {
    return levelText(32, 16, 32, [](int i, int j, int k) {
        const bool hole = (i == 2 || i == 3) && k == 4 && j == 0;
        return !hole && (j == 0 || j == 15 || i == 0 || i == 31 || k == 0 || k == 31);
    });
}

std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A server in a folder of its own (with the closed room beside it unless noLevel),
// run with arguments.
bool launch(ServerProcess& server, const std::vector<std::string>& arguments,
            bool noLevel = false) {
    const std::string room = closedRoom();
    return server.prepare(noLevel ? nullptr : &room) && server.launch(arguments);
}

TEST(Start, ALevelWithAHoleIsServedWithAWarningPerSpawnThatDoesNotLand) {
    ServerProcess server;
    ASSERT_TRUE(launch(server, {"--level", writeFile("holed", roomWithAHole()), "0"}));
    ASSERT_NE(server.linesThrough(kListening, kWaitMs), "") << server.output << server.errors;
    // Standard error has a writer of its own: its lines may come after the listening line.
    ASSERT_TRUE(errorsShow(server, ")\n")) << server.errors;
    server.readSome(200);
    const std::string warning = "cubearena-server: warning: spawn 4: falls out of the level after ";
    ASSERT_EQ(server.errors.rfind(warning, 0), 0u) << server.errors;
    EXPECT_NE(server.errors.find("nothing below column 2, depth 4"), std::string::npos)
        << server.errors;
    EXPECT_EQ(server.errors.find('\n'), server.errors.size() - 1) << server.errors;
    EXPECT_TRUE(server.running());

    ServerProcess sound;
    ASSERT_TRUE(sound.start(closedRoom()));
    EXPECT_EQ(sound.errors, "");
}

TEST(Start, LevelsThatCannotBeServedEndWithTheirLineAndReason) {
    const std::string missing = tempPath("no-such-level");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool noLevel;
        std::string lastLine;  // standard output's, as the fatal line stays
        std::string reason;
    };
    const Case cases[] = {
        {"missing --level", {"--level", missing, "0"}, false, "Error reading file at: " + missing,
         "cubearena-server: cannot read " + missing + ": No such file or directory\n"},
        {"refused --level", {"--level", writeFile("zero", "32 0 32 \n"), "0"}, false,
         "Error loading map: every count must be at least 1 (columns 32, rows 0, depth 32)\n",
         "cubearena-server: the level " + tempPath("zero") + " was refused\n"},
        {"none beside the program", {"0"}, true, "Error reading file at: ",
         "/Resources/mapdata: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server;
        ASSERT_TRUE(launch(server, c.arguments, c.noLevel));
        EXPECT_EQ(server.waitStatus(kWaitMs), 1);
        EXPECT_NE(server.output.find("htons(port) = 0\n" + c.lastLine), std::string::npos)
            << server.output;
        EXPECT_NE(server.errors.find(c.reason), std::string::npos) << server.errors;
        EXPECT_EQ(server.output.find(kListening), std::string::npos) << server.output;
    }
}

// A datagram from 127.0.0.1 to host:port; whether its receipt came back.
bool answers(uint32_t host, uint16_t port) {
    UdpPeer peer;
    const sockaddr_in to = clientAt(host, port).addr;
    const Bytes keep = keepAlive('1');
    ::sendto(peer.fd, keep.data(), keep.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
    return peer.receive(500).has_value();
}

TEST(Start, BindListensOnTheGivenAddressAlone) {
    constexpr uint32_t kOtherLoopback = 0x7f000002;  // 127.0.0.2, this host too
    ServerProcess server;
    const std::string room = closedRoom();
    ASSERT_TRUE(server.prepare(&room) && server.launch({"--bind", "127.0.0.2", "0"}));
    const std::string head = server.linesThrough(kListening, kWaitMs);
    ASSERT_NE(head, "") << server.output << server.errors;
    const auto port = static_cast<uint16_t>(std::stoi(head.substr(head.rfind(kListening) +
                                                                   kListening.size())));
    EXPECT_TRUE(answers(kOtherLoopback, port));
    EXPECT_FALSE(answers(INADDR_LOOPBACK, port));
}

TEST(Start, TheServiceManagerHearsReadyWatchdogAndStopping) {
    if (!notifyAvailable()) GTEST_SKIP() << "built without libsystemd";
    NotifySocket manager;
    ::setenv("NOTIFY_SOCKET", manager.path.c_str(), 1);
    ::setenv("WATCHDOG_USEC", "100000", 1);  // a ping every 50 ms
    ServerProcess server;
    const bool started = server.start(closedRoom());
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ASSERT_TRUE(started) << server.output << server.errors;

    // The status lines come in between; the service test follows them.
    manager.skipStatus = true;
    EXPECT_EQ(manager.next(), "READY=1");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(manager.next(), "WATCHDOG=1") << i;
    server.signal(SIGTERM);
    std::string message;
    while ((message = manager.next()) == "WATCHDOG=1") {
    }
    EXPECT_EQ(message, "STOPPING=1");
    EXPECT_EQ(server.waitStatus(kWaitMs), 0);
}

}  // namespace
