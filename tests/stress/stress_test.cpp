// The real server under load: four clients play (move, turn, shoot, chat) while other
// sockets send junk, short, oversized and spoofed datagrams as fast as they can. The
// game must go on for the players, the flood must change nothing in it, and the
// server's memory must stay bounded. Built with the sanitizers, the server must also
// report nothing.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Messages.h"
#include "player/Player.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/UdpPeer.h"
#include "support/Text.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kFloodTime = std::chrono::seconds(6);
constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr int kFrameMs = 16;

// A queue that grew with the flood would take hundreds of megabytes in these seconds.
// The sanitizer builds shadow memory and keep freed blocks in quarantine (the server gets
// a smaller one, see ServerProcess), so they get more room.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryGrowthKiB = 160 * 1024;
#elif defined(__SANITIZE_THREAD__)
constexpr long kMemoryGrowthKiB = 128 * 1024;
#else
constexpr long kMemoryGrowthKiB = 64 * 1024;
#endif

// A sending socket on a loopback address of its own choosing, which never reads what the
// server answers.
struct FloodSocket {
    int fd = -1;
    explicit FloodSocket(uint32_t address) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in addr = clientAt(address, 0).addr;
        ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
        int size = 1 << 12;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    ~FloodSocket() { ::close(fd); }
    FloodSocket(const FloodSocket&) = delete;
    FloodSocket& operator=(const FloodSocket&) = delete;
    void send(uint16_t port, const uint8_t* bytes, size_t count) const {
        const sockaddr_in to = loopbackAddress(port);
        ::sendto(fd, bytes, count, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
};

// Junk of every length: empty and one- or two-byte datagrams, random bytes up to the
// 512 the server reads, and oversized ones it must cut.
Bytes junk(std::mt19937& random) {
    const unsigned pick = random() % 10;
    size_t length = 0;
    if (pick == 0) length = random() % 3;
    else if (pick <= 2) length = 513 + random() % 1500;
    else length = 3 + random() % 510;
    Bytes d(length);
    for (uint8_t& b : d) b = static_cast<uint8_t>(random());
    return d;
}

// Well-formed datagrams that name the players but come from other addresses, and join
// requests into the full game.
Bytes spoofed(std::mt19937& random) {
    const char id = static_cast<char>('1' + random() % 4);
    switch (random() % 6) {
        case 0: return keyEvent(id, static_cast<int8_t>(random() % 8), random() % 2 == 0);
        case 1: return mouseEvent(id, static_cast<int32_t>(random()), static_cast<int32_t>(random()));
        case 2: return talk(id, "SPOOF");
        case 3: return leaveRequest(id);
        case 4: return keepAlive(id);
        default: return joinRequest("intruder");
    }
}

struct Flood {
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::vector<std::thread> threads;

    void start(uint16_t port) {
        // Junk from five sockets on the players' own address, spoofed datagrams from
        // other loopback addresses and from the players' address on other ports.
        threads.emplace_back([this, port] {
            run(port, {0x7F000001, 0x7F000001, 0x7F000001, 0x7F000001, 0x7F000001}, junk, 1);
        });
        threads.emplace_back([this, port] {
            run(port, {0x7F000002, 0x7F000003, 0x7F000004, 0x7F000005, 0x7F000001}, spoofed, 2);
        });
    }
    void run(uint16_t port, std::vector<uint32_t> addresses, Bytes (*make)(std::mt19937&),
             uint32_t seed) {
        // As fast as they can with what the server and the players leave of the
        // machine: a flood from the network costs the server's host nothing to make.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        std::vector<std::unique_ptr<FloodSocket>> sockets;
        for (uint32_t a : addresses) sockets.push_back(std::make_unique<FloodSocket>(a));
        std::mt19937 random(seed);
        long count = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            for (const auto& s : sockets) {
                const Bytes d = make(random);
                s->send(port, d.data(), d.size());
                ++count;
            }
        }
        sent += count;
    }
    void finish() {
        stop = true;
        for (std::thread& t : threads) t.join();
        threads.clear();
    }
    ~Flood() { finish(); }
};

// One of the four players: what it sends each frame and what it has seen.
struct Player4 {
    UdpPeer peer;
    char id = 0;
    int index = 0;
    int updates = 0;
    // Counted over pairs of updates in which the player was alive in both: a soaked
    // player sits out four seconds, when the server rightly ignores its input.
    int aliveSeen = 0;
    int turnsSeen = 0;    // of those, updates in which its own direction had changed
    int movesSeen = 0;    // of those, updates in which its own position had changed
    bool shootingSeen = false;
    bool hasLast = false;
    PlayerUpdate last;
    UpdateMessage lastWorld;
    std::vector<std::string> heard;

