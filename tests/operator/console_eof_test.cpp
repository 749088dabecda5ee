// The end of standard input: Ctrl-D on a terminal leaves the console reading; a pipe
// that ends leaves the server running, to be stopped by the control socket or a signal.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "operator/OperatorSupport.h"
#include "support/Levels.h"

namespace {

// A pseudo-terminal: the test types on the master, the server reads the other side.
struct Terminal {
    int master = -1;
    int slave = -1;

    Terminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Terminal() {
        for (const int fd : {master, slave}) {
            if (fd >= 0) ::close(fd);
        }
    }
    bool type(const std::string& keys) const {
        return ::write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
};

TEST(ConsoleEnd, CtrlDOnATerminalLeavesTheConsoleReading) {
    Terminal terminal;
    ASSERT_GE(terminal.slave, 0) << "no pseudo-terminal";
    ServerProcess server;
    server.withInput = false;
    server.inputFd = terminal.slave;
    ASSERT_TRUE(server.start(closedRoom())) << server.output;
    // What the server reads now comes from the terminal alone.
    ::close(terminal.slave);
    terminal.slave = -1;

    ASSERT_TRUE(terminal.type("\x04"));
    EXPECT_TRUE(server.waitFor("console: end of input ignored on a terminal; quit stops the server\n", kWaitMs))
        << server.output;
    ASSERT_TRUE(terminal.type("\x04"));
    ASSERT_TRUE(terminal.type("status\n"));
    EXPECT_TRUE(server.waitFor("status: 0 of 4 players\n", kWaitMs)) << server.output;
    ASSERT_TRUE(terminal.type("quit\n"));
    EXPECT_EQ(server.waitStatus(kWaitMs), 0) << server.output;
    EXPECT_NE(server.output.find("Server shutting down (quit)\n"), std::string::npos);
}

TEST(ConsoleEnd, APipeThatEndsLeavesTheServerRunning) {
    TempDir dir;
    const std::string path = dir.path + "/control";
    ServerProcess server;
    ASSERT_TRUE(server.start(closedRoom(), {"--control", path})) << server.output;
    server.closeInput();
    Listener ann;
    ASSERT_TRUE(ann.join(server.port, "ann"));
    EXPECT_TRUE(server.running());
    Subprocess quit;
    ASSERT_TRUE(quit.spawn({CUBEARENA_CTL_PATH, "--control", path, "quit"}));
    EXPECT_EQ(quit.waitStatus(kWaitMs), 0);
    EXPECT_EQ(server.waitStatus(kWaitMs), 0);
    EXPECT_TRUE(ann.hears("Server shutting down"));
}

}  // namespace
