#include "shell/JournalWriter.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {

// Every byte of both pieces, across short writes and interruptions.
bool writeAll(int fd, std::span<const uint8_t> head, std::span<const uint8_t> body) {
    iovec pieces[2] = {{const_cast<uint8_t*>(head.data()), head.size()},
                       {const_cast<uint8_t*>(body.data()), body.size()}};
    iovec* next = pieces;
    int count = 2;
    while (count > 0) {
        const ssize_t written = ::writev(fd, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<size_t>(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<uint8_t*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return true;
}

std::string systemError() { return std::strerror(errno); }

}  // namespace

bool JournalWriter::open(const std::string& file, const JournalHeader& header, std::string& error,
                         size_t bufferBytes) {
    path = file;
    capacity = bufferBytes;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot record to " + path + ": " + systemError();
        return false;
    }
    std::vector<uint8_t> preamble;
    appendJournalPreamble(header, preamble);
    if (!writeAll(fd, preamble, {})) {
        error = "cannot record to " + path + ": " + systemError();
        ::close(fd);
        fd = -1;
        return false;
    }
    // Both buffers whole from the start: recording a tick never allocates.
    filling.reserve(capacity);
    draining.reserve(capacity);
    stopped.store(false, std::memory_order_relaxed);
    // std::thread reports a failure to start only by throwing.
    try {
        thread = std::thread(&JournalWriter::run, this);
    } catch (const std::system_error&) {
        error = "cannot start the journal's thread";
        stopped.store(true, std::memory_order_relaxed);
        ::close(fd);
        fd = -1;
        return false;
    }
    return true;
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
    bool wakeThread = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (overflowed || closing) return;
        if (record.size() > capacity - filling.size()) {
            overflowed = true;
            stopped.store(true, std::memory_order_relaxed);
            stopLine = "Journal stopped at tick " + std::to_string(ticksOffered) +
                       ": the disk fell behind, the game goes on unrecorded";
            stopLinePending.store(true, std::memory_order_release);
            wakeThread = true;
        } else {
            const bool belowHalf = filling.size() < capacity / 2;
            filling.insert(filling.end(), record.begin(), record.end());
            ++fillingSteps;
            wakeThread = belowHalf && filling.size() >= capacity / 2;
        }
    }
    if (wakeThread) wake.notify_one();
}

std::string JournalWriter::takeStopLine() {
    if (!stopLinePending.load(std::memory_order_acquire)) return {};
    std::lock_guard<std::mutex> guard(lock);
    stopLinePending.store(false, std::memory_order_relaxed);
    std::string line;
    line.swap(stopLine);
    return line;
}

void JournalWriter::stopWith(std::string line) {
    std::lock_guard<std::mutex> guard(lock);
    stopped.store(true, std::memory_order_relaxed);
    if (!overflowed) {
        stopLine = std::move(line);
        stopLinePending.store(true, std::memory_order_release);
    }
}

bool JournalWriter::writeSynced(std::span<const uint8_t> head, std::span<const uint8_t> body) {
    if (writeAll(fd, head, body) && ::fdatasync(fd) == 0) return true;
    stopWith("Journal stopped: cannot write " + path + ": " + systemError());
    return false;
}

void JournalWriter::run() {
    for (;;) {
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
            if (!writeSynced(journalBlockFrame(kJournalBlockSteps, draining), draining)) break;
            stepsWritten += steps;
            draining.clear();
        }
        if (finish) {
            std::vector<uint8_t> closingBlock;
            appendJournalClosing(end, stepsWritten, closingBlock);
            // The closing block is framed already; write it whole.
            writeSynced(closingBlock, {});
            break;
        }
    }
    ::close(fd);
    fd = -1;
}

void JournalWriter::close() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    wake.notify_one();
    thread.join();
}
