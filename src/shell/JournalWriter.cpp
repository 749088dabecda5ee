#include "shell/JournalWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <system_error>

namespace {

std::string systemError(int error = errno) { return std::strerror(error); }

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr const char* kExists = "the file exists (--record-overwrite replaces it)";
constexpr const char* kNeitherFileNorPipe = "not a regular file or a pipe";

// A pipe is written without blocking, so that a reader that stops reading holds up the
// journal's thread only until close gives up on it; SIGPIPE would end the server when
// the reader goes away, so a failed write says so instead.
bool makePipe(int fd) {
    std::signal(SIGPIPE, SIG_IGN);
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

Fault refuse(const std::string& path, const std::string& why, int fd = -1) {
    if (fd >= 0) ::close(fd);
    return {{}, "cannot record to " + path + ": " + why};
}

// A descriptor already open: a regular file is synced, a pipe or socket is not.
Result<JournalFile> adopt(const JournalDestination& to) {
    struct stat info {};
    if (::fstat(to.fd, &info) != 0) return refuse(to.path, systemError(), to.fd);
    if (S_ISREG(info.st_mode)) return JournalFile{to.fd, false};
    if ((S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) && makePipe(to.fd)) return JournalFile{to.fd, true};
    return refuse(to.path, kNeitherFileNorPipe, to.fd);
}

}  // namespace

Result<JournalFile> openJournalFile(const JournalDestination& to) {
    if (to.fd >= 0) return adopt(to);
    const std::string& path = to.path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT) return refuse(path, systemError());
        // O_EXCL: a file or link that appeared since is refused, never followed.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return refuse(path, errno == EEXIST ? kExists : systemError());
        return JournalFile{fd, false};
    }
    // A pipe may sit behind a link (a shell's /dev/fd/63): writing to it replaces nothing.
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && S_ISFIFO(target.st_mode)) {
        // Without a reader a FIFO's open would wait for one; non-blocking, it fails at once.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return refuse(path, errno == ENXIO ? "no process reads from the pipe" : systemError());
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISFIFO(opened.st_mode) || !makePipe(fd)) {
            return refuse(path, kNeitherFileNorPipe, fd);
        }
        return JournalFile{fd, true};
    }
    if (S_ISLNK(link.st_mode)) return refuse(path, "it is a symbolic link");
    if (!S_ISREG(link.st_mode)) return refuse(path, kNeitherFileNorPipe);
    if (!to.overwrite) return refuse(path, kExists);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(path, errno == ELOOP ? "it is a symbolic link" : systemError());
    // Checked on the descriptor: what was looked at above may have been swapped since.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return refuse(path, kNeitherFileNorPipe, fd);
    }
    if (::ftruncate(fd, 0) != 0) return refuse(path, systemError(), fd);
    return JournalFile{fd, false};
}

