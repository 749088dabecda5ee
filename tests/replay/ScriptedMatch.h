#pragma once

// A match played in memory against the real game, recorded step by step as the server's
// shell records it, with a copy of every outbox, so a replay can be held against it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/Game.h"
#include "operator/Version.h"
#include "game/Journal.h"
#include "game/Recording.h"
#include "support/Datagrams.h"
#include "support/Levels.h"

struct ScriptedMatch {
    static constexpr int64_t kStartMs = 1000;
    static constexpr int64_t kTickMs = 17;

    Client alice = clientAt(0x7f000001, 41001);
    Client bob = clientAt(0x7f000001, 41002);
    std::string level = closedRoom();
    Game game{5, 9};
    std::vector<JournalEntry> entries;
    std::vector<std::vector<Outgoing>> sent;  // every step's datagrams, as the game made them
    int64_t clockMs = kStartMs;
    uint64_t soaks = 0;
    // The tick and the index of a mouse datagram of alice's in it, once she turns.
    size_t mouseTick = 0;
    size_t mouseIndex = 0;

    ScriptedMatch() {
        std::string error;
        EXPECT_TRUE(levelLoads(game.mapMan, level));
    }

    JournalHeader header() const {
        JournalHeader h;
        h.programVersion = programVersion();
        h.levelText = level;
        h.spawnSeed = game.spawnSeed;
        h.floodSeed = game.floodSeed;
        return h;
    }

    void keep(JournalEntry entry, const Outbox& outbox) {
        entry.sent = digestOf(outbox);
        for (const GameEvent& e : outbox.events) soaks += e.kind == GameEvent::Kind::soak;
        sent.push_back(outbox.datagrams);
        entries.push_back(std::move(entry));
    }

    void tick(std::vector<GenericMessage> datagrams) {
        JournalEntry entry;
        entry.clockMs = clockMs;
        entry.datagrams = std::move(datagrams);
        const Outbox& outbox = game.tick(clockMs, entry.datagrams, entry.answering);
        keep(std::move(entry), outbox);
        clockMs += kTickMs;
    }

    GenericMessage from(const Client& sender, const Bytes& bytes) const {
        return queuedDatagram(sender, bytes);
    }

    // Alice and bob join; bob walks a while and stops; alice levels her view (her spawn
    // looks up) and sweeps it round with the shoot key held until she has soaked bob
    // twice. The operator says something and kicks bob at the end.
    void play() {
        tick({from(alice, joinRequest("alice")), from(bob, joinRequest("bob"))});
        tick({from(bob, keyEvent('2', KEY_FORWARD, true)), from(alice, mouseEvent('1', 0, 81))});
        for (int n = 0; n < 40; ++n) tick({});
        tick({from(bob, keyEvent('2', KEY_FORWARD, false)),
              from(alice, keyEvent('1', KEY_SHOOT, true))});
        for (int n = 0; n < 3000 && soaks < 2; ++n) {
            if (mouseTick == 0) {
                mouseTick = entries.size();
                mouseIndex = 1;
            }
            // Keep-alives between the turns, as a client sends them.
            tick({from(bob, keepAlive('2')), from(alice, mouseEvent('1', 6, 0))});
        }
        JournalEntry says;
        says.step = JournalStep::announce;
        says.clockMs = clockMs - kTickMs;
        says.text = "last round";
        keep(says, game.announce(says.text));
        JournalEntry kick;
        kick.step = JournalStep::kick;
        kick.clockMs = clockMs - kTickMs + 5;
        kick.player = '2';
        keep(kick, game.kick('2', kick.clockMs));
        tick({from(alice, leaveRequest('1'))});
    }

    std::vector<uint8_t> journal() const { return encodeJournal(header(), entries); }
};
