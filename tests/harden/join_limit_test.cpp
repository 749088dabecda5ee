// Join and leave churn is held to the join limit of its address and to the announcement
// limits, however many ports or forged addresses it comes from, while an honest player
// still joins at once and is announced.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/FloodLimit.h"
#include "server/GameFixture.h"

namespace {

struct JoinChurnTest : GameFixture {
    // The watcher (peer 0, on 127.0.0.1) is in the game and keeps alive.
    char watcher = 0;
    // Join and leave announcements the watcher heard, per second of game time.
    std::vector<int> heardPerSecond;
    // Console lines of the same, per second.
    std::vector<int> linesPerSecond;

    void SetUp() override {
        GameFixture::SetUp();
        peers[0].client = clientAt(0x7F000001, 40001);
        watcher = join(0, "watcher", 0);
        ASSERT_EQ(watcher, '1');
    }

    static bool isAnnouncement(const std::string& text) {
        const auto endsWith = [&](const std::string& tail) {
            return text.size() >= tail.size() &&
                   text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
        };
        return endsWith(" joined") || endsWith(" disconnected");
    }

    // `seconds` of churn at 60 ticks a second; at `honestAtMs` an honest player from
    // `honest` asks to join. Returns the ms from its join to its id and to the watcher
    // hearing it joined (-1: never).
    std::pair<int64_t, int64_t> churn(const std::vector<Client>& sources, int seconds,
                                      int64_t honestAtMs, const Client& honest) {
        int64_t idAfter = -1;
        int64_t announcedAfter = -1;
        peers[1].client = honest;
        for (int t = 1; t <= seconds * 60; ++t) {
            const int64_t now = t * 1000 / 60;
            const bool honestNow = idAfter < 0 && now >= honestAtMs;
            if (honestNow) queue(peers[1], joinRequest("honest"));
            for (const Client& from : sources) {
                queueAs(from, joinRequest("churn"));
                for (char id = '2'; id <= '4'; ++id) queueAs(from, leaveRequest(id));
            }
            queue(peers[0], keepAlive(watcher));
            if (idAfter >= 0) queue(peers[1], keepAlive(honestId));
            const std::string console = tick(now);
            const size_t second = static_cast<size_t>(now / 1000);
            heardPerSecond.resize(std::max(heardPerSecond.size(), second + 1), 0);
            linesPerSecond.resize(std::max(linesPerSecond.size(), second + 1), 0);
            for (const Bytes& d : peers[0].drain()) {
                if (d.size() != kTalkSize || !isAnnouncement(talkText(d))) continue;
                ++heardPerSecond[second];
                if (talkText(d) == "honest joined" && announcedAfter < 0) {
                    announcedAfter = now - honestAtMs;
                }
            }
            linesPerSecond[second] += static_cast<int>(std::count(console.begin(), console.end(), '\n'));
            for (const Bytes& d : peers[1].drain()) {
                const wire::FromServer in = fromServer(d);
                if (in.kind == wire::Reply::IdAssignment && idAfter < 0) {
                    idAfter = now - honestAtMs;
                    honestId = in.id;
                }
            }
        }
        return {idAfter, announcedAfter};
    }

    char honestId = 0;
};

TEST_F(JoinChurnTest, ChurnFromOneAddressOnAnyPortsIsHeldToTenAnnouncementsASecond) {
    std::vector<Client> sources;
    for (uint16_t port = 0; port < 64; ++port) sources.push_back(clientAt(0x7F000005, 50000 + port));
    const auto [idAfter, announcedAfter] = churn(sources, 10, 4000, clientAt(0x7F000003, 40002));

    for (size_t s = 0; s < heardPerSecond.size(); ++s) {
        EXPECT_LE(heardPerSecond[s], 10) << "second " << s;
        EXPECT_LE(linesPerSecond[s], 10 + 2) << "second " << s << " (the honest join's line too)";
    }
    // The burst, then a join and its leave a second.
    EXPECT_GE(heardPerSecond[1] + heardPerSecond[2], 4);
    EXPECT_EQ(idAfter, 0) << "the honest player joins in the tick its request comes";
    EXPECT_EQ(announcedAfter, 0) << "and is announced at once";
    const HealthCounts counts = game->outbox.counts;
    EXPECT_GT(counts.joinsWithheld, 10u * 60 * 64 - 100);
    EXPECT_GT(counts.announcementsWithheld, 0u);
}

TEST_F(JoinChurnTest, ChurnFromTwoHundredAddressesIsHeldToTwentyAnnouncementsASecond) {
    std::vector<Client> sources;
    for (uint32_t n = 0; n < 200; ++n) sources.push_back(clientAt(0x7F010000 + n, 40000));
    const auto [idAfter, announcedAfter] = churn(sources, 10, 4000, clientAt(0x7F000003, 40002));

    for (size_t s = 0; s < heardPerSecond.size(); ++s) {
        EXPECT_LE(heardPerSecond[s], 20) << "second " << s;
        EXPECT_LE(linesPerSecond[s], 20) << "second " << s;
    }
    EXPECT_EQ(idAfter, 0) << "the honest player joins in the tick its request comes";
    // The churn takes every announcement it can, so the honest join waits for the next
    // token (a tenth of a second); it is said before any other.
    EXPECT_GE(announcedAfter, 0) << "the honest join is announced";
    EXPECT_LE(announcedAfter, 150);
    EXPECT_GT(game->outbox.counts.announcementsWithheld, 0u);
}

// A household of four behind one NAT: all four join at once, two restart their clients
// half a second later, and all leave some seconds on; three evenings in a row. Every
// join is taken and every join and leave said.
using HouseholdTest = GameFixture;

TEST_F(HouseholdTest, AHouseholdOfFourNeverMeetsTheLimits) {
    const auto member = [](int i) { return clientAt(0x7F000009, static_cast<uint16_t>(41000 + i)); };
    int lines = 0;
    const auto countLines = [&](const std::string& console) {
        lines += static_cast<int>(std::count(console.begin(), console.end(), '\n'));
    };
    for (int evening = 0; evening < 3; ++evening) {
        const int64_t base = 1000 + evening * 20000;
        for (int i = 0; i < 4; ++i) queueAs(member(i), joinRequest("home" + std::to_string(i)));
        countLines(tick(base));
        queueAs(member(0), leaveRequest(game->players[0].getPlayerID()));
        queueAs(member(1), leaveRequest(game->players[1].getPlayerID()));
        queueAs(member(0), joinRequest("home0"));
        queueAs(member(1), joinRequest("home1"));
        countLines(tick(base + 500));
        while (!game->players.empty()) {
            countLines(deliver(game->kick(game->players[0].getPlayerID(), base + 5000)));
        }
        EXPECT_TRUE(game->players.empty());
    }
    EXPECT_EQ(game->joinLimit.limited, 0u);
    EXPECT_EQ(game->announcementsWithheld, 0u);
    // 6 joins and 6 leaves an evening, each a line.
    EXPECT_EQ(lines, 3 * 12);
}

}  // namespace
