#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/NetworkInfo.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/UnreadableFiles.h"
#include "support/UdpPeer.h"

namespace {

constexpr int kDeadlineMs = 10000;

// The built server in a folder of its own with the shipped level, run with `arguments`.
bool launch(ServerProcess& server, const std::vector<std::string>& arguments) {
    const std::string level = shippedLevelText();
    return server.prepare(&level) && server.launch(arguments);
}

const std::string kSizeLines = "sizeof(UpdateMessage) 244\nsizeof(PlayerUpdate)  60\n";

}  // namespace

TEST(Program, BadCommandLinesPrintUsageAndTheReasonAndExitWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const Case cases[] = {
        {{}, "PORT is required"},
        {{"12345", "12346"}, "unexpected argument \"12346\""},
        {{"abc"}, "PORT must be a whole number from 0 to 65535, not \"abc\""},
        {{"70000"}, "not \"70000\""},
        {{"-1"}, "not \"-1\""},
        {{"12x"}, "not \"12x\""},
        {{""}, "not \"\""},
        {{"65536"}, "not \"65536\""},
        {{" 80"}, "not \" 80\""},
        {{"--port", "80"}, "unknown option \"--port\""},
        {{"-p", "80"}, "unknown option \"-p\""},
        {{"80", "--level"}, "--level needs a value"},
        {{"80", "--level="}, "--level needs a value"},
        {{"80", "--bind", "localhost"}, "--bind takes an IPv4 address such as 127.0.0.1, not "
                                        "\"localhost\""},
        {{"80", "--bind", "1.2.3"}, "not \"1.2.3\""},
        {{"80", "--bind", "256.0.0.1"}, "not \"256.0.0.1\""},
        {{"80", "--record"}, "--record needs a value"},
        {{"80", "--record-overwrite"}, "--record-overwrite goes with --record FILE"},
        {{"80", "--record-dir", ""}, "--record-dir takes a directory, not \"\""},
        {{"80", "--record", "m.journal", "--record-dir", "/tmp"},
         "--record and --record-dir do not go together"},
        {{"80", "--record-keep", "2G"}, "--record-keep goes with --record-dir DIR"},
        {{"80", "--record-dir", "/tmp", "--record-keep", "2GB"},
         "--record-keep takes a size of at least 4K, such as 500M or 2G, not \"2GB\""},
        {{"80", "--record-dir", "/tmp", "--record-keep", "1K"}, "not \"1K\""},
        {{"80", "--record", ""}, "--record takes a file name, not \"\""},
        // The live view's address is never implied: no bare port, no name.
        {{"80", "--view", "8080"}, "--view takes an IPv4 address and a port such as "
                                   "127.0.0.1:8080, not \"8080\""},
        {{"80", "--view", "localhost:8080"}, "not \"localhost:8080\""},
        {{"80", "--view", "127.0.0.1:"}, "not \"127.0.0.1:\""},
        {{"80", "--view", "127.0.0.1:65536"}, "not \"127.0.0.1:65536\""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " '" + argument + "'";
        }
        ServerProcess server;
        ASSERT_TRUE(launch(server, c.arguments));
        ASSERT_TRUE(server.waitExit(kDeadlineMs)) << shown;
        EXPECT_EQ(server.output, "usage: port\n") << shown;
        EXPECT_EQ(server.errors.rfind("cubearena-server: ", 0), 0u) << shown << server.errors;
        EXPECT_NE(server.errors.find(c.reason + "\n"), std::string::npos) << shown << server.errors;
        EXPECT_NE(server.errors.find("\nusage: cubearena-server [--level FILE] [--bind ADDRESS] "
                                     "[--record FILE] [--record-overwrite]\n                        "
                                     "[--record-dir DIR] [--record-keep SIZE] [--control PATH]\n"
                                     "                        [--metrics ADDRESS:PORT] [--view ADDRESS:PORT] [--help] "
                                     "[--version] PORT\n"),
                  std::string::npos)
            << shown << server.errors;
        EXPECT_EQ(server.exitStatus, 2) << shown;
    }
}

