// Each player's chat is relayed up to its limit: a person's pace in full, a flood cut to
// the burst and the rate, and the flooder stays connected all the while.

#include <gtest/gtest.h>

#include <string>

#include "game/FloodLimit.h"
#include "server/GameFixture.h"

namespace {

using ChatLimitTest = GameFixture;

TEST_F(ChatLimitTest, ANormalPaceIsRelayedInFullAndAFloodIsCutToBurstAndRate) {
    const FloodRate rate = floodlimits::kChatLinesPerPlayer;
    struct Case {
        const char* what;
        int linesPerTick;
        int everyTicks;  // one tick in this many carries lines
        int seconds;
        int64_t expected;  // lines the other player receives; -1: every line sent
    };
    const Case cases[] = {
        {"a line a second", 1, 60, 10, -1},
        {"four lines a second", 1, 15, 10, -1},
        {"a paste of ten lines once", 10, 100000, 10, -1},
        {"a paste of ten lines every two seconds", 10, 120, 10, -1},
        {"a line every tick", 1, 1, 10, rate.burst + rate.perSecond * 10},
        {"a hundred lines every tick", 100, 1, 10, rate.burst + rate.perSecond * 10},
    };
    for (const Case& c : cases) {
        freshTable();
        join(0, "talker", 0);
        join(1, "listener", 0);
        drainAll();
        const uint64_t withheldBefore = game->outbox.counts.chatLinesWithheld;
        int64_t sent = 0;
        int64_t received = 0;
        // 60 ticks a second, each 1000/60 ms later; the first tick has the joins' clock.
        for (int t = 0; t <= c.seconds * 60; ++t) {
            const int64_t now = t * 1000 / 60;
            if (t % c.everyTicks == 0) {
                for (int n = 0; n < c.linesPerTick; ++n, ++sent) queue(peers[0], talk('1', "hi"));
            }
            // A flooder sends nothing else: its withheld lines keep it connected.
            if (c.everyTicks > 1) queue(peers[0], keepAlive('1'));
            queue(peers[1], keepAlive('2'));
            tick(now);
            received += sentTo(peers[1].client, kTalkSize);
        }
        EXPECT_EQ(received, c.expected < 0 ? sent : c.expected) << c.what;
        EXPECT_EQ(game->outbox.counts.chatLinesWithheld - withheldBefore,
                  static_cast<uint64_t>(sent - received))
            << c.what;
        EXPECT_EQ(game->players.size(), 2u) << c.what << ": the flooder stays connected";
    }
}

}  // namespace