namespace {

// Every byte of both pieces, across short writes and interruptions, counting down `left`;
// a pipe that takes nothing is waited on until `giveUpAtMs` (once set) has passed. False
// with errno set.
bool writeAll(const JournalFile& file, std::span<const uint8_t> head, std::span<const uint8_t> body,
              const std::atomic<int64_t>& giveUpAtMs, std::atomic<uint64_t>& left) {
    left.store(head.size() + body.size(), std::memory_order_relaxed);
    iovec pieces[2] = {{const_cast<uint8_t*>(head.data()), head.size()},
                       {const_cast<uint8_t*>(body.data()), body.size()}};
    iovec* next = pieces;
    int count = 2;
    while (count > 0) {
        const ssize_t written = ::writev(file.fd, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN || !file.pipe) return false;
            const int64_t giveUpAt = giveUpAtMs.load(std::memory_order_relaxed);
            if (giveUpAt != 0 && steadyMs() >= giveUpAt) {
                errno = ETIMEDOUT;
                return false;
            }
            // A short wait, so that the bound close sets is seen soon.
            pollfd wait{file.fd, POLLOUT, 0};
            ::poll(&wait, 1, 50);
            continue;
        }
        left.fetch_sub(static_cast<uint64_t>(written), std::memory_order_relaxed);
        auto done = static_cast<size_t>(written);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<uint8_t*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

}  // namespace

Result<> JournalWriter::open(const JournalDestination& destination, const JournalHeader& header,
                             size_t bufferBytes) {
    const Result<JournalFile> opening = openJournalFile(destination);
    if (!opening) return *opening.fault;
    const JournalFile file = opening.value;
    auto opened = std::make_shared<Sink>();
    opened->path = destination.path;
    opened->capacity = bufferBytes;
    opened->maxBytes = destination.maxBytes;
    opened->file = file;
    std::vector<uint8_t> preamble;
    appendJournalPreamble(header, preamble);
    if (destination.maxBytes != 0 && preamble.size() > destination.maxBytes) {
        ::close(file.fd);
        return Fault{{}, "cannot record to " + destination.path + ": its header alone (" +
                             std::to_string(preamble.size()) + " bytes) is larger than the budget of " +
                             std::to_string(destination.maxBytes) + " bytes"};
    }
    if (file.pipe) {
        opened->head = std::move(preamble);
    } else if (!writeAll(file, preamble, {}, opened->giveUpAtMs, opened->unwritten)) {
        const Fault fault{{}, "cannot record to " + destination.path + ": " + systemError()};
        ::close(file.fd);
        return fault;
    } else {
        opened->written.store(preamble.size(), std::memory_order_relaxed);
    }
    // Both buffers whole from the start: recording a tick never allocates.
    opened->filling.reserve(bufferBytes);
    opened->draining.reserve(bufferBytes);
    // std::thread reports a failure to start only by throwing.
    try {
        thread = std::thread([opened] { opened->run(); });
    } catch (const std::system_error&) {
        ::close(file.fd);
        return Fault{{}, "cannot start the journal's thread"};
    }
    sink = std::move(opened);
    encoder = {};
    ticksOffered = 0;
    return {};
}

void JournalWriter::recordTick(int64_t clockMs, std::span<const GenericMessage> datagrams,
                               std::span<const Client> answering, const SentDigest& sent) {
    if (!recording()) return;
    record.clear();
    encoder.encodeTick(clockMs, datagrams, answering, sent, record);
    offerRecord();
    ++ticksOffered;
}

void JournalWriter::recordKick(char player, int64_t clockMs, const SentDigest& sent) {
    if (!recording()) return;
    record.clear();
    encoder.encodeKick(player, clockMs, sent, record);
    offerRecord();
}

void JournalWriter::recordAnnouncement(std::string_view text, const SentDigest& sent) {
    if (!recording()) return;
    record.clear();
    encoder.encodeAnnouncement(text, sent, record);
    offerRecord();
}

void JournalWriter::offerRecord() {
    Sink& s = *sink;
    bool wakeThread = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.overflowed || s.closing) return;
        if (record.size() > s.capacity - s.filling.size()) {
            s.overflowed = true;
            s.stopped.store(true, std::memory_order_relaxed);
            s.stopLine = "Journal stopped at tick " + std::to_string(ticksOffered) +
                         ": the disk fell behind, the game goes on unrecorded";
            s.stopLinePending.store(true, std::memory_order_release);
            wakeThread = true;
        } else {
            const bool belowHalf = s.filling.size() < s.capacity / 2;
            s.filling.insert(s.filling.end(), record.begin(), record.end());
            ++s.fillingSteps;
            wakeThread = belowHalf && s.filling.size() >= s.capacity / 2;
        }
    }
    if (wakeThread) s.wake.notify_one();
}

std::string JournalWriter::takeStopLine() {
    if (sink == nullptr || !sink->stopLinePending.load(std::memory_order_acquire)) return {};
    std::lock_guard<std::mutex> guard(sink->lock);
    sink->stopLinePending.store(false, std::memory_order_relaxed);
    std::string line;
    line.swap(sink->stopLine);
    return line;
}

