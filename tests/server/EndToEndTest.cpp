// The real server program on 127.0.0.1, driven as clients drive it.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/Messages.h"
#include "player/Player.h"
#include "support/Datagrams.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/UdpPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A client of the test: its socket, its identifier and what it has heard.
struct TestClient {
    UdpPeer peer;
    char id = 0;
    std::vector<std::string> lines;  // talk texts heard, in order
    UpdateMessage last;              // the last world state
    int updates = 0;

    // Reads for up to ms, keeping what it hears.
    void listen(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            auto d = peer.receive(static_cast<int>(std::max<long>(left, 1)));
            if (!d) continue;
            keep(*d);
        }
    }
    void keep(const Bytes& d) {
        const wire::FromServer in = fromServer(d);
        if (in.kind == wire::Reply::IdAssignment) id = in.id;
        if (in.kind == wire::Reply::Talk) lines.push_back(in.talk.text);
        if (in.kind == wire::Reply::Update) {
            last = in.update;
            ++updates;
        }
    }
    // Listens until pred holds or ms pass.
    template <typename Pred>
    bool listenUntil(int ms, Pred pred) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (Clock::now() >= end) return false;
            if (auto d = peer.receive(20)) keep(*d);
        }
        return true;
    }
    bool heard(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    const PlayerUpdate* slotOf(char who) const {
        for (const PlayerUpdate& u : last.updates) {
            if (u.id == who) return &u;
        }
        return nullptr;
    }
};

struct EndToEnd : ::testing::Test {
    ServerProcess server;

    void SetUp() override { ASSERT_TRUE(server.start(closedRoom())) << server.output; }

    void send(const TestClient& c, const Bytes& d) { c.peer.sendTo(server.port, d); }
    char joinAs(TestClient& c, const std::string& name) {
        send(c, joinRequest(name));
        c.listenUntil(2000, [&] { return c.id != 0; });
        return c.id;
    }
};

TEST_F(EndToEnd, JoinLeaveAndIdentifierReuse) {
    TestClient a, b, c, d;
    EXPECT_EQ(joinAs(a, "ann"), '1');
    EXPECT_EQ(joinAs(b, "bob"), '2');
    EXPECT_EQ(joinAs(c, "cy"), '3');
    send(b, leaveRequest('2'));
    ASSERT_TRUE(a.listenUntil(2000, [&] { return a.heard("bob disconnected"); }));
    EXPECT_EQ(joinAs(d, "dee"), '2');
    ASSERT_TRUE(a.listenUntil(2000, [&] { return a.last.updates[2].id == '2'; }));
    EXPECT_EQ(a.last.updates[0].id, '1');
    EXPECT_EQ(a.last.updates[1].id, '3');
    EXPECT_STREQ(a.last.updates[2].name, "dee");
    EXPECT_TRUE(server.waitFor("ann joined\nbob joined\ncy joined\nbob disconnected\ndee joined\n", 1000))
        << server.output;
}

TEST_F(EndToEnd, EveryDatagramGetsAReceiptAndAFifthJoinTheFullNotice) {
    TestClient players[4];
    for (auto& p : players) ASSERT_NE(joinAs(p, "p"), 0);
    UdpPeer late;
    late.sendTo(server.port, joinRequest("late"));
    bool receipt = false;
    bool full = false;
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (!(receipt && full) && Clock::now() < end) {
        auto d = late.receive(100);
        if (!d) continue;
        if (d->size() == kReceiptSize) {
            GenericMessage expected;
            expected.data[0] = 'j';
            expected.client.addr = sockaddr_in{};
            receipt = std::memcmp(d->data(), &expected, kReceiptSize) == 0;
        }
        if (*d == Bytes{'f'}) full = true;
    }
    EXPECT_TRUE(receipt);
    EXPECT_TRUE(full);
    EXPECT_TRUE(server.waitFor("Player denied --- Game is full.\n", 1000));
}

TEST_F(EndToEnd, ChatIsRelayedAndSpoofedDatagramsAreIgnored) {
    TestClient a, b;
    joinAs(a, "ann");
    joinAs(b, "bob");
    UdpPeer stranger;
    stranger.sendTo(server.port, talk('1', "spoofed"));
    stranger.sendTo(server.port, leaveRequest('1'));
    send(b, talk('2', "hi ann"));
    ASSERT_TRUE(a.listenUntil(2000, [&] { return a.heard("hi ann"); }));
    a.listen(200);
    EXPECT_FALSE(a.heard("spoofed"));
    EXPECT_FALSE(a.heard("ann disconnected"));
    EXPECT_NE(a.slotOf('1'), nullptr);
}

