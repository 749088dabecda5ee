#include "shell/Console.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/ConsoleBuffer.h"
#include "core/Timing.h"

namespace {

struct ConsoleWriter {
    int fd = STDOUT_FILENO;
    std::mutex lock;
    std::condition_variable linesWaiting;  // for the writer thread
    std::condition_variable written;       // for the exit flush
    ConsoleBuffer buffer;
    bool closed = false;  // the stream failed for good: lines are discarded

    ConsoleWriter(int fd, size_t capacity, size_t reserve) : fd(fd), buffer(capacity, reserve) {}
};

// Set once and never freed, so lines printed from any thread while the process exits
// still find them. Standard error has a writer of its own, with less room.
std::atomic<ConsoleWriter*> consoleWriter{nullptr};
std::atomic<ConsoleWriter*> errorWriter{nullptr};
constexpr size_t kErrorBufferBytes = kConsoleBufferBytes / 16;

// The journal's priority prefix for lines to fd, or nothing; decided once, from the
// streams the process started with.
std::string_view prefixFor(int fd, LogPriority priority) {
    static const bool journalOut = isJournalStream(STDOUT_FILENO);
    static const bool journalErr = isJournalStream(STDERR_FILENO);
    static constexpr std::string_view kPrefixes[] = {"<0>", "<1>", "<2>", "<3>",
                                                     "<4>", "<5>", "<6>", "<7>"};
    const bool journal = fd == STDOUT_FILENO ? journalOut : fd == STDERR_FILENO && journalErr;
    return journal ? kPrefixes[static_cast<size_t>(priority)] : std::string_view{};
}

void writeDirectly(FILE* stream, std::string_view prefix, std::string_view line) {
    std::string text(prefix);
    text += line;
    text += '\n';
    // One locked write and flush, so lines from the two threads stay whole.
    flockfile(stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    funlockfile(stream);
}

bool queueLine(ConsoleWriter& writer, std::string_view prefix, std::string_view line,
               bool reserved) {
    std::string prefixed;
    if (!prefix.empty()) {
        prefixed.reserve(prefix.size() + line.size());
        prefixed.append(prefix).append(line);
        line = prefixed;
    }
    {
        std::lock_guard<std::mutex> guard(writer.lock);
        if (writer.closed) return true;
        const bool queued =
            reserved ? writer.buffer.pushReservedLine(line) : writer.buffer.pushLine(line);
        if (!queued) return false;
    }
    writer.linesWaiting.notify_one();
    return true;
}

// Some of the bytes to the stream: how many were taken, or -1 once it has failed for
// good (EPIPE when the reader went away, or any other error).
ssize_t writeSome(int fd, std::string_view bytes) {
    for (;;) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // Someone made the stream non-blocking: wait for room as a blocking write would.
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

// The writer thread. Only it takes bytes out, and producers write only into free room, so
// the bytes of front() stay put while they are written without the lock.
void writeLines(ConsoleWriter* writer) {
    std::unique_lock<std::mutex> guard(writer->lock);
    for (;;) {
        writer->linesWaiting.wait(guard, [writer] { return writer->buffer.size() > 0; });
        const std::string_view bytes = writer->buffer.front();
        guard.unlock();
        const ssize_t n = writeSome(writer->fd, bytes);
        guard.lock();
        if (n < 0) {
            writer->closed = true;
            writer->buffer.clear();
            writer->written.notify_all();
            return;
        }
        writer->buffer.consume(static_cast<size_t>(n));
        writer->written.notify_all();
    }
}

void drain(ConsoleWriter* writer) {
    if (writer == nullptr) return;
    std::unique_lock<std::mutex> guard(writer->lock);
    while (writer->buffer.size() > 0 && !writer->closed) {
        const uint64_t before = writer->buffer.taken;
        const bool moved = writer->written.wait_for(
            guard, std::chrono::milliseconds(kConsoleExitStallMs),
            [writer, before] { return writer->buffer.taken != before || writer->closed; });
        if (!moved) return;
    }
}

void flushAtExit() {
    drain(consoleWriter.load(std::memory_order_acquire));
    drain(errorWriter.load(std::memory_order_acquire));
}

ConsoleWriter* startWriter(int fd, size_t capacity) {
    auto* writer = new ConsoleWriter(fd, capacity, kConsoleReservedBytes);
    // std::thread reports a failure to start only by throwing.
    try {
        std::thread(writeLines, writer).detach();
    } catch (const std::system_error&) {
        delete writer;
        return nullptr;
    }
    return writer;
}

// Through the stream's writer once it runs, else directly; false when even the
// reserve had no room.
bool print(const std::atomic<ConsoleWriter*>& writerOf, FILE* stream, std::string_view line,
           LogPriority priority, bool reserved) {
    const std::string_view prefix = prefixFor(fileno(stream), priority);
    ConsoleWriter* writer = writerOf.load(std::memory_order_acquire);
    if (writer == nullptr) {
        writeDirectly(stream, prefix, line);
        return true;
    }
    return queueLine(*writer, prefix, line, reserved);
}

}  // namespace

void printLine(std::string_view line, LogPriority priority) {
    print(consoleWriter, stdout, line, priority, false);
}

void printErrorLine(std::string_view line, LogPriority priority) {
    print(errorWriter, stderr, line, priority, false);
}

void drainConsole() { flushAtExit(); }

bool printReservedLine(std::string_view line) {
    return print(consoleWriter, stdout, line, LogPriority::notice, true);
}

bool isJournalStream(int fd) {
    const char* named = std::getenv("JOURNAL_STREAM");
    if (named == nullptr) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char rest = 0;
    if (std::sscanf(named, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    return status.st_dev == device && status.st_ino == inode;
}

void startConsoleWriter() {
    if (consoleWriter.load(std::memory_order_acquire) != nullptr) return;
    ::signal(SIGPIPE, SIG_IGN);
    // Whatever went out directly stays ahead of the writers' lines.
    std::fflush(stdout);
    std::fflush(stderr);
    ConsoleWriter* writer = startWriter(STDOUT_FILENO, kConsoleBufferBytes);
    if (writer == nullptr) return;
    errorWriter.store(startWriter(STDERR_FILENO, kErrorBufferBytes), std::memory_order_release);
    consoleWriter.store(writer, std::memory_order_release);
    std::atexit(flushAtExit);
}

uint64_t consoleDroppedLines() {
    uint64_t dropped = 0;
    for (ConsoleWriter* writer : {consoleWriter.load(std::memory_order_acquire),
                                  errorWriter.load(std::memory_order_acquire)}) {
        if (writer == nullptr) continue;
        std::lock_guard<std::mutex> guard(writer->lock);
        dropped += writer->buffer.droppedLines;
    }
    return dropped;
}

std::string FailureLog::record(int64_t nowMs) {
    if (reportedAny && nowMs - lastReportMs < intervalMs) {
        ++heldBack;
        return {};
    }
    std::string text(line);
    if (heldBack > 0) {
        text += " (" + std::to_string(heldBack + 1) + " times since the last report)";
    }
    reportedAny = true;
    lastReportMs = nowMs;
    heldBack = 0;
    return text;
}

namespace {
std::mutex failureLogsLock;
}

void reportFailure(FailureLog& log) {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(failureLogsLock);
        text = log.record(getCurrentMillisecond());
    }
    if (!text.empty()) {
        printLine(text, LogPriority::warning);
    }
}
