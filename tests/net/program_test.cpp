#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/NetworkInfo.h"
#include "support/UdpPeer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

// The built server as a child process with its standard output on a pipe. The child
// is killed when the object goes, so no test leaves a server behind.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& arguments) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> argv = {CUBEARENA_SERVER_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        if (posix_spawn(&pid_, CUBEARENA_SERVER_PATH, &actions, nullptr, pointers.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }

    ~ServerProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }

    bool started() const { return pid_ > 0; }

    // Everything the child writes until it exits; false if it is still running at the deadline.
    bool readToExit(std::string& output, int& status) {
        Clock::time_point deadline = Clock::now() + kDeadline;
        while (readSome(deadline)) {
        }
        output = buffered_;
        if (!eof_) {
            return false;
        }
        int waitStatus = 0;
        if (waitpid(pid_, &waitStatus, 0) != pid_) {
            return false;
        }
        exited_ = true;
        status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
        return true;
    }

    // Output up to and including the first line that starts with `prefix`, or "" at the deadline.
    std::string readThroughLineStarting(const std::string& prefix) {
        Clock::time_point deadline = Clock::now() + kDeadline;
        for (;;) {
            size_t at = buffered_.rfind('\n' + prefix);
            size_t start = buffered_.rfind(prefix, 0) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
            if (start != std::string::npos) {
                size_t end = buffered_.find('\n', start);
                if (end != std::string::npos) {
                    return buffered_.substr(0, end + 1);
                }
            }
            if (!readSome(deadline)) {
                return "";
            }
        }
    }

    bool running() {
        return pid_ > 0 && !exited_ && waitpid(pid_, nullptr, WNOHANG) == 0;
    }

private:
    bool readSome(Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{out_, POLLIN, 0};
        if (eof_ || left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        ssize_t count = read(out_, chunk, sizeof(chunk));
        if (count <= 0) {
            eof_ = true;
            return false;
        }
        buffered_.append(chunk, static_cast<size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    bool eof_ = false;
    std::string buffered_;
};

const std::string kSizeLines = "sizeof(UpdateMessage) 244\nsizeof(PlayerUpdate)  60\n";

}  // namespace

TEST(Program, BadCommandLinesPrintUsageAndExitWithOne) {
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"12345", "12346"}, {"abc"}, {"70000"}, {"-1"}, {"12x"}, {""}, {"65536"}, {" 80"},
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += " '" + argument + "'";
        }
        ServerProcess server(arguments);
        ASSERT_TRUE(server.started());
        std::string output;
        int status = -1;
        ASSERT_TRUE(server.readToExit(output, status)) << shown;
        EXPECT_EQ(output, "usage: port\n") << shown;
        EXPECT_EQ(status, 1) << shown;
    }
}

TEST(Program, PortHeldByAnotherSocketEndsWithBindError) {
    // Hold a port on every address, as the server would bind it.
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);

    ServerProcess server({std::to_string(port)});
    std::string output;
    int status = -1;
    ASSERT_TRUE(server.readToExit(output, status));
    EXPECT_EQ(output, kSizeLines + "htons(port) = " + std::to_string(swappedPort(port)) +
                          "\nError binding socket\n");
    EXPECT_EQ(status, 1);
    close(holder);
}

TEST(Program, PortZeroListensOnTheEphemeralPortAndAnswersEveryDatagram) {
    ServerProcess server({"0"});
    const std::string listening = "Server is listening on port ";
    std::string output = server.readThroughLineStarting(listening);
    ASSERT_EQ(output.rfind(kSizeLines + "htons(port) = 0\n" + listening, 0), 0u) << output;
    int port = std::stoi(output.substr(output.rfind(listening) + listening.size()));
    ASSERT_GT(port, 0);
    ASSERT_LE(port, 65535);

    const Bytes receipt = receiptBytes();
    UdpPeer peer;
    const std::vector<Bytes> datagrams = {{}, {'x', '1'}, Bytes(600, 'k'), {'j', 'a', 'n', 'n', 0}};
    for (const Bytes& datagram : datagrams) {
        ASSERT_TRUE(peer.sendTo(port, datagram));
        EXPECT_EQ(peer.receive(), receipt) << datagram.size() << "-byte datagram";
    }
    EXPECT_FALSE(peer.pending());
    EXPECT_TRUE(server.running());
}

TEST(Program, ListeningLineShowsTheGivenPort) {
    // Find a free port, release it and start the server on it.
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    close(probe);

    ServerProcess server({std::to_string(port)});
    std::string output = server.readThroughLineStarting("Server is listening on port ");
    EXPECT_EQ(output, kSizeLines + "htons(port) = " + std::to_string(swappedPort(port)) +
                          "\nServer is listening on port " + std::to_string(port) + "\n");
}
