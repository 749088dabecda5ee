#pragma once

// Runs the real server as a subprocess from a folder of its own, with the level the
// test gives it in Resources/mapdata beside the executable, and reads its console.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct ServerProcess {
    pid_t pid = -1;
    int outFd = -1;
    std::filesystem::path dir;
    uint16_t port = 0;
    std::string output;  // everything the server printed so far
    int exitStatus = -1;

    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() {
        stop();
        if (!dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }

    // Lays out the folder; a null level leaves Resources/ out.
    void prepare(const std::string* levelText, const std::string& binary = CUBEARENA_SERVER_PATH) {
        char pattern[] = "/tmp/cubearena-test-XXXXXX";
        dir = ::mkdtemp(pattern);
        const auto exe = dir / "cubearena-server";
        std::filesystem::copy_file(binary, exe);
        if (levelText != nullptr) {
            std::filesystem::create_directories(dir / "Resources");
            std::ofstream(dir / "Resources" / "mapdata", std::ios::binary) << *levelText;
        }
    }

    void launch(const std::vector<std::string>& args) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        const std::string exe = (dir / "cubearena-server").string();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        outFd = pipeFds[0];
    }

    // Starts a server on an ephemeral port and waits for its listening line.
    bool start(const std::string& levelText) {
        prepare(&levelText);
        launch({"0"});
        const std::string marker = "Server is listening on port ";
        if (!waitFor(marker, 5000)) return false;
        const size_t at = output.find(marker) + marker.size();
        if (!waitFor("\n", 1000, at)) return false;
        port = static_cast<uint16_t>(std::stoi(output.substr(at)));
        return port != 0;
    }

    // Reads the console until `text` appears at or after `from`, or the time is up.
    bool waitFor(const std::string& text, int timeoutMs, size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output.find(text, from) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !readSome(static_cast<int>(left))) return false;
        }
        return true;
    }

    // Waits for the process to end by itself; false if it is still running.
    bool waitExit(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            readSome(20);
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                while (readSome(50)) {
                }
                pid = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
        }
        return false;
    }

    // Resident memory of the running server, in KiB (0 if unknown).
    long residentKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmRSS:") {
                long kib = 0;
                status >> kib;
                return kib;
            }
        }
        return 0;
    }

    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (outFd >= 0) {
            ::close(outFd);
            outFd = -1;
        }
    }

    // One read of whatever the server printed; false on timeout or end of output.
    bool readSome(int timeoutMs) {
        if (outFd < 0) return false;
        pollfd p{outFd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(outFd, buffer, sizeof(buffer));
        if (n <= 0) return false;
        output.append(buffer, static_cast<size_t>(n));
        return true;
    }
};
