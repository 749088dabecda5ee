#include "shell/JournalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "game/Journal.h"

namespace {

// Reads from fd onto `bytes` until it holds `want` bytes or the input ends; errno on a
// failed read, 0 otherwise.
int readUpTo(int fd, uint64_t want, std::vector<uint8_t>& bytes) {
    constexpr size_t kPiece = size_t{1} << 20;
    while (bytes.size() < want) {
        const size_t have = bytes.size();
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(want - have, kPiece));
        bytes.resize(have + piece);
        const ssize_t n = ::read(fd, bytes.data() + have, piece);
        bytes.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
    }
    return 0;
}

}  // namespace

Result<std::vector<uint8_t>> readJournalFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    const auto refuse = [&](const std::string& why) -> Result<std::vector<uint8_t>> {
        return Fault{{}, "cannot read " + path + ": " + why};
    };
    // The checks are made on the descriptor that is then read; O_NONBLOCK keeps the open
    // of a FIFO without a writer from waiting for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return refuse("it is a directory");
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        return refuse("not a regular file or a pipe");
    }
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > kMaxJournalFileBytes) {
        return refuse("larger than the 4 GiB this program reads");
    }
    // From here a pipe's reads wait for its writer; one without a writer reads as empty.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(std::strerror(errno));
    }

    // Up to what the framing asks for next, until the input ends short of it or the
    // framing wants no more.
    JournalFraming framing;
    for (;;) {
        const Result<uint64_t> want = framing.next(bytes);
        if (!want) return refuse(want.fault->reason);
        if (want.value <= bytes.size()) break;
        if (const int failure = readUpTo(fd, want.value, bytes); failure != 0) {
            return refuse(std::strerror(failure));
        }
        if (bytes.size() < want.value) break;
    }
    return bytes;
}
