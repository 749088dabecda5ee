// Join and leave churn against the real server: from one address on many ports, and
// from 200 forged source addresses. A watching player hears at most 10, and 20,
// announcements in any second, and an honest player still joins at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Datagrams.h"
#include "support/Levels.h"
#include "support/RawUdp.h"
#include "support/ServerProcess.h"
#include "support/UdpPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A join, then leaves for the identifiers another player could have: what a churner who
// never reads its answers sends, over and over.
std::vector<Bytes> churnCycle() {
    std::vector<Bytes> cycle{joinRequest("churn")};
    for (char id = '2'; id <= '4'; ++id) cycle.push_back(leaveRequest(id));
    return cycle;
}

bool isAnnouncement(const Bytes& d) {
    if (d.size() != kTalkSize) return false;
    const std::string text = talkText(d);
    const auto endsWith = [&](const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith(" joined") || endsWith(" disconnected");
}

struct Figures {
    std::vector<int> perSecond;  // announcements the watcher heard, by second
    int64_t honestIdMs = -1;     // from the honest join to its id
    int64_t honestHeardMs = -1;  // from the honest join to the watcher hearing it
    long cycles = 0;
    int honestAsks = 0;

    int busiest() const {
        int most = 0;
        for (int n : perSecond) most = std::max(most, n);
        return most;
    }
};

// `seconds` of churn by `send` (one cycle a call); half-way an honest player joins.
template <typename Send>
Figures measure(ServerProcess& server, int seconds, Send send) {
    Figures f;
    UdpPeer watcher(0x7F000002);
    EXPECT_TRUE(watcher.sendTo(server.port, joinRequest("watcher")));
    char watcherId = 0;
    while (const std::optional<Bytes> d = watcher.receive(2000)) {
        if (d->size() == 2 && (*d)[0] == 's') {
            watcherId = static_cast<char>((*d)[1]);
            break;
        }
    }
    EXPECT_NE(watcherId, 0);
    UdpPeer honest(0x7F000003);
    const Clock::time_point start = Clock::now();
    const Clock::time_point honestAt = start + std::chrono::milliseconds(seconds * 500);
    bool honestSent = false;
    Clock::time_point lastAsked = start;
    Clock::time_point lastKeepAlive = start;
    f.perSecond.assign(static_cast<size_t>(seconds), 0);
    const auto msSince = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    for (Clock::time_point now = start; now < start + std::chrono::seconds(seconds); now = Clock::now()) {
        for (int n = 0; n < 20; ++n, ++f.cycles) send();
        // A datagram may be lost in a flood that fills the server's socket buffer (on a
        // busy machine), so the honest client asks again every 200 ms, as a client does.
        if (f.honestIdMs < 0 && now >= honestAt && (!honestSent || now - lastAsked > std::chrono::milliseconds(200))) {
            EXPECT_TRUE(honest.sendTo(server.port, joinRequest("honest")));
            honestSent = true;
            lastAsked = now;
            ++f.honestAsks;
        }
        if (now - lastKeepAlive > std::chrono::milliseconds(500)) {
            watcher.sendTo(server.port, keepAlive(watcherId));
            lastKeepAlive = now;
        }
        const size_t second = static_cast<size_t>(msSince(start) / 1000);
        while (watcher.pending()) {
            const std::optional<Bytes> d = watcher.receive(0);
            if (!d) break;
            if (!isAnnouncement(*d)) continue;
            if (second < f.perSecond.size()) ++f.perSecond[second];
            if (talkText(*d) == "honest joined" && f.honestHeardMs < 0) f.honestHeardMs = msSince(honestAt);
        }
        while (honestSent && f.honestIdMs < 0 && honest.pending()) {
            const std::optional<Bytes> d = honest.receive(0);
            if (d && d->size() == 2 && (*d)[0] == 's') f.honestIdMs = msSince(honestAt);
        }
    }
    return f;
}

void report(const char* what, const Figures& f) {
    std::string bins;
    for (int n : f.perSecond) bins += " " + std::to_string(n);
    std::printf("%s: %ld cycles sent; announcements heard per second:%s; honest id after %lld ms "
                "(%d requests), heard joining after %lld ms\n",
                what, f.cycles, bins.c_str(), static_cast<long long>(f.honestIdMs), f.honestAsks,
                static_cast<long long>(f.honestHeardMs));
}

// The busiest second within `most`, the honest player in and announced, the server up.
void expectHeldTo(const char* what, const Figures& f, int most, ServerProcess& server) {
    report(what, f);
    EXPECT_LE(f.busiest(), most);
    EXPECT_GE(f.honestIdMs, 0);
    EXPECT_LE(f.honestIdMs, 1000) << "the honest player joins at once, or at a retry";
    EXPECT_GE(f.honestHeardMs, 0) << "and is announced";
    EXPECT_LE(f.honestHeardMs, f.honestIdMs + 300);
    EXPECT_TRUE(server.running());
}

TEST(ChurnProcessTest, ChurnFromOneAddressOnManyPortsReachesAWatcherAtTenASecondAtMost) {
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText()));
    std::vector<std::unique_ptr<UdpPeer>> churners;
    for (int i = 0; i < 32; ++i) churners.push_back(std::make_unique<UdpPeer>(0x7F000005));
    const std::vector<Bytes> cycle = churnCycle();
    size_t next = 0;
    const Figures f = measure(server, 4, [&] {
        const UdpPeer& from = *churners[next++ % churners.size()];
        for (const Bytes& d : cycle) from.sendTo(server.port, d);
        from.countWaiting(0);  // its answers are not read: keep its buffer from filling
    });
    expectHeldTo("one address, 32 ports", f, 10, server);
}

TEST(ChurnProcessTest, ChurnFromTwoHundredForgedAddressesReachesAWatcherAtTwentyASecondAtMost) {
    const RawUdpSender raw;
    if (!raw.ok()) GTEST_SKIP() << "needs root for raw sockets (forged source addresses)";
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText()));
    const std::vector<Bytes> cycle = churnCycle();
    uint32_t next = 0;
    const Figures f = measure(server, 4, [&] {
        const uint32_t source = 0x7F010001 + next++ % 200;  // 127.1.0.1 to 127.1.0.200
        for (const Bytes& d : cycle) raw.send(source, 40000, static_cast<uint16_t>(server.port), d);
    });
    expectHeldTo("200 forged addresses", f, 20, server);
}

}  // namespace
