#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "net/Result.h"
#include "shell/HttpServer.h"

// The live view: a page that watches the match, served over HTTP. The main loop publishes
// what the page is to be told (JSON texts, see game/LiveView.h) on a ViewBoard after each
// tick; the HTTP threads only copy texts out of it, so they never touch the game, and the
// main loop never waits for them beyond the board's lock.

struct ViewBoard {
    // Viewers at once; one more is refused with 503.
    static constexpr size_t kMostViewers = 16;
    // Events kept for viewers that have not sent them yet: one that falls further behind
    // cannot keep up and is dropped.
    static constexpr size_t kKeptEvents = 1024;
    // The latest events a viewer is shown when it connects.
    static constexpr size_t kHistory = 32;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> events;  // guarded by lock, the oldest first
    uint64_t firstEvent = 0;         // the number of events.front(); guarded by lock
    std::string frame;               // the latest frame; guarded by lock
    uint64_t frames = 0;             // frames published; guarded by lock
    std::string hello;               // what a viewer is told first; guarded by lock
    bool closing = false;            // guarded by lock
    std::atomic<size_t> viewers{0};
    std::atomic<uint64_t> dropped{0};  // viewers that could not keep up

    // Main thread. True while anyone watches: frames are built only then.
    bool watched() const { return viewers.load(std::memory_order_relaxed) > 0; }
    // Main thread: the events (moved out of `texts`) and, when not null, a new frame.
    void publish(std::vector<std::string>& texts, const std::string* newFrame);
    void setHello(std::string text);
    // Ends every viewer's stream.
    void close();
};

// GET / (the page and its files), GET /level (the level's top view as SVG) and
// GET /events (Server-Sent Events from the board) on one IPv4 address. Each viewer holds
// one worker thread while it watches; a few more serve the rest, each request bounded
// by read and write timeouts. A viewer whose socket stays full for the write timeout, or
// who falls kKeptEvents behind, is dropped.
struct ViewServer {
    static constexpr size_t kWorkers = ViewBoard::kMostViewers + 4;
    static constexpr int kTimeoutMs = 2000;
    // Send buffer of each connection: small, so a viewer that stops reading is found out
    // within seconds rather than after megabytes.
    static constexpr int kSendBufferBytes = 32 * 1024;
    // A stream that has nothing to say sends a comment this often, to find closed ones.
    static constexpr int kKeepAliveMs = 10000;

    // Binds address:port (network byte order; port 0 picks a free one) and serves the page,
    // `levelSvg` and the board, or says why not (always, in a build without cpp-httplib).
    Result<> start(uint32_t address, int port, ViewBoard& board, std::string levelSvg);
    int port() const { return http.port(); }
    // "ADDRESS:PORT", once started.
    std::string address() const { return http.address(); }
    // Ends the streams, stops listening and ends the threads.
    void stop();

    ~ViewServer() { stop(); }

private:
    HttpServer http;
    ViewBoard* board = nullptr;
    std::string level;
};
