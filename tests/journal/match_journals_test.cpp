#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "game/Game.h"
#include "shell/MatchJournals.h"
#include "game/Recording.h"
#include "support/Datagrams.h"
#include "support/Levels.h"
#include "support/TempFiles.h"
#include "support/Results.h"

namespace {

// Every datagram of an outbox, destination and bytes, to compare two games by.
std::vector<std::string> sentBy(const Outbox& outbox) {
    std::vector<std::string> sent;
    for (const Outgoing& out : outbox.datagrams) {
        sent.push_back(std::to_string(out.to.addr.sin_port) + ":" +
                       std::string(reinterpret_cast<const char*>(out.datagram.bytes),
                                   static_cast<size_t>(out.datagram.size)));
    }
    return sent;
}

// Players from these ports join at `nowMs` and leave at once: each join draws a spawn,
// and five of them in a full game use the flood limits' buckets.
void playAShortMatch(Game& game, int64_t nowMs, int players) {
    std::vector<GenericMessage> joins;
    for (int n = 0; n < players; ++n) {
        joins.push_back(queuedDatagram(clientAt(0x0a000001 + n, static_cast<uint16_t>(5000 + n)),
                                       joinRequest("p" + std::to_string(n))));
    }
    game.tick(nowMs, joins);
    std::vector<GenericMessage> leaves;
    for (const Player& p : game.players) {
        leaves.push_back(queuedDatagram(p.client, leaveRequest(p.getPlayerID())));
    }
    game.tick(nowMs + 17, leaves);
}

// A game after two matches, and one fresh from the same seeds with the first's state
// put into it, play the third match alike; without the state they do not.
TEST(MatchStateTest, AGameRestoredFromTheStatePlaysOnAsTheOriginal) {
    const std::string level = closedRoom();
    Game played(7, 11);
    ASSERT_TRUE(levelLoads(played.mapMan, level));
    playAShortMatch(played, 1000, 6);
    playAShortMatch(played, 5000, 3);
    ASSERT_GT(played.refusalLineLimit.uses, 0u);
    const std::string state = encodeMatchState(played);

    Game restored(7, 11);
    ASSERT_TRUE(levelLoads(restored.mapMan, level));
    ASSERT_TRUE(succeeded(restoreMatchState(restored, state)));
    EXPECT_EQ(encodeMatchState(restored), state);
    Game fresh(7, 11);
    ASSERT_TRUE(levelLoads(fresh.mapMan, level));

    const GenericMessage join = queuedDatagram(clientAt(0x0a000009, 6000), joinRequest("third"));
    const std::vector<std::string> expected = sentBy(played.tick(9000, {&join, 1}));
    EXPECT_EQ(sentBy(restored.tick(9000, {&join, 1})), expected);
    EXPECT_NE(sentBy(fresh.tick(9000, {&join, 1})), expected) << "the spawn draws went on";
    const GenericMessage move = queuedDatagram(join.client, keyEvent('1', 3, true));
    for (int64_t t = 9017; t < 9500; t += 17) {
        ASSERT_EQ(sentBy(restored.tick(t, {&move, 1})), sentBy(played.tick(t, {&move, 1})))
            << "clock " << t;
    }

    for (const std::string& bad : {state.substr(0, state.size() - 1), state + '\x01',
                                   std::string("\xff\xff\xff", 3)}) {
        Game other(7, 11);
        EXPECT_EQ(reasonOf(restoreMatchState(other, bad)),
                  "the match state in its header does not parse");
    }
}

TEST(MatchJournalsTest, SizesAndNames) {
    const struct {
        const char* text;
        std::optional<uint64_t> bytes;
    } sizes[] = {
        {"1048576", 1048576},      {"64K", 65536}, {"500M", 500ull << 20}, {"2G", 2ull << 30},
        {"1T", 1ull << 40},        {"0", 0},       {"", std::nullopt},     {"G", std::nullopt},
        {"2GB", std::nullopt},     {"2g", std::nullopt}, {"-1", std::nullopt},
        {"1.5G", std::nullopt},    {"99999999999999999999", std::nullopt},
        {"17179869184T", std::nullopt},
    };
    for (const auto& c : sizes) {
        const Result<uint64_t> parsed = parseByteSize(c.text);
        EXPECT_EQ(parsed ? std::optional<uint64_t>(parsed.value) : std::nullopt, c.bytes) << c.text;
    }

    // 2026-12-19 01:17:48.999 UTC
    EXPECT_EQ(matchJournalName(1797643068999, 12345), "20261219-011748-12345.journal");
    EXPECT_EQ(matchJournalName(1797643068999, 80, 2), "20261219-011748-80-2.journal");
}

// Only this server's journals count and go, oldest first; whatever else is in the
// directory stays, whatever its name.
TEST(MatchJournalsTest, TheBudgetRemovesTheOldestJournalsAndNothingElse) {
    TempDir dir;
    const auto make = [&dir](const std::string& name, size_t bytes) {
        std::ofstream(dir.path + "/" + name, std::ios::binary) << std::string(bytes, 'j');
    };
    make("20261218-230000-7777.journal", 1000);    // the oldest
    make("20261219-010000-7777-2.journal", 1000);  // the second of its second
    make("20261219-010000-7777.journal", 1000);
    make("20261219-020000-7777.journal", 1000);    // the newest
    const std::vector<std::string> others = {
        "20261218-000000-8888.journal",   // another server's
        "20261218-000000-7777.journal.bak", "notes.txt", "20261218-000000-77770.journal",
        "2026121-000000-7777.journal",    "20261218-000000-7777-1.journal",
        "20261218-000000-7777-02.journal",
    };
    for (const std::string& name : others) make(name, 5000);
    // Named like the oldest journal of all, but a link and a directory.
    ASSERT_EQ(::symlink((dir.path + "/notes.txt").c_str(),
                        (dir.path + "/20261201-000000-7777.journal").c_str()),
              0);
    ASSERT_EQ(::mkdir((dir.path + "/20261202-000000-7777.journal").c_str(), 0700), 0);

    Result<std::vector<StoredJournal>> found = listMatchJournals(dir.path, 7777);
    ASSERT_TRUE(succeeded(found));
    std::vector<StoredJournal> listed = found.value;
    std::vector<std::string> names;
    for (const StoredJournal& j : listed) names.push_back(j.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "20261218-230000-7777.journal", "20261219-010000-7777.journal",
                         "20261219-010000-7777-2.journal", "20261219-020000-7777.journal"}));

    const KeptJournals roomy = keepMatchJournalsWithin(dir.path, 7777, 4000);
    EXPECT_EQ(roomy.removed, std::vector<std::string>{});
    EXPECT_TRUE(roomy.within.ok());
    const KeptJournals tight = keepMatchJournalsWithin(dir.path, 7777, 2500);
    EXPECT_EQ(tight.removed, (std::vector<std::string>{"20261218-230000-7777.journal",
                                                       "20261219-010000-7777.journal"}));
    EXPECT_TRUE(tight.within.ok());
    found = listMatchJournals(dir.path, 7777);
    ASSERT_TRUE(succeeded(found));
    listed = found.value;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "20261219-010000-7777-2.journal");
    for (const std::string& name : others) {
        struct stat info {};
        EXPECT_EQ(::stat((dir.path + "/" + name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_size, 5000) << name;
    }
    struct stat info {};
    EXPECT_EQ(::lstat((dir.path + "/20261201-000000-7777.journal").c_str(), &info), 0);
    EXPECT_EQ(::lstat((dir.path + "/20261202-000000-7777.journal").c_str(), &info), 0);

    EXPECT_EQ(reasonOf(listMatchJournals(dir.path + "/missing", 7777)),
              "cannot read " + dir.path + "/missing: No such file or directory");
}

}  // namespace
