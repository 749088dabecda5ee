// The real server with --view: the stream's frames carry the positions of the world state
// that the players receive at the same tick, read through the client-side decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "player/Player.h"
#include "shell/ViewServer.h"
#include "support/Datagrams.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/UdpPeer.h"
#include "view/HttpPeer.h"

namespace {

struct Place {
    float x = 0;
    float y = 0;
    float z = 0;
};
using Positions = std::map<char, Place>;

// The number after `key` in `text` from `at` on; `at` moves past it.
float numberAfter(const std::string& text, const std::string& key, size_t& at) {
    at = text.find(key, at);
    if (at == std::string::npos) return 0;
    at += key.size();
    size_t used = 0;
    const float value = std::stof(text.substr(at, 16), &used);
    at += used;
    return value;
}

// Every player's position in each frame of a stream's text.
std::vector<Positions> framesIn(const std::string& stream) {
    std::vector<Positions> frames;
    const std::string frame = "data: {\"type\":\"frame\"";
    for (size_t start = stream.find(frame); start != std::string::npos;
         start = stream.find(frame, start + 1)) {
        const size_t end = stream.find('\n', start);
        if (end == std::string::npos) break;  // not whole yet
        const std::string text = stream.substr(start, end - start);
        Positions positions;
        for (size_t at = text.find("{\"id\":\""); at != std::string::npos;
             at = text.find("{\"id\":\"", at)) {
            const char id = text[at + 7];
            Place place;
            place.x = numberAfter(text, "\"x\":", at);
            place.y = numberAfter(text, "\"y\":", at);
            place.z = numberAfter(text, "\"z\":", at);
            if (at == std::string::npos) break;
            positions[id] = place;
        }
        frames.push_back(positions);
    }
    return frames;
}

// A frame rounds to hundredths.
bool same(const Positions& frame, const Positions& world) {
    if (frame.size() != world.size()) return false;
    for (const auto& [id, at] : frame) {
        const auto w = world.find(id);
        if (w == world.end()) return false;
        const Place& p = w->second;
        if (std::fabs(p.x - at.x) > 0.006f || std::fabs(p.y - at.y) > 0.006f ||
            std::fabs(p.z - at.z) > 0.006f) {
            return false;
        }
    }
    return true;
}

// The world states that have come, and those that come within forMs.
void takeWorldStates(const UdpPeer& peer, int forMs, std::vector<Positions>& into) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        const auto d = peer.receive(static_cast<int>(std::max<int64_t>(0, left.count())));
        if (!d) return;
        const wire::FromServer in = fromServer(*d);
        if (in.kind != wire::Reply::Update) continue;
        Positions positions;
        for (const PlayerUpdate& u : in.update.updates) {
            if (u.id != 0) positions[u.id] = {u.position.x, u.position.y, u.position.z};
        }
        into.push_back(positions);
    }
}

TEST(ViewProcess, FramesCarryThePositionsOfTheWorldStateOfTheirTick) {
    if (!httpAvailable()) GTEST_SKIP() << "built without cpp-httplib: no live view";
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText(), {"--view", "127.0.0.1:0"})) << server.errors;
    const std::string marker = "Live view at http://127.0.0.1:";
    const size_t at = server.output.find(marker);
    ASSERT_NE(at, std::string::npos) << server.output;
    const auto viewPort = static_cast<uint16_t>(std::stoi(server.output.substr(at + marker.size())));

    // Two players that walk forward and turn, so every tick's positions differ.
    UdpPeer peers[2];
    char ids[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(peers[i].sendTo(server.port, joinRequest("walker" + std::to_string(i))));
        for (int tries = 0; tries < 20 && ids[i] == 0; ++tries) {
            const auto d = peers[i].receive(1000);
            if (d && fromServer(*d).kind == wire::Reply::IdAssignment) ids[i] = fromServer(*d).id;
        }
        ASSERT_NE(ids[i], 0) << "player " << i << " got no identifier";
        ASSERT_TRUE(peers[i].sendTo(server.port, keyEvent(ids[i], KEY_FORWARD, true)));
    }

    HttpPeer viewer(viewPort);
    ASSERT_TRUE(viewer.get("/events"));
    ASSERT_TRUE(viewer.readUntil("{\"type\":\"hello\"", 10000)) << viewer.received;
    std::vector<Positions> worldStates;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(viewer.readSome(1));
        for (int i = 0; i < 2; ++i) {
            peers[i].sendTo(server.port, mouseEvent(ids[i], 9, 0));
        }
        takeWorldStates(peers[0], 0, worldStates);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The last frames may belong to world states still on their way.
    takeWorldStates(peers[0], 100, worldStates);

    const std::vector<Positions> frames = framesIn(viewer.received);
    ASSERT_GE(frames.size(), 20u) << viewer.received.substr(0, 400);
    ASSERT_GE(worldStates.size(), 40u);
    size_t withBoth = 0;
    size_t matched = 0;
    for (const Positions& frame : frames) {
        if (frame.size() != 2) continue;
        ++withBoth;
        for (const Positions& world : worldStates) {
            if (same(frame, world)) {
                ++matched;
                break;
            }
        }
    }
    ASSERT_GE(withBoth, 20u);
    EXPECT_EQ(matched, withBoth) << "frames whose positions no world state had";
    // The players moved, so a match means the same tick, not merely the same place.
    const Positions& first = frames.front();
    const Positions& last = frames.back();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(same(first, last));
}

}  // namespace
