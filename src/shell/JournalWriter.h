#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/Journal.h"
#include "core/Messages.h"

// Writes a journal on a thread of its own, so that a slow or full disk never holds up the
// game. Each tick's record goes into a buffer of fixed size; the thread writes what has
// gathered as one block at least every kFlushIntervalMs (and when the buffer is half full)
// and syncs it, so a crash loses less than a second. A tick that finds the buffer full
// ends the journal: the thread writes what it holds and a closing block that says the
// journal overflowed, and from then on the game goes on unrecorded.
struct JournalWriter {
    static constexpr size_t kDefaultBufferBytes = size_t{4} << 20;
    static constexpr int64_t kFlushIntervalMs = 500;

    // Creates the file (replacing one there), writes its header and starts the thread;
    // false with a one-line reason.
    bool open(const std::string& path, const JournalHeader& header, std::string& error,
              size_t bufferBytes = kDefaultBufferBytes);

    // The game's side, after each step: what it took in and what it sent. Copies a few
    // hundred bytes under a lock the thread only holds to swap buffers.
    void recordTick(int64_t clockMs, std::span<const GenericMessage> datagrams,
                    std::span<const Client> answering, const SentDigest& sent);
    void recordKick(char player, int64_t clockMs, const SentDigest& sent);
    void recordAnnouncement(std::string_view text, const SentDigest& sent);
    // Once the journal has stopped on its own (overflow, a failed write): the line to
    // print, once; "" at every other call.
    std::string takeStopLine();
    bool recording() const { return !stopped.load(std::memory_order_relaxed); }

    // Writes what is buffered and the closing block, and ends the thread. The journal
    // stays readable up to the last block written if close never comes.
    void close();

    JournalWriter() = default;
    ~JournalWriter() { close(); }
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

private:
    std::string path;
    size_t capacity = 0;

    // The game's side.
    JournalEncoder encoder;
    std::vector<uint8_t> record;  // one step's record, reused
    uint64_t ticksOffered = 0;

    std::mutex lock;
    std::condition_variable wake;
    std::vector<uint8_t> filling;     // guarded by lock
    uint64_t fillingSteps = 0;        // guarded by lock
    bool closing = false;             // guarded by lock
    bool overflowed = false;          // guarded by lock
    std::string stopLine;             // guarded by lock
    std::atomic<bool> stopped{true};  // until open succeeds
    std::atomic<bool> stopLinePending{false};

    // The thread's side.
    std::thread thread;
    int fd = -1;
    std::vector<uint8_t> draining;
    uint64_t stepsWritten = 0;

    void offerRecord();
    void run();
    // Both pieces, then a sync; on a failure the journal stops with the reason.
    bool writeSynced(std::span<const uint8_t> head, std::span<const uint8_t> body);
    void stopWith(std::string line);
};
