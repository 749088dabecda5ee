#pragma once

// What the benchmarks that start servers share: children that die with the benchmark,
// and the CPU time a process has used.

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Called in a forked child: it is killed when the benchmark ends, whatever way it ends.
inline void dieWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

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
