#include "world/FileLoader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "operator/Reasons.h"
#include "world/MapManager.h"

static_assert(kMaxFileBytes >= 4 * 4 * MapManager::kMaxCells,
              "the largest level the loader accepts must fit in a readable file");

namespace {

[[noreturn]] void cannotRead(const std::string& path, const std::string& why) {
    printFatal("Error reading file at: " + path, "cannot read " + path + ": " + why);
}

// The checks are made on the descriptor that is then read, so the file cannot be swapped
// in between; O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one.
int openRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) cannotRead(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) cannotRead(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) cannotRead(path, "not a regular file");
    if (info.st_size > kMaxFileBytes) cannotRead(path, "larger than 64 MiB");
    return fd;
}

// The whole file. A read error after the open ends the text where it happened; a file
// that grows past the bound while it is read is refused like one that was too big.
std::string fileBytes(const std::string& path) {
    const int fd = openRegularFile(path);
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (static_cast<int64_t>(bytes.size()) + n > kMaxFileBytes) {
            cannotRead(path, "larger than 64 MiB");
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::string resourcePath(std::string) { return {}; }

std::string fileStringContents(std::string path) {
    std::istringstream file(fileBytes(path));
    std::string text;
    std::string line;
    while (std::getline(file, line)) text += line;
    return text;
}

std::string fileOneLine(std::string path, int n) {
    std::istringstream file(fileBytes(path));
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!std::getline(file, line)) return {};
    }
    if (!std::getline(file, line)) return {};
    return line;
}

std::vector<std::string> fileVectorStringContents(std::string path) {
    std::istringstream file(fileBytes(path));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}
