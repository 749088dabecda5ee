#include "shell/MetricsServer.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <system_error>
#include <vector>

#include "operator/Version.h"

#ifdef CUBEARENA_HAVE_HTTPLIB
#include <httplib.h>
#else
// Nothing to hold: start() refuses.
namespace httplib {
class Server {};
}  // namespace httplib
#endif

void MetricsBoard::publish(const MetricsSnapshot& snapshot) {
    std::lock_guard<std::mutex> guard(lock);
    latest = snapshot;
}

MetricsSnapshot MetricsBoard::copy() {
    std::lock_guard<std::mutex> guard(lock);
    return latest;
}

#ifdef CUBEARENA_HAVE_HTTPLIB

bool metricsAvailable() { return true; }

namespace {

// The library's thread pool queues every connection it accepts, without a bound. This
// one queues a few; past them the listener serves the connection itself, so it stops
// accepting until one is done and the kernel's backlog holds the rest. The library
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

constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace

#endif

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer() { stop(); }

std::string MetricsServer::address() const { return host + ":" + std::to_string(boundPort); }

#ifndef CUBEARENA_HAVE_HTTPLIB

bool metricsAvailable() { return false; }

Result<> MetricsServer::start(uint32_t, int, MetricsBoard&) {
    return Fault{{}, "this build serves no metrics: it was built without cpp-httplib (libcpp-httplib-dev)"};
}

void MetricsServer::stop() {}

#else

Result<> MetricsServer::start(uint32_t address, int port, MetricsBoard& board) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof(text));
    host = text;
    const std::string where = host + ":" + std::to_string(port);
    // The library reports a failure to start its threads only by throwing.
    try {
        http = std::make_unique<httplib::Server>();
        http->new_task_queue = [] { return new BoundedPool(kWorkers, kQueued); };
        http->set_read_timeout(std::chrono::milliseconds(kReadTimeoutMs));
        http->set_write_timeout(std::chrono::milliseconds(kWriteTimeoutMs));
        http->set_keep_alive_max_count(16);
        http->set_keep_alive_timeout(2);
        http->set_payload_max_length(1024);
        http->Get("/metrics", [&board](const httplib::Request&, httplib::Response& response) {
            response.set_content(metricsText(board.copy(), projectVersion()), kExpositionType);
        });
        if (port == 0) {
            boundPort = http->bind_to_any_port(host);
            if (boundPort <= 0) {
                const Fault fault{{}, "cannot listen for metrics on " + where};
                http.reset();
                return fault;
            }
        } else if (!http->bind_to_port(host, port)) {
            const Fault fault{{}, "cannot listen for metrics on " + where};
            http.reset();
            return fault;
        } else {
            boundPort = port;
        }
        listener = std::thread([this] { http->listen_after_bind(); });
        // stop() works only once the listener runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!http->is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } catch (const std::system_error& e) {
        const Fault fault{{}, "cannot serve metrics on " + where + ": " + e.what()};
        http.reset();
        return fault;
    }
    return {};
}

void MetricsServer::stop() {
    if (http == nullptr) return;
    http->stop();
    if (listener.joinable()) listener.join();
    http.reset();
}

#endif
