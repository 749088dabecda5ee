// The metrics: the counts taken from the game's steps, the exposition text as
// Prometheus's own checker reads it, and a real server scraped by a real Prometheus.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "operator/Metrics.h"
#include "operator/OperatorSupport.h"
#include "server/GameFixture.h"
#include "shell/MetricsServer.h"
#include "support/Levels.h"
#include "support/Results.h"

#ifdef CUBEARENA_HAVE_HTTPLIB
#include <httplib.h>
#endif

#include "net/Client.h"

namespace {

using Clock = std::chrono::steady_clock;

bool installed(const std::string& program) {
    return ::access(("/usr/bin/" + program).c_str(), X_OK) == 0;
}
constexpr const char* kWhyNoPrometheus =
    "the Debian package prometheus is not installed (dist/install-packages ci installs it)";

// promtool's verdict on an exposition: its exit status and what it said.
struct Verdict {
    int status = -1;
    std::string said;
};
Verdict promtoolCheck(const std::string& exposition) {
    Subprocess promtool;
    promtool.withInput = true;
    Verdict verdict;
    if (!promtool.spawn({"/usr/bin/promtool", "check", "metrics"})) return verdict;
    promtool.input(exposition);
    promtool.closeInput();
    verdict.status = promtool.waitStatus(10000);
    verdict.said = promtool.output;
    return verdict;
}

// The value of the sample line that starts with `series` ("name{labels}"), or "".
std::string sampleValue(const std::string& text, const std::string& series) {
    const size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return "";
    const size_t start = at + series.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

using MetricsFromGame = GameFixture;

TEST_F(MetricsFromGame, CountsKindsJoinsRemovalsAndSoaksFromTheSteps) {
    TrafficCounts traffic;
    const auto step = [&](int64_t now) {
        const std::vector<GenericMessage> inbox = queued;
        const Outbox& outbox = game->tick(now, queued);
        traffic.countReceived(inbox);
        traffic.countOutbox(outbox);
        queued.clear();
    };
    queue(peers[0], joinRequest("ann"));
    queue(peers[1], joinRequest("bob"));
    queue(peers[2], joinRequest("cid"));
    queue(peers[3], joinRequest("dee"));
    queue(peers[4], joinRequest("eve"));  // the game is full
    step(1000);
    queue(peers[0], keepAlive('1'));
    queue(peers[1], keyEvent('2', 1, true));
    queue(peers[1], mouseEvent('2', 3, 4));
    queue(peers[2], talk('3', "hi"));
    queue(peers[3], leaveRequest('4'));
    queue(peers[0], Bytes{'?', 1, 2});
    step(1016);
    traffic.countOutbox(game->kick('2', 1020));
    step(9000);  // ann and cid are silent past the time-out

    using K = ReceivedKind;
    const auto received = [&](K kind) { return traffic.received[static_cast<size_t>(kind)]; };
    EXPECT_EQ(received(K::join), 5u);
    EXPECT_EQ(received(K::keepAlive), 1u);
    EXPECT_EQ(received(K::key), 1u);
    EXPECT_EQ(received(K::mouse), 1u);
    EXPECT_EQ(received(K::talk), 1u);
    EXPECT_EQ(received(K::leave), 1u);
    EXPECT_EQ(received(K::other), 1u);
    EXPECT_EQ(traffic.joins, 4u);
    const auto removed = [&](Removal why) { return traffic.removals[static_cast<size_t>(why)]; };
    EXPECT_EQ(removed(Removal::leaveRequest), 1u);
    EXPECT_EQ(removed(Removal::kicked), 1u);
    EXPECT_EQ(removed(Removal::timedOut), 2u);
    const auto sent = [&](SentKind kind) { return traffic.sent[static_cast<size_t>(kind)]; };
    EXPECT_EQ(sent(SentKind::idAssignment), 4u);
    EXPECT_EQ(sent(SentKind::gameFull), 1u);
    EXPECT_GT(sent(SentKind::worldState), 0u);
    EXPECT_GT(sent(SentKind::talk), 0u);
}

TEST(MetricsText, PrometheusReadsItAndTheHistogramsAddUp) {
    MetricsSnapshot s;
    s.players = 3;
    s.traffic.joins = 5;
    s.traffic.removals[static_cast<size_t>(Removal::kicked)] = 2;
    s.traffic.sent[static_cast<size_t>(SentKind::worldState)] = 1234;
    s.health.receiptsWithheld = 7;
    s.health.queueDrops = 11;
    s.journalRecording = false;
    s.journalBytes = 4096;
    s.journalStops = 1;
    for (const double seconds : {0.00003, 0.0003, 0.0003, 0.02, 1.5}) s.tickDuration.observe(seconds);
    const std::string text = metricsText(s, "1.0.0");

    EXPECT_EQ(sampleValue(text, "cubearena_build_info{version=\"1.0.0\"}"), "1");
    EXPECT_EQ(sampleValue(text, "cubearena_players"), "3");
    EXPECT_EQ(sampleValue(text, "cubearena_joins_total"), "5");
    EXPECT_EQ(sampleValue(text, "cubearena_removals_total{reason=\"kicked\"}"), "2");
    EXPECT_EQ(sampleValue(text, "cubearena_world_states_sent_total"), "1234");
    EXPECT_EQ(sampleValue(text, "cubearena_flood_limited_total{limit=\"receipt\"}"), "7");
    EXPECT_EQ(sampleValue(text, "cubearena_queue_drops_total"), "11");
    EXPECT_EQ(sampleValue(text, "cubearena_journal_recording"), "0");
    EXPECT_EQ(sampleValue(text, "cubearena_journal_bytes"), "4096");
    EXPECT_EQ(sampleValue(text, "cubearena_journal_stops_total"), "1");
    // Cumulative buckets: 0.0001 holds one, 0.0005 three, 0.025 four, +Inf all five.
    EXPECT_EQ(sampleValue(text, "cubearena_tick_duration_seconds_bucket{le=\"0.0001\"}"), "1");
    EXPECT_EQ(sampleValue(text, "cubearena_tick_duration_seconds_bucket{le=\"0.0005\"}"), "3");
    EXPECT_EQ(sampleValue(text, "cubearena_tick_duration_seconds_bucket{le=\"0.025\"}"), "4");
    EXPECT_EQ(sampleValue(text, "cubearena_tick_duration_seconds_bucket{le=\"0.05\"}"), "4");
    EXPECT_EQ(sampleValue(text, "cubearena_tick_duration_seconds_bucket{le=\"+Inf\"}"), "5");
    EXPECT_EQ(sampleValue(text, "cubearena_tick_duration_seconds_count"), "5");
    EXPECT_EQ(std::stod(sampleValue(text, "cubearena_tick_duration_seconds_sum")), 0.00003 + 0.0003 + 0.0003 + 0.02 + 1.5);

    if (!installed("promtool")) GTEST_SKIP() << kWhyNoPrometheus;
    const Verdict verdict = promtoolCheck(text);
    EXPECT_EQ(verdict.status, 0) << verdict.said;
    EXPECT_EQ(verdict.said, "") << text;
}

#ifdef CUBEARENA_HAVE_HTTPLIB

// What the endpoint serves and refuses, on a board published by hand.
TEST(MetricsEndpoint, ServesOnlyGetOfMetrics) {
    MetricsBoard board;
    MetricsSnapshot s;
    s.players = 2;
    board.publish(s);
    MetricsServer server;
    ASSERT_TRUE(succeeded(server.start(htonl(INADDR_LOOPBACK), 0, board)));
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5, 0);
    const auto got = client.Get("/metrics");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(sampleValue(got->body, "cubearena_players"), "2");
    s.players = 4;
    board.publish(s);
    EXPECT_EQ(sampleValue(client.Get("/metrics")->body, "cubearena_players"), "4");
    EXPECT_EQ(client.Get("/")->status, 404);
    EXPECT_EQ(client.Get("/metrics/../etc")->status, 404);
    EXPECT_EQ(client.Post("/metrics", "x", "text/plain")->status, 404);
    EXPECT_EQ(client.Delete("/metrics")->status, 404);
    server.stop();
}

// A free TCP port on 127.0.0.1, for a program that needs to be told one.
int freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = clientAt(INADDR_LOOPBACK, 0).addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The port out of the server's "Metrics at http://127.0.0.1:PORT/metrics" line.
int metricsPortOf(const ServerProcess& server) {
    const std::string marker = "Metrics at http://127.0.0.1:";
    const size_t at = server.output.find(marker);
    return at == std::string::npos ? 0 : std::stoi(server.output.substr(at + marker.size()));
}

// Asks Prometheus's query API until the query has a result or the time is up.
bool prometheusAnswers(httplib::Client& api, const std::string& query, std::string& last, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        const auto got = api.Get("/api/v1/query", httplib::Params{{"query", query}}, httplib::Headers{});
        if (got && got->status == 200) {
            last = got->body;
            // A vector result with at least one sample.
            if (last.find("\"result\":[{") != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

TEST(MetricsScrape, ARealPrometheusSeesThreeBotsAndTheWorldStates) {
    if (!installed("prometheus") || !installed("promtool")) GTEST_SKIP() << kWhyNoPrometheus;
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText(), {"--metrics", "127.0.0.1:0"})) << server.output;
    const int metricsPort = metricsPortOf(server);
    ASSERT_GT(metricsPort, 0) << server.output;

    TempDir dir;
    const int webPort = freeTcpPort();
    std::ofstream(dir.path + "/prometheus.yml")
        << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        << "scrape_configs:\n  - job_name: cubearena\n    static_configs:\n"
        << "      - targets: ['127.0.0.1:" << metricsPort << "']\n";
    Subprocess prometheus;
    ASSERT_TRUE(prometheus.spawn({"/usr/bin/prometheus", "--config.file=" + dir.path + "/prometheus.yml",
                                  "--storage.tsdb.path=" + dir.path + "/data",
                                  "--web.listen-address=127.0.0.1:" + std::to_string(webPort),
                                  "--log.level=warn"}));

    Subprocess bots;
    ASSERT_TRUE(bots.spawn({CUBEARENA_BOT_PATH, "--bots", "3", "--mode", "idle", "--seconds", "60", "--quiet",
                            "127.0.0.1", std::to_string(server.port)}));

    httplib::Client api("127.0.0.1", webPort);
    api.set_connection_timeout(2, 0);
    api.set_read_timeout(5, 0);
    std::string last;
    EXPECT_TRUE(prometheusAnswers(api, "cubearena_players == 3", last, 40000)) << last << prometheus.output;
    EXPECT_TRUE(prometheusAnswers(api, "rate(cubearena_world_states_sent_total[5s]) > 0", last, 20000))
        << last << prometheus.output;
    EXPECT_TRUE(prometheusAnswers(api, "up{job=\"cubearena\"} == 1", last, 5000)) << last;

    httplib::Client endpoint("127.0.0.1", metricsPort);
    const auto got = endpoint.Get("/metrics");
    ASSERT_TRUE(got);
    const Verdict verdict = promtoolCheck(got->body);
    EXPECT_EQ(verdict.status, 0) << verdict.said;
    EXPECT_EQ(sampleValue(got->body, "cubearena_joins_total"), "3");
}

#else

TEST(MetricsOption, ABuildWithoutHttpRefusesMetricsAtStart) {
    ServerProcess server;
    const std::string level = closedRoom();
    ASSERT_TRUE(server.prepare(&level));
    ASSERT_TRUE(server.launch({"--metrics", "127.0.0.1:0", "0"}));
    EXPECT_EQ(server.waitStatus(kWaitMs), 1);
    EXPECT_NE(server.output.find("Error serving metrics\n"), std::string::npos) << server.output;
    EXPECT_NE(server.errors.find("built without cpp-httplib"), std::string::npos) << server.errors;
}

#endif

}  // namespace
