#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Server.h"
#include "support/Datagrams.h"
#include "support/Levels.h"
#include "support/Players.h"
#include "support/UdpPeer.h"

// A server on a real socket on an ephemeral port, without its receive thread: tests
// queue datagrams as the receive thread would and drive ticks with a given clock.
struct ServerFixture : ::testing::Test {
    std::unique_ptr<Server> server = std::make_unique<Server>(7);
    uint16_t port = 0;
    UdpPeer peers[5];

    void SetUp() override { SetUpWithLevel(closedRoom()); }

    void SetUpWithLevel(const std::string& level) {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(server->socketInfo.init(0).ok());
        testing::internal::GetCapturedStdout();
        port = static_cast<uint16_t>(server->socketInfo.boundPort());
        std::string error;
        ASSERT_TRUE(levelLoads(server->mapMan, level));
    }

    void TearDown() override { server->cleanup(); }

    // An empty table whose join and announcement limits start afresh, as a new game's:
    // for cases that join the same peers again and again at one clock reading.
    void freshTable() {
        server->players.clear();
        server->game.joinLimit = FloodLimit(floodlimits::kJoinsPerAddress, floodlimits::kJoinsTotal);
        server->game.announcementLimit =
            FloodLimit(floodlimits::kAnnouncementsPerAddress, floodlimits::kAnnouncementsTotal);
        server->game.joinUnannounced = {};
    }

    void queue(const UdpPeer& from, const Bytes& bytes) { queueAs(from.asClient(), bytes); }
    void queueAs(const Client& from, const Bytes& bytes) {
        server->receiver.queueMessage(queuedDatagram(from, bytes));
    }

    // One tick with its console output captured.
    std::string tick(int64_t now) {
        testing::internal::CaptureStdout();
        server->update(now);
        return testing::internal::GetCapturedStdout();
    }

    // Joins peer i and returns the identifier it was assigned (0 if none).
    char join(int i, const std::string& name, int64_t now = 1000) {
        queue(peers[i], joinRequest(name));
        tick(now);
        for (const Bytes& d : peers[i].drain(20)) {
            const wire::FromServer in = fromServer(d);
            if (in.kind == wire::Reply::IdAssignment) return in.id;
        }
        return 0;
    }

    void drainAll() {
        for (UdpPeer& p : peers) p.drain(5);
    }
};
