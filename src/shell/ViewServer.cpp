#include "shell/ViewServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <system_error>
#include <utility>

#include "shell/ViewPage.h"

#ifdef CUBEARENA_HAVE_HTTPLIB
#include <httplib.h>
#else
// Nothing to hold: start() refuses.
namespace httplib {
class Server {};
}  // namespace httplib
#endif

void ViewBoard::publish(std::vector<std::string>& texts, const std::string* newFrame) {
    if (texts.empty() && newFrame == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (std::string& text : texts) events.push_back(std::move(text));
        while (events.size() > kKeptEvents) {
            events.pop_front();
            ++firstEvent;
        }
        if (newFrame != nullptr) {
            frame = *newFrame;
            ++frames;
        }
    }
    texts.clear();
    changed.notify_all();
}

void ViewBoard::setHello(std::string text) {
    std::lock_guard<std::mutex> guard(lock);
    hello = std::move(text);
}

void ViewBoard::close() {
    {
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    changed.notify_all();
}

ViewServer::ViewServer() = default;

ViewServer::~ViewServer() { stop(); }

std::string ViewServer::address() const { return host + ":" + std::to_string(boundPort); }

#ifndef CUBEARENA_HAVE_HTTPLIB

bool viewAvailable() { return false; }

bool ViewServer::start(uint32_t, int, ViewBoard&, std::string, std::string& error) {
    error = "this build has no live view: it was built without cpp-httplib (libcpp-httplib-dev)";
    return false;
}

void ViewServer::stop() {}

#else

bool viewAvailable() { return true; }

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

// What one stream has sent so far.
struct Viewer {
    bool greeted = false;
    uint64_t nextEvent = 0;
    uint64_t framesSeen = 0;
};

void appendEvent(std::string& out, const std::string& json) {
    out += "data: ";
    out += json;
    out += "\n\n";
}

// The next piece of a viewer's stream, waiting for the board to change if need be. False
// when the stream is to end: the server is closing, or the viewer fell too far behind.
bool nextPiece(ViewBoard& board, Viewer& viewer, std::string& out) {
    std::unique_lock<std::mutex> guard(board.lock);
    if (!viewer.greeted) {
        viewer.greeted = true;
        // The page reconnects by itself this soon after the stream ends.
        out += "retry: 2000\n\n";
        if (!board.hello.empty()) appendEvent(out, board.hello);
        const size_t history = std::min(board.events.size(), ViewBoard::kHistory);
        viewer.nextEvent = board.firstEvent + board.events.size() - history;
    } else {
        const auto news = [&] {
            return board.closing || board.firstEvent + board.events.size() > viewer.nextEvent ||
                   board.frames != viewer.framesSeen;
        };
        if (!board.changed.wait_for(guard, std::chrono::milliseconds(ViewServer::kKeepAliveMs),
                                    news)) {
            out += ":\n\n";
            return true;
        }
    }
    if (board.closing) return false;
    if (viewer.nextEvent < board.firstEvent) {
        board.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    for (uint64_t n = viewer.nextEvent; n < board.firstEvent + board.events.size(); ++n) {
        appendEvent(out, board.events[static_cast<size_t>(n - board.firstEvent)]);
    }
    viewer.nextEvent = board.firstEvent + board.events.size();
    // Only the latest frame: one the viewer missed is of no more use.
    if (board.frames != viewer.framesSeen && !board.frame.empty()) appendEvent(out, board.frame);
    viewer.framesSeen = board.frames;
    return true;
}

void serveEvents(ViewBoard& board, httplib::Response& response) {
    if (board.viewers.fetch_add(1) >= ViewBoard::kMostViewers) {
        board.viewers.fetch_sub(1);
        response.status = 503;
        response.set_header("Retry-After", "5");
        response.set_content("too many viewers\n", "text/plain; charset=utf-8");
        return;
    }
    response.set_header("Cache-Control", "no-store");
    auto viewer = std::make_shared<Viewer>();
    response.set_chunked_content_provider(
        "text/event-stream",
        [&board, viewer](size_t, httplib::DataSink& sink) {
            std::string piece;
            if (!nextPiece(board, *viewer, piece)) return false;
            // Blocks for the write timeout at most: a viewer whose socket stays full that
            // long cannot keep up, and the stream ends here.
            if (!sink.write(piece.data(), piece.size())) {
                board.dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
            return true;
        },
        [&board](bool) { board.viewers.fetch_sub(1); });
}

// The page's own files only, and nothing from elsewhere.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void secure(httplib::Response& response) {
    response.set_header("Content-Security-Policy", kPagePolicy);
    response.set_header("X-Content-Type-Options", "nosniff");
}

}  // namespace

bool ViewServer::start(uint32_t address, int port, ViewBoard& viewBoard, std::string levelSvg,
                       std::string& error) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof(text));
    host = text;
    board = &viewBoard;
    level = std::move(levelSvg);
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
        // The accepted connections inherit the listener's buffer size.
        http->set_socket_options([](int fd) {
            int yes = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            int bytes = kSendBufferBytes;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
        });
        for (const PageFile& file : pageFiles()) {
            http->Get(std::string(file.path),
                      [file](const httplib::Request&, httplib::Response& response) {
                          secure(response);
                          response.set_content(file.body.data(), file.body.size(),
                                               std::string(file.type).c_str());
                      });
        }
        http->Get("/level", [this](const httplib::Request&, httplib::Response& response) {
            secure(response);
            response.set_content(level, "image/svg+xml");
        });
        http->Get("/events", [this](const httplib::Request&, httplib::Response& response) {
            serveEvents(*board, response);
        });
        if (port == 0) {
            boundPort = http->bind_to_any_port(host);
            if (boundPort <= 0) {
                error = "cannot listen for the live view on " + where;
                http.reset();
                return false;
            }
        } else if (!http->bind_to_port(host, port)) {
            error = "cannot listen for the live view on " + where;
            http.reset();
            return false;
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
        error = "cannot serve the live view on " + where + ": " + e.what();
        http.reset();
        return false;
    }
    return true;
}

void ViewServer::stop() {
    if (http == nullptr) return;
    board->close();
    http->stop();
    if (listener.joinable()) listener.join();
    http.reset();
}

#endif
