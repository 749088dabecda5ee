#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/Game.h"
#include "support/Datagrams.h"
#include "support/Levels.h"
#include "support/Players.h"

// A peer of the game: an address on 127.0.0.1 and what the game has sent it so far.
struct GamePeer {
    Client client;
    std::vector<Bytes> heard;

    Client asClient() const { return client; }
    // Everything sent to this peer since the last call, in send order.
    std::vector<Bytes> drain() {
        std::vector<Bytes> taken;
        taken.swap(heard);
        return taken;
    }
};

// The game on its own: datagrams are queued as the receive thread would queue them, ticks
// run at given clock readings, and each tick's outbox is delivered to the peers it names.
struct GameFixture : ::testing::Test {
    std::unique_ptr<Game> game = std::make_unique<Game>(7);
    GamePeer peers[5];
    std::vector<GenericMessage> queued;
    Outbox last;  // the outbox of the last tick

    void SetUp() override { SetUpWithLevel(closedRoom()); }

    void SetUpWithLevel(const std::string& level) {
        for (int i = 0; i < 5; ++i) peers[i].client = clientAt(INADDR_LOOPBACK, uint16_t(40001 + i));
        ASSERT_TRUE(levelLoads(game->mapMan, level));
    }

    void queue(const GamePeer& from, const Bytes& bytes) { queueAs(from.asClient(), bytes); }
    void queueAs(const Client& from, const Bytes& bytes) {
        queued.push_back(queuedDatagram(from, bytes));
    }

    // One tick on the queued datagrams; returns its console lines, each ended by "\n".
    std::string tick(int64_t now) {
        last = game->tick(now, queued);
        queued.clear();
        return deliver(last);
    }

    std::string deliver(const Outbox& outbox) {
        for (const Outgoing& out : outbox.datagrams) {
            for (GamePeer& p : peers) {
                if (samePeer(p.client, out.to)) p.heard.push_back(bytesOf(out.datagram));
            }
        }
        std::string console;
        for (const std::string& line : outbox.lines) console += line + "\n";
        return console;
    }

    // Joins peer i and returns the identifier it was assigned (0 if none).
    char join(int i, const std::string& name, int64_t now = 1000) {
        queue(peers[i], joinRequest(name));
        tick(now);
        for (const Bytes& d : peers[i].drain()) {
            const wire::FromServer in = fromServer(d);
            if (in.kind == wire::Reply::IdAssignment) return in.id;
        }
        return 0;
    }

    void drainAll() {
        for (GamePeer& p : peers) p.drain();
    }

    // An empty table whose join and announcement limits start afresh, as a new game's:
    // for cases that join the same peers again and again at one clock reading.
    void freshTable() {
        game->players.clear();
        game->joinLimit = FloodLimit(floodlimits::kJoinsPerAddress, floodlimits::kJoinsTotal);
        game->announcementLimit =
            FloodLimit(floodlimits::kAnnouncementsPerAddress, floodlimits::kAnnouncementsTotal);
        game->joinUnannounced = {};
    }

    // The datagrams of `size` bytes the last tick sent to `to`.
    int sentTo(const Client& to, size_t size) const {
        int n = 0;
        for (const Outgoing& out : last.datagrams) {
            n += samePeer(out.to, to) && static_cast<size_t>(out.datagram.size) == size;
        }
        return n;
    }
};
