#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/Journal.h"
#include "net/Result.h"
#include "core/Messages.h"

// Where a journal goes. A path names a new file (one already there, or a symbolic link,
// is refused so that nothing is overwritten by mistake), an existing regular file when
// `overwrite` says so, or a pipe (a FIFO, or a shell's >(...)) that a process reads.
// An open descriptor (standard output for "-") is taken as it is.
// `maxBytes` cuts the journal there: the block that would pass it is not written, and
// the journal stops without its closing block, as a crash would leave it.
struct JournalDestination {
    std::string path;
    bool overwrite = false;
    int fd = -1;  // already open: written to, and closed with the journal
    uint64_t maxBytes = 0;  // 0: no bound
};

// An opened destination: the descriptor, and whether syncing it means anything (a
// regular file) or it is a pipe, written without blocking.
struct JournalFile {
    int fd = -1;
    bool pipe = false;
};

// Opens the destination as above, or says in one line why it cannot be used. A FIFO no
// process reads is refused rather than waited on.
Result<JournalFile> openJournalFile(const JournalDestination& destination);

// Writes a journal on a thread of its own, so that a slow or full disk never holds up the
// game. Each tick's record goes into a buffer of fixed size; the thread writes what has
// gathered as one block at least every kFlushIntervalMs (and when the buffer is half full)
// and syncs it, so a crash loses less than a second. A tick that finds the buffer full
// ends the journal: the thread writes what it holds and a closing block that says the
// journal overflowed, and from then on the game goes on unrecorded.
struct JournalWriter {
    static constexpr size_t kDefaultBufferBytes = size_t{4} << 20;
    static constexpr int64_t kFlushIntervalMs = 500;
    // What close gives the disk to take the rest and the closing block.
    static constexpr int64_t kCloseBoundMs = 1000;

    // Opens the destination, writes its header (a pipe's goes first on the thread, so a
    // reader that is slow to start holds nothing up) and starts the thread, or says in
    // one line why not.
    Result<> open(const JournalDestination& destination, const JournalHeader& header,
                  size_t bufferBytes = kDefaultBufferBytes);
    Result<> open(const std::string& path, const JournalHeader& header,
                  size_t bufferBytes = kDefaultBufferBytes) {
        return open(JournalDestination{path}, header, bufferBytes);
    }

    // The game's side, after each step: what it took in and what it sent. Copies a few
    // hundred bytes under a lock the thread only holds to swap buffers.
    void recordTick(int64_t clockMs, std::span<const GenericMessage> datagrams,
                    std::span<const Client> answering, const SentDigest& sent);
    void recordKick(char player, int64_t clockMs, const SentDigest& sent);
    void recordAnnouncement(std::string_view text, const SentDigest& sent);
    // Once the journal has stopped on its own (overflow, a failed write): the line to
    // print, once; "" at every other call.
    std::string takeStopLine();
    bool recording() const { return sink != nullptr && !sink->stopped.load(std::memory_order_relaxed); }
    // Bytes the journal has written so far (its thread's count).
    uint64_t bytesWritten() const {
        return sink != nullptr ? sink->written.load(std::memory_order_relaxed) : 0;
    }

    // Writes what is buffered and the closing block, giving the disk kCloseBoundMs for it,
    // and ends the thread (or leaves it to a disk that does not answer). Returns what to
    // tell the operator: "Journal closed: PATH" once the closing block is on disk, or
    // "Journal not closed: PATH: WHY"; "" when no journal was open.
    std::string close();

    JournalWriter() = default;
    ~JournalWriter() { close(); }
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

private:
    // Everything the thread touches lives here, shared with it, so that a thread stuck
    // in a write to a hung disk can be left behind safely.
    struct Sink {
        std::string path;
        size_t capacity = 0;
        uint64_t maxBytes = 0;
        JournalFile file;

        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable finished;
        std::vector<uint8_t> filling;     // guarded by lock
        uint64_t fillingSteps = 0;        // guarded by lock
        bool closing = false;             // guarded by lock
        bool overflowed = false;          // guarded by lock
        bool done = false;                // guarded by lock: the thread has ended
        bool closedOnDisk = false;        // guarded by lock
        std::string failure;              // guarded by lock: why the journal stopped writing
        std::string stopLine;             // guarded by lock
        std::atomic<bool> stopped{false};
        std::atomic<bool> stopLinePending{false};
        std::atomic<int64_t> giveUpAtMs{0};  // steady clock; 0 until close sets the bound
        std::atomic<uint64_t> unwritten{0};  // bytes of the write under way not yet taken
        std::atomic<uint64_t> written{0};

        // The thread's side.
        std::vector<uint8_t> head;  // a pipe's preamble, written first
        std::vector<uint8_t> draining;
        uint64_t stepsWritten = 0;

        void run();
        // Both pieces, then a sync where one means something; on a failure the journal
        // stops with the reason.
        bool write(std::span<const uint8_t> first, std::span<const uint8_t> second);
        void stopWith(int error);
        void stopWith(std::string why, std::string line);
    };

    // The game's side.
    JournalEncoder encoder;
    std::vector<uint8_t> record;  // one step's record, reused
    uint64_t ticksOffered = 0;
    std::shared_ptr<Sink> sink;
    std::thread thread;

    void offerRecord();
};
