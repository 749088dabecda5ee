#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// A program run by a test, its standard output and error read through one pipe. The
// destructor kills and reaps whatever is still running, so no test leaves one behind.
struct Child {
    using Clock = std::chrono::steady_clock;

    pid_t pid = -1;
    int out = -1;
    std::string output;  // everything read so far
    int status = -1;     // exit status once reaped; -1 while running or when killed

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }

    bool start(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            const int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, STDIN_FILENO);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
        fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Reads what is there, waiting at most `wait` for something to arrive.
    void pump(std::chrono::milliseconds wait) {
        if (out < 0) return;
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(out, buffer, sizeof(buffer));
            if (n <= 0) {
                if (n == 0) {
                    close(out);
                    out = -1;
                }
                return;
            }
            output.append(buffer, static_cast<size_t>(n));
        }
    }

    // True once `needle` shows in the output, false when `limit` passes first.
    bool waitFor(const std::string& needle, std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (output.find(needle) == std::string::npos) {
            if (Clock::now() >= until) return false;
            if (out < 0) {
                if (!reap()) pump(std::chrono::milliseconds(10));
                if (out < 0 && output.find(needle) == std::string::npos) return false;
                continue;
            }
            pump(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The exit status, or -1 if the program is still running after `limit`.
    int waitExit(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (!reap()) {
            if (Clock::now() >= until) return -1;
            pump(std::chrono::milliseconds(20));
            if (out < 0) usleep(10000);
        }
        const auto drainUntil = Clock::now() + std::chrono::seconds(1);
        while (out >= 0 && Clock::now() < drainUntil) pump(std::chrono::milliseconds(50));
        return status;
    }

    void signal(int sig) const {
        if (pid > 0) kill(pid, sig);
    }

  private:
    bool reap() {
        if (pid <= 0) return true;
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid) return false;
        pid = -1;
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        return true;
    }
};