    void keep(const Bytes& d) {
        const wire::FromServer in = fromServer(d);
        if (in.kind == wire::Reply::IdAssignment) id = in.id;
        if (in.kind == wire::Reply::Talk) heard.push_back(in.talk.text);
        if (in.kind != wire::Reply::Update) return;
        ++updates;
        lastWorld = in.update;
        for (const PlayerUpdate& u : lastWorld.updates) {
            if (u.id != id || id == 0) continue;
            // The death camera lies outside the level, at negative x.
            if (hasLast && u.position.x >= 0 && last.position.x >= 0) {
                ++aliveSeen;
                const vec3 a = u.direction, b = last.direction;
                if (a.x != b.x || a.y != b.y || a.z != b.z) ++turnsSeen;
                const vec3 p = u.position, q = last.position;
                if (p.x != q.x || p.y != q.y || p.z != q.z) ++movesSeen;
            }
            shootingSeen = shootingSeen || u.shooting == 1;
            last = u;
            hasLast = true;
        }
    }
    void drain() {
        while (auto d = peer.receive(0)) keep(*d);
    }
    bool heardText(const std::string& text) const {
        return std::find(heard.begin(), heard.end(), text) != heard.end();
    }

    // Turning all the time; walking, strafing, jumping and shooting on schedules of
    // their own; a chat line a second; keep-alives besides.
    void play(uint16_t port, int frame) {
        const int f = frame + index * 17;
        peer.sendTo(port, mouseEvent(id, 4 + index, (f / 30) % 2 == 0 ? 1 : -1));
        if (f % 60 == 0) peer.sendTo(port, keyEvent(id, KEY_FORWARD, true));
        if (f % 60 == 40) peer.sendTo(port, keyEvent(id, KEY_FORWARD, false));
        if (f % 45 == 0) peer.sendTo(port, keyEvent(id, KEY_STRAFE_PLUS, (f / 45) % 2 == 0));
        if (f % 90 == 10) peer.sendTo(port, keyEvent(id, KEY_JUMP, true));
        if (f % 90 == 12) peer.sendTo(port, keyEvent(id, KEY_JUMP, false));
        // Held keys are sent again, as a client does: a press can be lost in the flood or
        // come while the player is dead, when the server ignores it.
        if (f % 80 < 30 && f % 5 == 0) peer.sendTo(port, keyEvent(id, KEY_SHOOT, true));
        if (f % 80 == 30) peer.sendTo(port, keyEvent(id, KEY_SHOOT, false));
        if (frame % 60 == 0) peer.sendTo(port, talk(id, chatLine(frame / 60)));
        if (frame % 20 == 0) peer.sendTo(port, keepAlive(id));
    }
    std::string chatLine(int n) const { return "from " + std::to_string(index) + " #" + std::to_string(n); }
};

TEST(StressTest, FourPlayersPlayOnThroughAFloodOfJunkAndSpoofedDatagrams) {
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText())) << server.output;

    Player4 players[4];
    for (int i = 0; i < 4; ++i) {
        players[i].index = i;
        players[i].peer.sendTo(server.port, joinRequest("player" + std::to_string(i)));
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (players[i].id == 0 && Clock::now() < end) {
            if (auto d = players[i].peer.receive(50)) players[i].keep(*d);
        }
        ASSERT_EQ(players[i].id, '1' + i) << server.output;
    }

    // Plays for `length`, a frame every 16 ms; returns the frames played. The console is
    // read as it goes, so the server never blocks on a full pipe.
    int frame = 0;
    long peakKiB = 0;
    auto playFor = [&](Clock::duration length) {
        const auto end = Clock::now() + length;
        auto next = Clock::now();
        while (Clock::now() < end) {
            for (Player4& p : players) p.play(server.port, frame);
            ++frame;
            next += milliseconds(kFrameMs);
            while (Clock::now() < next) {
                for (Player4& p : players) p.drain();
                server.readSome(1);
            }
            if (frame % 16 == 0) peakKiB = std::max(peakKiB, server.residentKiB());
        }
    };

    playFor(std::chrono::seconds(1));
    const long baselineKiB = server.residentKiB();
    int before[4];
    for (int i = 0; i < 4; ++i) before[i] = players[i].updates;
    const size_t outputBefore = server.output.size();

    Flood flood;
    flood.start(server.port);
    const auto floodStart = Clock::now();
    playFor(kFloodTime);
    flood.finish();
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    int during[4];
    for (int i = 0; i < 4; ++i) during[i] = players[i].updates - before[i];
    const std::string floodOutput = server.output.substr(outputBefore);

    int afterFlood[4];
    for (int i = 0; i < 4; ++i) afterFlood[i] = players[i].updates;
    playFor(kQuietTime);

    std::printf("stress: %ld flood datagrams in %.1f s; updates per player during the flood %d %d %d %d "
                "(%.0f expected at 60 a second); rss %ld KiB at the start, %ld KiB at the peak\n",
                flood.sent.load(), floodSeconds, during[0], during[1], during[2], during[3],
                floodSeconds * 60, baselineKiB, peakKiB);

    // The server lives and its sanitizers found nothing.
    EXPECT_TRUE(server.pid > 0 && ::kill(server.pid, 0) == 0) << "the server is gone";
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer",
                               "ERROR: LeakSanitizer"}) {
        EXPECT_EQ(server.errors.find(report), std::string::npos) << server.errors;
        EXPECT_EQ(server.output.find(report), std::string::npos) << server.output;
    }

    int aliveInAll = 0;
    for (int i = 0; i < 4; ++i) {
        const Player4& p = players[i];
        // The world state kept coming: a loose bound, a fraction of the tick rate.
        EXPECT_GT(during[i], static_cast<int>(floodSeconds * 60 / 3)) << "player " << i;
        EXPECT_GT(p.updates - afterFlood[i], 20) << "player " << i << " after the flood";
        // Its inputs kept taking effect while it was alive: it turns every frame, walks or
        // strafes most of the time, and holds shoot for 30 frames of every 80.
        EXPECT_GT(p.turnsSeen, p.aliveSeen / 2) << "player " << i << " alive " << p.aliveSeen;
        EXPECT_GT(p.movesSeen, p.aliveSeen / 4) << "player " << i << " alive " << p.aliveSeen;
        if (p.aliveSeen >= 120) {
            EXPECT_TRUE(p.shootingSeen) << "player " << i;
        }
        aliveInAll += p.aliveSeen;
        // A line a second from each of the others; a flood that fills the server's socket
        // buffer can cost a few of them, as it would on a real network.
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            int lines = 0;
            for (int n = 0; n < frame / 60 + 1; ++n) lines += p.heardText(players[j].chatLine(n));
            EXPECT_GE(lines, 3) << i << " heard from " << j;
        }
        // The spoofed datagrams changed nothing: no forged line relayed, nobody removed.
        EXPECT_FALSE(p.heardText("SPOOF")) << "player " << i;
        int present = 0;
        for (const PlayerUpdate& u : p.lastWorld.updates) present += u.id != 0;
        EXPECT_EQ(present, 4) << "player " << i;
    }
    // A soak needs a living shooter, so someone is nearly always alive: the checks above
    // saw plenty of play.
    EXPECT_GT(aliveInAll, 240);
    EXPECT_EQ(occurrences(server.output, " disconnected"), 0) << server.output;

    // The refusals of the flood's join requests were printed at the limited rate.
    const int refusals = occurrences(floodOutput, "Player denied --- Game is full.");
    EXPECT_GT(refusals, 0);
    EXPECT_LE(refusals, 40 + static_cast<int>(20 * floodSeconds) + 20);

    EXPECT_LT(peakKiB - baselineKiB, kMemoryGrowthKiB) << "memory stays bounded";
}

}  // namespace
