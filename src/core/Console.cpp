#include "core/Console.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/ConsoleBuffer.h"
#include "core/Timing.h"

namespace {

struct ConsoleWriter {
    std::mutex lock;
    std::condition_variable linesWaiting;  // for the writer thread
    std::condition_variable written;       // for the exit flush
    ConsoleBuffer buffer{kConsoleBufferBytes, kConsoleReservedBytes};
    bool closed = false;  // standard output failed for good: lines are discarded
};

// Set once and never freed, so lines printed from any thread while the process exits
// still find it.
std::atomic<ConsoleWriter*> consoleWriter{nullptr};

void writeDirectly(std::string_view line) {
    std::string text(line);
    text += '\n';
    // One locked write and flush, so lines from the two threads stay whole.
    flockfile(stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

bool queueLine(ConsoleWriter& writer, std::string_view line, bool reserved) {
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

// Some of the bytes to standard output: how many were taken, or -1 once it has failed
// for good (EPIPE when the reader went away, or any other error).
ssize_t writeSome(std::string_view bytes) {
    for (;;) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // Someone made standard output non-blocking: wait for room as a blocking write would.
        pollfd room{STDOUT_FILENO, POLLOUT, 0};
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
        const ssize_t n = writeSome(bytes);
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

void flushAtExit() {
    ConsoleWriter* writer = consoleWriter.load(std::memory_order_acquire);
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

}  // namespace

void printLine(std::string_view line) {
    ConsoleWriter* writer = consoleWriter.load(std::memory_order_acquire);
    if (writer == nullptr) {
        writeDirectly(line);
        return;
    }
    queueLine(*writer, line, false);
}

bool printReservedLine(std::string_view line) {
    ConsoleWriter* writer = consoleWriter.load(std::memory_order_acquire);
    if (writer == nullptr) {
        writeDirectly(line);
        return true;
    }
    return queueLine(*writer, line, true);
}

void startConsoleWriter() {
    if (consoleWriter.load(std::memory_order_acquire) != nullptr) return;
    ::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);  // whatever went out directly stays ahead of the writer's lines
    auto* writer = new ConsoleWriter;
    // std::thread reports a failure to start only by throwing.
    try {
        std::thread(writeLines, writer).detach();
    } catch (const std::system_error&) {
        delete writer;
        return;
    }
    consoleWriter.store(writer, std::memory_order_release);
    std::atexit(flushAtExit);
}

uint64_t consoleDroppedLines() {
    ConsoleWriter* writer = consoleWriter.load(std::memory_order_acquire);
    if (writer == nullptr) return 0;
    std::lock_guard<std::mutex> guard(writer->lock);
    return writer->buffer.droppedLines;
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
        printLine(text);
    }
}

std::string escapeForConsole(const char* text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += *c;
        }
    }
    return out;
}
