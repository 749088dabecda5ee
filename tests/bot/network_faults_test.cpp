// The bot on a link that loses datagrams, against the real game on a simulated clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"

namespace {

using bot::kMillisecond;
using bot::kSecond;
using bot::Micros;

// Loses the first datagram for which `is` holds, and nothing else.
std::function<bool(int, const std::string&)> loseFirst(bool (*is)(const std::string&)) {
    auto lost = std::make_shared<bool>(false);
    return [lost, is](int, const std::string& bytes) {
        if (*lost || !is(bytes)) return false;
        return *lost = true;
    };
}

bool isJoinRequest(const std::string& bytes) { return bytes.rfind("jbot", 0) == 0; }
bool isIdAssignment(const std::string& bytes) {
    return bytes.size() == size_t(wire::kIdAssignmentSize) && bytes[0] == 's';
}

TEST(NetworkFaults, ABotJoinsOnceWhateverPartOfTheJoinIsLost) {
    struct Case {
        const char* what;
        bool fromBot;  // the join request is lost, else the identifier
        const char* joinedLine;
    };
    const Case cases[] = {
        {"join request lost", true, "bot joined as player 1"},
        // Joining again would make a second player at the same address.
        {"identifier lost", false,
         "bot joined as player 1 (the world state showed it before its identifier came)"},
    };
    for (const Case& c : cases) {
        Harness h(Harness::options(1, bot::Mode::Idle));
        (c.fromBot ? h.lostFromBot : h.lostToBot) =
            loseFirst(c.fromBot ? isJoinRequest : isIdAssignment);
        h.start();
        h.runFor(3 * kSecond);
        ASSERT_FALSE(h.fleet.finished) << c.what << "\n" << h.all();
        EXPECT_EQ(h.count(c.joinedLine), 1) << c.what << "\n" << h.all();
        EXPECT_EQ(h.count("joined as player"), 1) << c.what << "\n" << h.all();
        EXPECT_EQ(h.arrivals(0, "jbot").size(), 1u) << c.what;
        ASSERT_EQ(h.game->players.size(), 1u) << c.what;
        EXPECT_EQ(h.fleet.bots[0].id, '1') << c.what;
        EXPECT_FALSE(h.arrivals(0, "x1").empty()) << c.what << ": it keeps its player alive";
    }
}

// A partition shorter than the server's timeout drops no one; a longer one drops the
// players, and the bots join again by themselves once it heals.
TEST(NetworkFaults, ShortPartitionsAreRiddenOutAndAfterALongOneTheBotsJoinAgain) {
    struct Case {
        Micros partition;
        bool dropped;
    };
    for (const Case& c : {Case{4 * kSecond, false}, Case{6 * kSecond, true}}) {
        const std::string what = std::to_string(c.partition / kSecond) + " s partition";
        Harness h(Harness::options(2, bot::Mode::Idle));
        h.start();
        h.runFor(2 * kSecond);
        ASSERT_TRUE(h.fleet.bots[1].joined()) << h.all();
        h.linkUp = false;
        h.runFor(c.partition);
        h.linkUp = true;
        const Micros healedAt = h.now;
        h.runFor(6 * kSecond);

        ASSERT_FALSE(h.fleet.finished) << what << "\n" << h.all();
        EXPECT_EQ(h.count("so the server has dropped this player; joining again"),
                  c.dropped ? 2 : 0)
            << what << "\n" << h.all();
        EXPECT_EQ(h.game->recentRemovals.size(), c.dropped ? 2u : 0u) << what;
        for (const RemovedPlayer& removed : h.game->recentRemovals) {
            EXPECT_EQ(removed.reason, Removal::timedOut) << what;
        }
        ASSERT_EQ(h.game->players.size(), 2u) << what << "\n" << h.all();
        for (int i = 0; i < 2; ++i) {
            const Player* player = h.playerOf(i);
            ASSERT_NE(player, nullptr) << what << ", bot " << i;
            EXPECT_EQ(player->id, h.fleet.bots[size_t(i)].id) << what << ", bot " << i;
            const auto joins = h.arrivals(i, "jbot");
            ASSERT_EQ(joins.size(), c.dropped ? 2u : 1u) << what << ", bot " << i;
            // Its tries went on through the partition, so it is back soon after.
            if (c.dropped) {
                EXPECT_LE(joins.back().at - healedAt, 3 * kSecond) << what;
            }
        }
    }
}

TEST(NetworkFaults, AKickedBotIsToldAndStaysOut) {
    Harness h(Harness::options(1, bot::Mode::Idle));
    h.addPlayer("other", 0);
    h.start();
    h.runFor(kSecond);
    ASSERT_TRUE(h.fleet.bots[0].joined()) << h.all();
    h.deliver(h.game->kick(h.fleet.bots[0].id, h.now / kMillisecond));
    const Micros kickedAt = h.now;
    h.runFor(bot::kDroppedAfter + 2 * kSecond);
    ASSERT_TRUE(h.fleet.finished) << h.all();
    EXPECT_EQ(h.fleet.exitCode, 1);
    EXPECT_EQ(h.count("server: You were kicked"), 1) << h.all();
    EXPECT_EQ(h.count("bot: kicked by the server at 127.0.0.1:12345; not joining again"), 1)
        << h.all();
    EXPECT_LE(h.now - kickedAt, 20 * kMillisecond) << "it ends at once";
    EXPECT_EQ(h.arrivals(0, "jbot").size(), 1u) << "no join after the kick";
    ASSERT_EQ(h.game->players.size(), 1u);
    EXPECT_STREQ(h.game->players[0].getName(), "other");
}

}  // namespace