TEST(Program, HelpAndVersionGoToStandardOutputAndExitWithZero) {
    struct Case {
        std::vector<std::string> arguments;
        std::string starts;
    };
    const Case cases[] = {
        {{"--help"}, "usage: cubearena-server [--level FILE] [--bind ADDRESS] [--record FILE] "
                     "[--record-overwrite]\n                        [--record-dir DIR] [--record-keep SIZE] "
                     "[--control PATH]\n                        [--metrics ADDRESS:PORT] [--view ADDRESS:PORT] "
                     "[--help] "
                     "[--version] PORT\n"},
        {{"-h"}, "usage: cubearena-server "},
        {{"12345", "--help"}, "usage: cubearena-server "},
        {{"--version"}, "cubearena-server " CUBEARENA_VERSION "\n"},
    };
    for (const Case& c : cases) {
        ServerProcess server;
        ASSERT_TRUE(launch(server, c.arguments));
        ASSERT_TRUE(server.waitExit(kDeadlineMs)) << c.starts;
        EXPECT_EQ(server.output.rfind(c.starts, 0), 0u) << server.output;
        EXPECT_EQ(server.errors, "") << c.starts;
        EXPECT_EQ(server.exitStatus, 0) << c.starts;
    }
}

TEST(Program, PortHeldByAnotherSocketEndsWithBindError) {
    // Hold a port on every address, as the server would bind it.
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = clientAt(INADDR_ANY, 0).addr;
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);

    ServerProcess server;
    launch(server, {std::to_string(port)});
    ASSERT_TRUE(server.waitExit(kDeadlineMs));
    EXPECT_EQ(server.output, kSizeLines + "htons(port) = " + std::to_string(swappedPort(port)) +
                                 "\nError binding socket\n");
    EXPECT_EQ(server.errors, "cubearena-server: cannot bind UDP 0.0.0.0:" + std::to_string(port) +
                                 ": Address already in use\n");
    EXPECT_EQ(server.exitStatus, 1);
    close(holder);
}

TEST(Program, ALevelThatIsNoRegularFileOfSaneSizeEndsStartUpWithOneLine) {
    for (const UnreadableFile& file : unreadableFiles()) {
        ServerProcess server;
        ASSERT_TRUE(server.prepare(nullptr));
        const std::string level = (server.dir / "Resources" / "mapdata").string();
        std::filesystem::create_directories(server.dir / "Resources");
        ASSERT_TRUE(file.make(level)) << file.what;
        ASSERT_TRUE(server.launch({"0"}));
        ASSERT_TRUE(server.waitExit(kDeadlineMs)) << file.what;
        EXPECT_EQ(server.output,
                  kSizeLines + "htons(port) = 0\nError reading file at: " + level + "\n")
            << file.what;
        EXPECT_EQ(server.exitStatus, 1) << file.what;
    }
}

TEST(Program, PortZeroListensOnTheEphemeralPortAndAnswersEveryClientDatagram) {
    ServerProcess server;
    launch(server, {"0"});
    const std::string listening = "Server is listening on port ";
    std::string output = server.linesThrough(listening, kDeadlineMs);
    ASSERT_EQ(output.rfind(kSizeLines + "htons(port) = 0\n" + listening, 0), 0u) << output;
    int port = std::stoi(output.substr(output.rfind(listening) + listening.size()));
    ASSERT_GT(port, 0);
    ASSERT_LE(port, 65535);

    const Bytes receipt = receiptBytes();
    UdpPeer peer;
    // Only what a client can send is answered; the rest is not, but the server goes on.
    struct Case {
        Bytes datagram;
        bool answered;
    };
    const Case cases[] = {{{}, false},
                          {{'x', '1'}, true},
                          {Bytes(600, 'k'), true},
                          {{'u', 0, 0, 0}, false},
                          {{'j', 'a', 'n', 'n', 0}, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(peer.sendTo(port, c.datagram));
        if (c.answered) {
            EXPECT_EQ(peer.receive(), receipt) << c.datagram.size() << "-byte datagram";
        } else {
            EXPECT_FALSE(peer.receive(200)) << c.datagram.size() << "-byte datagram";
        }
    }
    EXPECT_FALSE(peer.pending());
    EXPECT_TRUE(server.running());
}

TEST(Program, ListeningLineShowsTheGivenPort) {
    // Find a free port, release it and start the server on it.
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = clientAt(INADDR_ANY, 0).addr;
    bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    close(probe);

    ServerProcess server;
    launch(server, {std::to_string(port)});
    std::string output = server.linesThrough("Server is listening on port ", kDeadlineMs);
    EXPECT_EQ(output, kSizeLines + "htons(port) = " + std::to_string(swappedPort(port)) +
                          "\nServer is listening on port " + std::to_string(port) + "\n");
}
