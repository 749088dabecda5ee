#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/Result.h"
#include "operator/Metrics.h"
#include "shell/HttpServer.h"

// The latest snapshot the main loop published; the HTTP threads copy it out.
struct MetricsBoard {
    std::mutex lock;
    MetricsSnapshot latest;  // guarded by lock

    void publish(const MetricsSnapshot& snapshot);
    MetricsSnapshot copy();
};

// GET /metrics over HTTP on one IPv4 address, from a thread of its own and two workers
// (see shell/HttpServer.h for the bounds).
struct MetricsServer {
    static constexpr size_t kWorkers = 2;
    static constexpr int kTimeoutMs = 1000;

    // Binds address:port (network byte order; port 0 picks a free one) and starts
    // serving `board`, or says why not (always, in a build without cpp-httplib).
    Result<> start(uint32_t address, int port, MetricsBoard& board);
    // The port it listens on, once started.
    int port() const { return http.port(); }
    // "ADDRESS:PORT", once started.
    std::string address() const { return http.address(); }
    // Stops listening, lets the connections being served finish, ends the threads.
    void stop() { http.stop(); }

private:
    HttpServer http;
};
