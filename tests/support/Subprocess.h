#pragma once

// A program run by a test, its standard output and error read through one pipe (or two,
// to tell them apart), its standard input empty or a pipe the test writes. Every wait is
// bounded, and the destructor kills and reaps whatever is still running, so no test
// leaves a process behind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

struct Subprocess {
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    int inFd = -1;
    std::string output;  // everything the program printed so far
    std::string errors;  // its standard error, when separateErrors was set
    bool separateErrors = false;  // set before spawn: standard error apart from output
    bool withInput = false;       // set before spawn: standard input a pipe, see input()
    int inputFd = -1;             // set before spawn: standard input this file (a terminal)
    std::vector<int> ignoredSignals;  // set before spawn: ignored when the program starts
    std::string workingDirectory;     // set before spawn: where it runs, if not here
    std::vector<std::string> environment;  // set before spawn: NAME=VALUE added to ours
    // Set before spawn: JOURNAL_STREAM names the pipe of this stream (1 or 2), as systemd
    // names the journal's stream it connected.
    int journalStream = 0;
    int exitStatus = -1;  // once reaped: the exit code, or 128 + the signal that ended it

    Subprocess() = default;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    ~Subprocess() { stop(); }

    // Runs argv[0] with the rest as its arguments and nothing on its standard input
    // (unless withInput).
    bool spawn(const std::vector<std::string>& argv) {
        if (argv.empty()) return false;
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        int errFds[2] = {-1, -1};
        if (separateErrors && ::pipe2(errFds, O_CLOEXEC) != 0) return false;
        int inFds[2] = {-1, -1};
        if (withInput && ::pipe2(inFds, O_CLOEXEC) != 0) return false;
        // Built before the fork: the child only calls what is safe after one.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> added = environment;
        const int journalFd = journalStream == 2 && separateErrors ? errFds[1] : pipeFds[1];
        struct stat pipeStatus {};
        if (journalStream != 0 && ::fstat(journalFd, &pipeStatus) == 0) {
            added.push_back("JOURNAL_STREAM=" + std::to_string(pipeStatus.st_dev) + ":" +
                            std::to_string(pipeStatus.st_ino));
        }
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const bool replaced = std::any_of(added.begin(), added.end(), [entry](const std::string& a) {
                return entry.substr(0, entry.find('=') + 1) == a.substr(0, a.find('=') + 1);
            });
            if (!replaced) envp.push_back(*e);
        }
        for (std::string& e : added) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // A test that crashes or is killed by its timeout takes the program with it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(separateErrors ? errFds[1] : pipeFds[1], STDERR_FILENO);
            const int input = inputFd >= 0 ? inputFd : withInput ? inFds[0] : ::open("/dev/null", O_RDONLY);
            if (input >= 0) ::dup2(input, STDIN_FILENO);
            for (const int sig : ignoredSignals) ::signal(sig, SIG_IGN);
            if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        for (const int unused : {errFds[1], inFds[0]}) {
            if (unused >= 0) ::close(unused);
        }
        outFd = pipeFds[0];
        errFd = errFds[0];
        inFd = inFds[1];
        if (pid < 0) {
            closeAll();
            return false;
        }
        return true;
    }

    // Writes text to the program's standard input (withInput); false if it cannot.
    bool input(const std::string& text) {
        if (inFd < 0) return false;
        ::signal(SIGPIPE, SIG_IGN);  // a program that has ended fails the write instead
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(inFd, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    void closeInput() { closeFd(inFd); }

    // One read of whatever the program printed; false on timeout or at the end of its
    // output.
    bool readSome(int timeoutMs) {
        const auto deadline = deadlineIn(timeoutMs);
        while (outFd >= 0 || errFd >= 0) {
            pollfd p[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};  // a negative fd is skipped
            if (::poll(p, 2, std::max(msUntil(deadline), 0)) <= 0) return false;
            const bool fromOut = p[0].revents != 0 && readInto(outFd, output);
            const bool fromErr = p[1].revents != 0 && readInto(errFd, errors);
            if (fromOut || fromErr) return true;
        }
        return false;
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
            if (!readSome(20) && outFd < 0 && errFd < 0) ::usleep(10000);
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
        closeAll();
    }

  private:
    using Clock = std::chrono::steady_clock;

    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void closeAll() {
        closeFd(outFd);
        closeFd(errFd);
        closeFd(inFd);
    }
    // One read from fd into text; at the end of the stream the fd is closed.
    static bool readInto(int& fd, std::string& text) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            closeFd(fd);
            return false;
        }
        text.append(buffer, static_cast<size_t>(n));
        return true;
    }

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
