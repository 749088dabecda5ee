#include "world/FileLoader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "world/MapManager.h"

static_assert(kMaxFileBytes >= 4 * 4 * MapManager::kMaxCells,
              "the largest level the loader accepts must fit in a readable file");

namespace {

Fault cannotRead(const std::string& path, const std::string& why) {
    return {"Error reading file at: " + path, "cannot read " + path + ": " + why};
}

// The checks are made on the descriptor that is then read, so the file cannot be swapped
// in between; O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one.
Result<int> openRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return cannotRead(path, std::strerror(errno));
    struct stat info {};
    const char* refusal = nullptr;
    if (::fstat(fd, &info) != 0) {
        refusal = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        refusal = "not a regular file";
    } else if (info.st_size > kMaxFileBytes) {
        refusal = "larger than 64 MiB";
    }
    if (refusal != nullptr) {
        ::close(fd);
        return cannotRead(path, refusal);
    }
    return fd;
}

// The whole file. A read error after the open ends the text where it happened; a file
// that grows past the bound while it is read is refused like one that was too big.
Result<std::string> fileBytes(const std::string& path) {
    const Result<int> fd = openRegularFile(path);
    if (!fd) return *fd.fault;
    std::string bytes;
    // Room for the whole file at once: growing the string as it fills copies it, and a
    // level's text can be tens of megabytes.
    struct stat info {};
    if (::fstat(fd.value, &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<size_t>(info.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.value, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (static_cast<int64_t>(bytes.size()) + n > kMaxFileBytes) {
            ::close(fd.value);
            return cannotRead(path, "larger than 64 MiB");
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd.value);
    return bytes;
}

}  // namespace

std::string resourcePath(std::string) { return {}; }

// The lines joined with nothing between them: the bytes without their line feeds, made
// in place, so a level's text is held once while it is read.
Result<std::string> fileStringContents(std::string path) {
    Result<std::string> text = fileBytes(path);
    if (!text) return text;
    std::erase(text.value, '\n');
    return text;
}

Result<std::string> fileOneLine(std::string path, int n) {
    Result<std::string> bytes = fileBytes(path);
    if (!bytes) return bytes;
    std::istringstream file(std::move(bytes.value));
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!std::getline(file, line)) return std::string();
    }
    if (!std::getline(file, line)) return std::string();
    return line;
}

Result<std::vector<std::string>> fileVectorStringContents(std::string path) {
    Result<std::string> bytes = fileBytes(path);
    if (!bytes) return *bytes.fault;
    std::istringstream file(std::move(bytes.value));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}
