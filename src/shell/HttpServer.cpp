#include "shell/HttpServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#ifdef CUBEARENA_HAVE_HTTPLIB
#include <httplib.h>
#else
// Nothing to hold: start() refuses.
namespace httplib {
class Server {};
}  // namespace httplib
#endif

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::address() const { return host + ":" + std::to_string(boundPort); }

#ifndef CUBEARENA_HAVE_HTTPLIB

bool httpAvailable() { return false; }

Result<> HttpServer::start(uint32_t, int, const HttpLimits&,
                           const std::function<void(httplib::Server&)>&, const std::string& what) {
    return Fault{{}, "this build cannot serve " + what +
                         ": it was built without cpp-httplib (libcpp-httplib-dev)"};
}

void HttpServer::stop() {}

#else

bool httpAvailable() { return true; }

namespace {

// The library's thread pool queues every connection it accepts, without a bound. This
// one queues a few; past them the listener serves the connection itself. The library
// takes its queue through this interface only, so here our code overrides virtuals.
class BoundedPool : public httplib::TaskQueue {
public:
    BoundedPool(size_t workers, size_t queued) : most(queued) {
        for (size_t i = 0; i < workers; ++i) threads.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> job) override {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (jobs.size() >= most) {
                guard.unlock();
                job();
                return;
            }
            jobs.push_back(std::move(job));
        }
        ready.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        ready.notify_all();
        for (std::thread& t : threads) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> guard(lock);
                ready.wait(guard, [this] { return closing || !jobs.empty(); });
                // What was accepted is still served, each within its timeouts.
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    size_t most;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;  // guarded by lock
    bool closing = false;                    // guarded by lock
    std::vector<std::thread> threads;
};

}  // namespace

Result<> HttpServer::start(uint32_t address, int port, const HttpLimits& limits,
                           const std::function<void(httplib::Server&)>& routes,
                           const std::string& what) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof(text));
    host = text;
    const std::string where = host + ":" + std::to_string(port);
    // The library reports a failure to start its threads only by throwing.
    try {
        http = std::make_unique<httplib::Server>();
        const size_t workers = limits.workers;
        const size_t queued = limits.queued;
        http->new_task_queue = [workers, queued] { return new BoundedPool(workers, queued); };
        http->set_read_timeout(std::chrono::milliseconds(limits.readTimeoutMs));
        http->set_write_timeout(std::chrono::milliseconds(limits.writeTimeoutMs));
        http->set_keep_alive_max_count(limits.requestsPerConnection);
        http->set_keep_alive_timeout(limits.idleSeconds);
        http->set_payload_max_length(limits.bodyBytes);
        const int sendBuffer = limits.sendBufferBytes;
        // The accepted connections inherit the listener's options.
        http->set_socket_options([sendBuffer](int fd) {
            int yes = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            if (sendBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
        });
        routes(*http);
        if (port == 0) {
            boundPort = http->bind_to_any_port(host);
        } else {
            boundPort = http->bind_to_port(host, port) ? port : -1;
        }
        if (boundPort <= 0) {
            http.reset();
            return Fault{{}, "cannot listen for " + what + " on " + where};
        }
        listener = std::thread([this] { http->listen_after_bind(); });
        // stop() works only once the listener runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!http->is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } catch (const std::system_error& e) {
        http.reset();
        return Fault{{}, "cannot serve " + what + " on " + where + ": " + e.what()};
    }
    return {};
}

void HttpServer::stop() {
    if (http == nullptr) return;
    http->stop();
    if (listener.joinable()) listener.join();
    http.reset();
}

#endif
