// The live view's HTTP side in-process, against a board the test publishes on: what it
// serves and refuses, the order of a stream, the bound on viewers, and a viewer that
// stops reading, which is dropped while the others go on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/ViewPage.h"
#include "shell/ViewServer.h"
#include "view/HttpPeer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 10000;

struct ViewServerTest : ::testing::Test {
    ViewBoard board;
    ViewServer server;

    void SetUp() override {
        if (!httpAvailable()) GTEST_SKIP() << "built without cpp-httplib: no live view";
        board.setHello("{\"type\":\"hello\"}");
        const Result<> started = server.start(htonl(INADDR_LOOPBACK), 0, board, "<svg>level</svg>");
        ASSERT_TRUE(started.ok()) << started.fault->reason;
    }
    void TearDown() override { server.stop(); }

    uint16_t port() const { return static_cast<uint16_t>(server.port()); }

    void publishEvent(const std::string& text) {
        std::vector<std::string> texts{text};
        board.publish(texts, nullptr);
    }
    void publishFrame(const std::string& text) {
        std::vector<std::string> none;
        board.publish(none, &text);
    }

    // Waits until the board counts `n` viewers.
    bool viewersBecome(size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (board.viewers.load() != n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

// Publishes a frame of `bytes` every `everyMs` until stopped, as the main loop would.
struct FramePublisher {
    std::atomic<bool> over{false};
    std::atomic<uint64_t> published{0};
    std::thread thread;

    FramePublisher(ViewBoard& board, size_t bytes, int everyMs) {
        thread = std::thread([this, &board, bytes, everyMs] {
            std::vector<std::string> none;
            while (!over.load()) {
                const std::string frame =
                    "{\"type\":\"frame\",\"n\":" + std::to_string(published.load()) + ",\"pad\":\"" +
                    std::string(bytes, 'x') + "\"}";
                board.publish(none, &frame);
                ++published;
                std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
            }
        });
    }
    ~FramePublisher() {
        over.store(true);
        thread.join();
    }
};

TEST_F(ViewServerTest, ServesThePageItsFilesAndTheLevelAndNothingElse) {
    HttpPeer page(port());
    ASSERT_TRUE(page.get("/"));
    ASSERT_TRUE(page.readToEnd(kWaitMs));
    EXPECT_EQ(page.received.rfind("HTTP/1.1 200", 0), 0u) << page.received;
    EXPECT_NE(page.received.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    EXPECT_NE(page.received.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
    EXPECT_NE(page.body().find("<script type=\"module\" src=\"/view.js\"></script>"),
              std::string::npos);

    ASSERT_FALSE(pageFiles().empty());
    for (const PageFile& file : pageFiles()) {
        HttpPeer peer(port());
        ASSERT_TRUE(peer.get(std::string(file.path)));
        ASSERT_TRUE(peer.readToEnd(kWaitMs)) << file.path;
        EXPECT_EQ(peer.received.rfind("HTTP/1.1 200", 0), 0u) << file.path;
        EXPECT_EQ(peer.body(), file.body) << file.path;
        // Nothing is fetched from elsewhere: the only URL in the page is SVG's namespace.
        const std::string body(file.body);
        for (size_t at = body.find("//"); at != std::string::npos; at = body.find("//", at + 2)) {
            const bool comment = at == 0 || body[at - 1] == '\n' || body[at - 1] == ' ';
            const std::string svg = "http://www.w3.org/2000/svg";
            const bool svgNamespace = at >= 5 && body.compare(at - 5, svg.size(), svg) == 0;
            EXPECT_TRUE(comment || svgNamespace)
                << file.path << ": " << body.substr(at < 10 ? 0 : at - 10, 40);
        }
    }

    HttpPeer level(port());
    ASSERT_TRUE(level.get("/level"));
    ASSERT_TRUE(level.readToEnd(kWaitMs));
    EXPECT_NE(level.received.find("Content-Type: image/svg+xml"), std::string::npos);
    EXPECT_EQ(level.body(), "<svg>level</svg>");

    struct Refusal {
        std::string method;
        std::string path;
    };
    // Nothing but reading: no other path, no other method.
    for (const Refusal& r : {Refusal{"GET", "/admin"}, Refusal{"GET", "/events/x"},
                             Refusal{"POST", "/events"}, Refusal{"PUT", "/"},
                             Refusal{"DELETE", "/level"}}) {
        HttpPeer peer(port());
        ASSERT_TRUE(peer.send(HttpPeer::request(r.method, r.path)));
        peer.readToEnd(kWaitMs);
        EXPECT_EQ(peer.received.rfind("HTTP/1.1 4", 0), 0u) << r.method << " " << r.path << ": "
                                                            << peer.received.substr(0, 40);
    }
}

TEST_F(ViewServerTest, AStreamSaysHelloTheLatestEventsThenWhatComes) {
    for (int i = 0; i < 40; ++i) publishEvent("{\"n\":" + std::to_string(i) + "}");
    publishFrame("{\"frame\":\"old\"}");
    HttpPeer viewer(port());
    ASSERT_TRUE(viewer.get("/events"));
    ASSERT_TRUE(viewer.readUntil("data: {\"n\":39}\n\n", kWaitMs)) << viewer.received;
    EXPECT_NE(viewer.received.find("Content-Type: text/event-stream"), std::string::npos);
    const std::string body = viewer.body();
    // The history: the last 32 events, after the retry delay and the hello.
    const size_t first = body.find("data: {\"n\":8}");
    ASSERT_NE(first, std::string::npos) << body;
    EXPECT_EQ(body.find("data: {\"n\":7}"), std::string::npos);
    EXPECT_LT(body.find("retry: 2000\n\n"), body.find("data: {\"type\":\"hello\"}\n\n"));
    EXPECT_LT(body.find("data: {\"type\":\"hello\"}"), first);
    size_t previous = first;
    for (int i = 9; i < 40; ++i) {
        const size_t at = body.find("data: {\"n\":" + std::to_string(i) + "}");
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_GT(at, previous) << i;
        previous = at;
    }
    // Then a frame (the latest only) and events as they are published.
    ASSERT_TRUE(viewer.readUntil("{\"frame\":\"old\"}", kWaitMs));
    const size_t seen = viewer.received.size();
    publishEvent("{\"n\":40}");
    publishFrame("{\"frame\":\"new\"}");
    ASSERT_TRUE(viewer.readUntil("{\"frame\":\"new\"}", kWaitMs, seen)) << viewer.received.substr(seen);
    EXPECT_LT(viewer.received.find("{\"n\":40}", seen), viewer.received.find("{\"frame\":\"new\"}"));
}

TEST_F(ViewServerTest, SixteenViewersAtOnceTheSeventeenthGets503) {
    FramePublisher publisher(board, 100, 20);
    std::vector<std::unique_ptr<HttpPeer>> viewers;
    for (size_t i = 0; i < ViewBoard::kMostViewers; ++i) {
        viewers.push_back(std::make_unique<HttpPeer>(port()));
        ASSERT_TRUE(viewers.back()->get("/events"));
        ASSERT_TRUE(viewers.back()->readUntil("{\"type\":\"hello\"}", kWaitMs)) << i;
    }
    ASSERT_TRUE(viewersBecome(ViewBoard::kMostViewers));
    HttpPeer refused(port());
    ASSERT_TRUE(refused.get("/events"));
    ASSERT_TRUE(refused.readToEnd(kWaitMs));
    EXPECT_EQ(refused.received.rfind("HTTP/1.1 503", 0), 0u) << refused.received;
    // The page and the level are still served meanwhile.
    HttpPeer page(port());
    ASSERT_TRUE(page.get("/"));
    ASSERT_TRUE(page.readToEnd(kWaitMs));
    EXPECT_EQ(page.received.rfind("HTTP/1.1 200", 0), 0u);

    // One leaves: its stream ends at the next frame, and a newcomer gets its place.
    viewers.pop_back();
    ASSERT_TRUE(viewersBecome(ViewBoard::kMostViewers - 1));
    HttpPeer next(port());
    ASSERT_TRUE(next.get("/events"));
    EXPECT_TRUE(next.readUntil("{\"type\":\"hello\"}", kWaitMs)) << next.received;
    EXPECT_EQ(board.viewers.load(), ViewBoard::kMostViewers);
}

TEST_F(ViewServerTest, AViewerThatStopsReadingIsDroppedAndTheOthersGoOn) {
    // A small receive buffer that is never read: its socket fills within a second.
    HttpPeer stuck(port(), 4096);
    ASSERT_TRUE(stuck.get("/events"));
    HttpPeer reader(port());
    ASSERT_TRUE(reader.get("/events"));
    ASSERT_TRUE(reader.readUntil("{\"type\":\"hello\"}", kWaitMs));
    ASSERT_TRUE(viewersBecome(2));

    FramePublisher publisher(board, 8000, 5);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (board.viewers.load() > 1 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(reader.readSome(10));
        reader.received.clear();  // only what comes matters, not what came
    }
    EXPECT_EQ(board.viewers.load(), 1u) << "the stuck viewer is still served";
    EXPECT_GE(board.dropped.load(), 1u);
    // The reader goes on getting frames, the newest ones.
    const uint64_t after = publisher.published.load();
    ASSERT_TRUE(reader.readUntil("\"n\":" + std::to_string(after + 5), kWaitMs));
    EXPECT_FALSE(reader.closed);
}

TEST_F(ViewServerTest, StoppingEndsEveryStream) {
    HttpPeer viewer(port());
    ASSERT_TRUE(viewer.get("/events"));
    ASSERT_TRUE(viewer.readUntil("{\"type\":\"hello\"}", kWaitMs));
    server.stop();
    EXPECT_TRUE(viewer.readToEnd(kWaitMs));
    EXPECT_EQ(board.viewers.load(), 0u);
}

}  // namespace
