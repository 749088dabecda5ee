#pragma once

// A program run by a test, its standard output and error read through one pipe. Every
// wait is bounded, and the destructor kills and reaps whatever is still running, so no
// test leaves a process behind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct Subprocess {
    pid_t pid = -1;
    int outFd = -1;
    std::string output;  // everything the program printed so far
    int exitStatus = -1;  // once reaped: the exit code, or 128 + the signal that ended it

    Subprocess() = default;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    ~Subprocess() { stop(); }

    // Runs argv[0] with the rest as its arguments and nothing on its standard input.
    bool spawn(const std::vector<std::string>& argv) {
        if (argv.empty()) return false;
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        // Built before the fork: the child only calls what is safe after one.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // A test that crashes or is killed by its timeout takes the program with it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(pipeFds[1], STDERR_FILENO);
            const int devnull = ::open("/dev/null", O_RDONLY);
            if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        if (pid < 0) {
            ::close(pipeFds[0]);
            return false;
        }
        outFd = pipeFds[0];
        return true;
    }

    // One read of whatever the program printed; false on timeout or at the end of its
    // output.
    bool readSome(int timeoutMs) {
        if (outFd < 0) return false;
        pollfd p{outFd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(outFd, buffer, sizeof(buffer));
        if (n <= 0) {
            ::close(outFd);
            outFd = -1;
            return false;
        }
        output.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // Reads the output until `text` appears at or after `from`, or the time is up.
    bool waitFor(const std::string& text, int timeoutMs, size_t from = 0) {
        const auto deadline = deadlineIn(timeoutMs);
        while (output.find(text, from) == std::string::npos) {
            const int left = msUntil(deadline);
            if (left <= 0 || !readSome(left)) return false;
        }
        return true;
    }

    // The output up to and including the first line that starts with `prefix`, or ""
    // if no such line is complete when the time is up.
    std::string linesThrough(const std::string& prefix, int timeoutMs) {
        const auto deadline = deadlineIn(timeoutMs);
        for (;;) {
            size_t start = output.rfind(prefix, 0) == 0 ? 0 : output.find('\n' + prefix);
            if (start != std::string::npos && output[start] == '\n') ++start;
            const size_t end = start == std::string::npos ? start : output.find('\n', start);
            if (end != std::string::npos) return output.substr(0, end + 1);
            const int left = msUntil(deadline);
            if (left <= 0 || !readSome(left)) return "";
        }
    }

    // Waits for the program to end by itself and keeps the rest of its output; false if
    // it is still running when the time is up.
    bool waitExit(int timeoutMs) {
        const auto deadline = deadlineIn(timeoutMs);
        while (!reap()) {
            if (msUntil(deadline) <= 0) return false;
            // With the output closed, nothing wakes the wait: look again shortly.
            if (!readSome(20) && outFd < 0) ::usleep(10000);
        }
        while (readSome(50)) {
        }
        return true;
    }

    // The exit status, or -1 if the program is still running when the time is up.
    int waitStatus(int timeoutMs) { return waitExit(timeoutMs) ? exitStatus : -1; }

    bool running() { return pid > 0 && !reap(); }

    void signal(int sig) const {
        if (pid > 0) ::kill(pid, sig);
    }

    // Resident memory of the running program, in KiB (0 if unknown).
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

    // Kills the program if it still runs, and closes its output.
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

  private:
    using Clock = std::chrono::steady_clock;

    static Clock::time_point deadlineIn(int ms) {
        return Clock::now() + std::chrono::milliseconds(ms);
    }
    static int msUntil(Clock::time_point deadline) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    }

    // True once the program has ended and its status is kept.
    bool reap() {
        if (pid <= 0) return exitStatus >= 0;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        pid = -1;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
};
