#include "shell/MetricsServer.h"

#include "operator/Version.h"

#ifdef CUBEARENA_HAVE_HTTPLIB
#include <httplib.h>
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

namespace {

constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace

Result<> MetricsServer::start(uint32_t address, int port, MetricsBoard& board) {
    HttpLimits limits;
    limits.workers = kWorkers;
    limits.readTimeoutMs = kTimeoutMs;
    limits.writeTimeoutMs = kTimeoutMs;
    return http.start(address, port, limits, [&board](httplib::Server& routes) {
        routes.Get("/metrics", [&board](const httplib::Request&, httplib::Response& response) {
            response.set_content(metricsText(board.copy(), projectVersion()), kExpositionType);
        });
    }, "metrics");
}

#else

Result<> MetricsServer::start(uint32_t address, int port, MetricsBoard&) {
    return http.start(address, port, {}, nullptr, "metrics");
}

#endif
