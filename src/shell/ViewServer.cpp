#include "shell/ViewServer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "shell/ViewPage.h"

#ifdef CUBEARENA_HAVE_HTTPLIB
#include <httplib.h>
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

#ifdef CUBEARENA_HAVE_HTTPLIB

namespace {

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

Result<> ViewServer::start(uint32_t address, int port, ViewBoard& viewBoard,
                           std::string levelSvg) {
    board = &viewBoard;
    level = std::move(levelSvg);
    HttpLimits limits;
    limits.workers = kWorkers;
    limits.readTimeoutMs = kTimeoutMs;
    limits.writeTimeoutMs = kTimeoutMs;
    limits.sendBufferBytes = kSendBufferBytes;
    return http.start(address, port, limits, [this](httplib::Server& routes) {
        for (const PageFile& file : pageFiles()) {
            routes.Get(std::string(file.path),
                       [file](const httplib::Request&, httplib::Response& response) {
                           secure(response);
                           response.set_content(file.body.data(), file.body.size(),
                                                std::string(file.type).c_str());
                       });
        }
        routes.Get("/level", [this](const httplib::Request&, httplib::Response& response) {
            secure(response);
            response.set_content(level, "image/svg+xml");
        });
        routes.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
            serveEvents(*board, response);
        });
    }, "the live view");
}

void ViewServer::stop() {
    if (board != nullptr) board->close();
    http.stop();
}

#else

Result<> ViewServer::start(uint32_t address, int port, ViewBoard&, std::string) {
    return http.start(address, port, {}, nullptr, "the live view");
}

void ViewServer::stop() { http.stop(); }

#endif
