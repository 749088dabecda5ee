#pragma once

// What the benchmarks that start servers share: children that die with the benchmark,
// servers on a pipe that report their port, and the CPU time a process has used.

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Called in a forked child: it is killed when the benchmark ends, whatever way it ends.
inline void dieWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// Keeps the calling process on one CPU; -1 leaves it where it is.
inline void pinTo(int cpu) {
    if (cpu < 0) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// The number after `prefix` on the first whole line that holds it; 0 when the output ends
// first. `output` keeps what was read, for saying why.
inline int readPortLine(int fd, const char* prefix, std::string& output) {
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        output += c;
        const size_t at = output.find(prefix);
        if (c == '\n' && at != std::string::npos) {
            return std::atoi(output.c_str() + at + std::strlen(prefix));
        }
    }
    return 0;
}

// A server on an ephemeral port with its standard output on a pipe. The read end stays
// open, so the server's later lines have somewhere to go.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;  // from its listening line; 0 when it never printed one
    int outFd = -1;
    std::string output;  // what was read of its standard output
};

inline ServerProcess startServerProcess(const char* program, int cpu = -1) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    ServerProcess server;
    server.pid = fork();
    if (server.pid == 0) {
        dieWithParent();
        pinTo(cpu);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(program, program, "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    server.outFd = fds[0];
    server.port = readPortLine(server.outFd, "Server is listening on port ", server.output);
    return server;
}

// The same with its standard input on a pipe too, whose write end is `inFd`.
struct ServerWithInput : ServerProcess {
    int inFd = -1;
};

inline ServerWithInput startServerWithInput(const char* program) {
    int in[2];
    int out[2];
    if (pipe(in) != 0) return {};
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return {};
    }
    ServerWithInput server;
    server.pid = fork();
    if (server.pid == 0) {
        dieWithParent();
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        execl(program, program, "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    server.inFd = in[1];
    server.outFd = out[0];
    server.port = readPortLine(server.outFd, "Server is listening on port ", server.output);
    return server;
}

// Nanoseconds the process has run, all its threads together; -1 when unknown.
inline int64_t cpuNanoseconds(pid_t pid) {
    if (pid <= 0) {
        return -1;
    }
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return -1;
    }
    int64_t total = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string path = tasks + "/" + entry->d_name + "/schedstat";
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            long long ran = 0;
            if (std::fscanf(file, "%lld", &ran) == 1) {
                total += ran;
            }
            std::fclose(file);
        }
    }
    closedir(dir);
    return total;
}
