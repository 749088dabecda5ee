#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/Result.h"

// An HTTP server of our own bounds on one IPv4 address, over cpp-httplib, from a thread
// of its own and a fixed set of workers: what the live view (and any other page the
// server offers) is served by. Every connection is bounded in time (read and write
// timeouts, a few requests on one connection) and in number (the workers and a short
// queue; past them the listener serves one connection itself and accepts no more
// meanwhile, so the kernel's backlog holds the rest).

namespace httplib {
class Server;
}

// True when this build can serve HTTP (it found cpp-httplib).
bool httpAvailable();

struct HttpLimits {
    size_t workers = 2;
    size_t queued = 8;
    int readTimeoutMs = 1000;
    int writeTimeoutMs = 1000;
    size_t requestsPerConnection = 16;
    int idleSeconds = 2;        // a kept-alive connection waits this long for the next request
    size_t bodyBytes = 1024;    // a request's body at most
    int sendBufferBytes = 0;    // each connection's send buffer; 0 leaves the system's
};

struct HttpServer {
    // Binds address:port (network byte order; port 0 picks a free one), lets `routes` add
    // the handlers and starts serving, or says why not, naming `what` ("metrics", "the live
    // view"; always, in a build without cpp-httplib).
    Result<> start(uint32_t address, int port, const HttpLimits& limits,
                   const std::function<void(httplib::Server&)>& routes, const std::string& what);
    // The port it listens on, once started.
    int port() const { return boundPort; }
    // "ADDRESS:PORT", once started.
    std::string address() const;
    // Stops listening, lets the connections being served finish, ends the threads.
    void stop();

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

private:
    std::unique_ptr<httplib::Server> http;
    std::thread listener;
    int boundPort = 0;
    std::string host;
};
