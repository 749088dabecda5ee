#pragma once

// Paths the file readers must refuse, each made by the test where it wants it: nothing
// there, or something that is not a regular file of a sane size.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "world/FileLoader.h"

struct UnreadableFile {
    const char* what;
    bool (*make)(const std::string& path);
};

inline const std::vector<UnreadableFile>& unreadableFiles() {
    static const std::vector<UnreadableFile> files = {
        {"missing", [](const std::string&) { return true; }},
        {"a directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
        // Opened for reading without O_NONBLOCK, this waits for a writer for ever.
        {"a FIFO without a writer",
         [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"a symlink to /dev/zero",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
        // Sparse: it takes no room on the disk.
        {"one byte over the bound",
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             const bool sized = fd >= 0 && ::ftruncate(fd, kMaxFileBytes + 1) == 0;
             if (fd >= 0) ::close(fd);
             return sized;
         }},
    };
    return files;
}