void JournalWriter::Sink::stopWith(int error) {
    if (error == ETIMEDOUT) {
        stopWith("the reader took nothing for " + std::to_string(kCloseBoundMs) + " ms", "");
    } else {
        stopWith("cannot write: " + systemError(error),
                 "Journal stopped: cannot write " + path + ": " + systemError(error));
    }
}

void JournalWriter::Sink::stopWith(std::string why, std::string line) {
    std::lock_guard<std::mutex> guard(lock);
    stopped.store(true, std::memory_order_relaxed);
    failure = std::move(why);
    if (!overflowed && !closing && !line.empty()) {
        stopLine = std::move(line);
        stopLinePending.store(true, std::memory_order_release);
    }
}

bool JournalWriter::Sink::write(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    const uint64_t size = first.size() + second.size();
    if (maxBytes != 0 && written.load(std::memory_order_relaxed) + size > maxBytes) {
        const std::string budget = "the budget of " + std::to_string(maxBytes) + " bytes";
        unwritten.store(size, std::memory_order_relaxed);
        stopWith("it reached " + budget,
                 "Journal stopped: " + path + " reached " + budget + ", the match goes on unrecorded");
        return false;
    }
    // A pipe cannot be synced, and needs not be: what it took is the reader's.
    const bool ok = writeAll(file, first, second, giveUpAtMs, unwritten) &&
                    (file.pipe || ::fdatasync(file.fd) == 0);
    if (!ok) {
        stopWith(errno);
        return false;
    }
    written.fetch_add(size, std::memory_order_relaxed);
    return true;
}

void JournalWriter::Sink::run() {
    bool closed = false;
    bool healthy = head.empty() || write(head, {});
    while (healthy) {
        uint64_t steps = 0;
        bool finish = false;
        JournalEnd end = JournalEnd::closed;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait_for(guard, std::chrono::milliseconds(kFlushIntervalMs), [this] {
                return closing || overflowed || filling.size() >= capacity / 2;
            });
            filling.swap(draining);
            steps = fillingSteps;
            fillingSteps = 0;
            finish = closing || overflowed;
            if (overflowed) end = JournalEnd::overflowed;
        }
        if (!draining.empty()) {
            if (!write(journalBlockFrame(kJournalBlockSteps, draining), draining)) break;
            stepsWritten += steps;
            draining.clear();
        }
        if (finish) {
            std::vector<uint8_t> closingBlock;
            appendJournalClosing(end, stepsWritten, closingBlock);
            // The closing block is framed already; write it whole.
            closed = write(closingBlock, {});
            break;
        }
    }
    ::close(file.fd);
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        closedOnDisk = closed;
    }
    finished.notify_all();
}

std::string JournalWriter::close() {
    if (!thread.joinable()) return {};
    Sink& s = *sink;
    s.giveUpAtMs.store(steadyMs() + kCloseBoundMs, std::memory_order_relaxed);
    bool done = false;
    std::string line;
    {
        std::unique_lock<std::mutex> guard(s.lock);
        s.closing = true;
        s.stopped.store(true, std::memory_order_relaxed);
        s.wake.notify_one();
        done = s.finished.wait_for(guard, std::chrono::milliseconds(kCloseBoundMs + 200),
                                   [&s] { return s.done; });
        if (done && s.closedOnDisk) {
            line = "Journal closed: " + s.path;
        } else {
            const uint64_t held = s.unwritten.load(std::memory_order_relaxed) + s.filling.size();
            const std::string why =
                done ? s.failure
                     : "the disk took nothing for " + std::to_string(kCloseBoundMs) + " ms";
            line = "Journal not closed: " + s.path + ": " + why + "; " + std::to_string(held) +
                   " bytes not written, it replays up to its last whole block";
        }
    }
    // A thread stuck in a write to a disk that does not answer is left to it; it holds
    // its own share of the sink.
    if (done) {
        thread.join();
    } else {
        thread.detach();
    }
    return line;
}
