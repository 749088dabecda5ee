#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "operator/Metrics.h"

#include "net/Result.h"

// The latest snapshot the main loop published; the HTTP threads copy it out.
struct MetricsBoard {
    std::mutex lock;
    MetricsSnapshot latest;  // guarded by lock

    void publish(const MetricsSnapshot& snapshot);
    MetricsSnapshot copy();
};

namespace httplib {
class Server;
}

// True when this build can serve metrics (it found cpp-httplib).
bool metricsAvailable();

// GET /metrics over HTTP on one IPv4 address, from a thread of its own and a few
// workers. Every connection is bounded in time (read and write timeouts, few requests
// on one connection) and in number (the workers and a short queue; past them the
// listener serves one connection itself and accepts no more meanwhile).
struct MetricsServer {
    static constexpr size_t kWorkers = 2;
    static constexpr size_t kQueued = 8;
    static constexpr int kReadTimeoutMs = 1000;
    static constexpr int kWriteTimeoutMs = 1000;

    // Binds address:port (network byte order; port 0 picks a free one) and starts
    // serving `board`, or says why not (always, in a build without cpp-httplib).
    Result<> start(uint32_t address, int port, MetricsBoard& board);
    // The port it listens on, once started.
    int port() const { return boundPort; }
    // "ADDRESS:PORT", once started.
    std::string address() const;
    // Stops listening, lets the connections being served finish, ends the threads.
    void stop();

    MetricsServer();
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

private:
    std::unique_ptr<httplib::Server> http;
    std::thread listener;
    int boundPort = 0;
    std::string host;
};