TEST_F(EndToEnd, WorldStateArrivesEveryTick) {
    TestClient a;
    joinAs(a, "ann");
    a.listen(100);
    const int before = a.updates;
    a.listen(1000);
    // About 60 a second; the bound only asks that the game is ticking.
    EXPECT_GT(a.updates - before, 30);
    EXPECT_LT(a.updates - before, 100) << "one world state a tick, not more";
}

// Aims by mouse events with the server's own rules (360 counts a radian; positive dx
// turns left, positive dy turns down), then holds the shoot key.
TEST_F(EndToEnd, AScriptedSoakScoresAnnouncesAndRespawns) {
    TestClient a, b;
    ASSERT_EQ(joinAs(a, "ann"), '1');
    ASSERT_EQ(joinAs(b, "bob"), '2');
    // Everyone falls to the room's floor; wait until both stand still on it.
    auto landed = [&](char who) {
        const PlayerUpdate* u = a.slotOf(who);
        return u != nullptr && std::fabs(u->position.y - 139.0f) < 0.5f;
    };
    ASSERT_TRUE(a.listenUntil(5000, [&] { return landed('1') && landed('2'); }));

    const PlayerUpdate me = *a.slotOf('1');
    const PlayerUpdate target = *a.slotOf('2');
    const float want = std::atan2(target.position.z - me.position.z, target.position.x - me.position.x);
    const float have = std::atan2(me.direction.z, me.direction.x);
    float turn = want - have;  // about up, positive from +x towards +z
    while (turn > M_PI) turn -= 2 * M_PI;
    while (turn < -M_PI) turn += 2 * M_PI;
    // A yaw of -dx/360 about up turns +x towards -z, so dx = turn * 360.
    const int dx = static_cast<int>(std::lround(turn * 360.0));
    const int dy = static_cast<int>(std::lround(std::asin(me.direction.y) * 360.0));
    send(a, mouseEvent('1', dx, dy));
    send(a, keyEvent('1', KEY_SHOOT, true));
    ASSERT_TRUE(a.listenUntil(2000, [&] { return a.heard("ann soaked bob!"); })) << server.output;
    send(a, keyEvent('1', KEY_SHOOT, false));

    ASSERT_TRUE(a.listenUntil(1000, [&] { return a.slotOf('1')->points == 1; }));
    EXPECT_EQ(a.slotOf('2')->points, -1);
    EXPECT_FLOAT_EQ(a.slotOf('2')->position.x, -1375.2f) << "parked at the death camera";
    EXPECT_TRUE(server.waitFor("ann soaked bob!\n", 1000));

    // Back after four seconds; keep both alive meanwhile.
    const auto end = Clock::now() + std::chrono::seconds(6);
    while (Clock::now() < end && a.slotOf('2')->position.x < 0) {
        send(a, keepAlive('1'));
        send(b, keepAlive('2'));
        a.listen(250);
        b.peer.drain(1);
    }
    EXPECT_GE(a.slotOf('2')->position.x, 0.0f) << "respawned inside the level";
}

TEST_F(EndToEnd, AChatFloodDoesNotStopTheGame) {
    TestClient flooder, player;
    joinAs(flooder, "flood");
    joinAs(player, "ann");
    player.listen(200);
    const long rssBefore = server.residentKiB();

    const Bytes line = talk('1', "spam spam spam");
    std::atomic<bool> stop{false};
    long sent = 0;
    std::thread flood([&] {
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (!stop && Clock::now() < end && sent < 5'000'000) {
            flooder.peer.sendTo(server.port, line);
            ++sent;
        }
    });
    const int before = player.updates;
    const auto started = Clock::now();
    while (Clock::now() - started < std::chrono::seconds(3)) {
        player.peer.sendTo(server.port, keepAlive('2'));
        player.listen(200);
    }
    stop = true;
    flood.join();
    const int during = player.updates - before;
    const long rssAfter = server.residentKiB();

    std::printf("flood: %ld datagrams sent in 3 s; the other player got %d updates; rss %ld -> %ld KiB\n",
                sent, during, rssBefore, rssAfter);
    EXPECT_GT(during, 3 * 15) << "the game kept ticking";
    EXPECT_LT(rssAfter, rssBefore + 128 * 1024) << "memory stays bounded";
    ASSERT_TRUE(server.running()) << "still running";
}

}  // namespace
