#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "map/LevelRender.h"
#include "map/MapToolTestSupport.h"
#include "replay/MatchPicture.h"
#include "replay/MatchRecord.h"
#include "replay/MatchText.h"
#include "replay/Replay.h"
#include "support/TempFiles.h"
#include "replay/ScriptedMatch.h"

namespace {

// Played once for all the tests here.
const ScriptedMatch& match() {
    static ScriptedMatch* const played = [] {
        auto* m = new ScriptedMatch;
        m->play();
        return m;
    }();
    return *played;
}

TEST(ReplayTest, TheScriptPlaysAMatchWithSoaks) {
    EXPECT_EQ(match().soaks, 2u);
    EXPECT_GT(match().mouseTick, 0u);
}

TEST(ReplayTest, AJournalReplaysToTheSameOutboxAtEveryStep) {
    const std::vector<uint8_t> bytes = match().journal();
    Replay replay;
    ASSERT_TRUE(replay.open(bytes)) << replay.fault;
    MatchRecord record;
    size_t step = 0;
    while (replay.step()) {
        record.observe(replay);
        ASSERT_LT(step, match().sent.size());
        const std::vector<Outgoing>& expected = match().sent[step];
        const std::vector<Outgoing>& got = replay.outbox->datagrams;
        ASSERT_EQ(got.size(), expected.size()) << "step " << step;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(samePeer(got[i].to, expected[i].to))
                << "step " << step << " datagram " << i;
            ASSERT_EQ(got[i].datagram.size, expected[i].datagram.size);
            EXPECT_EQ(0, std::memcmp(got[i].datagram.bytes, expected[i].datagram.bytes,
                                     static_cast<size_t>(got[i].datagram.size)))
                << "step " << step << " datagram " << i;
        }
        ++step;
    }
    EXPECT_EQ(replay.fault, "");
    EXPECT_TRUE(replay.matched());
    EXPECT_EQ(step, match().entries.size());
    EXPECT_EQ(matchLine(replay.ticks, record),
              "replay matches: " + std::to_string(match().entries.size() - 2) +
                  " ticks, 2 players, 2 soaks");
}

// One change to what a tick took in: the replay must stop at that very tick.
TEST(ReplayTest, AChangedDatagramIsFoundAtItsTick) {
    const struct {
        const char* what;
        void (*change)(GenericMessage&);
    } cases[] = {
        {"a mouse delta", [](GenericMessage& m) { m.data[4] = 7; }},
        {"the sender's port", [](GenericMessage& m) { m.client.addr.sin_port ^= 1; }},
        {"the kind", [](GenericMessage& m) { m.data[0] = 'x'; }},
    };
    const size_t tick = match().mouseTick + 5;
    for (const auto& c : cases) {
        std::vector<JournalEntry> entries = match().entries;
        c.change(entries[tick].datagrams[match().mouseIndex]);
        const std::vector<uint8_t> bytes = encodeJournal(match().header(), entries);
        Replay replay;
        ASSERT_TRUE(replay.open(bytes));
        while (replay.step()) {
        }
        EXPECT_TRUE(replay.differs) << c.what;
        EXPECT_EQ(replay.fault.rfind("replay differs at tick " + std::to_string(tick) + " (", 0),
                  0u)
            << c.what << ": " << replay.fault;
    }
}

TEST(ReplayTest, AJournalWhoseLevelDoesNotLoadIsAFault) {
    JournalHeader header = match().header();
    header.levelText = "0 0 0";
    Replay replay;
    EXPECT_FALSE(replay.open(encodeJournal(header, {})));
    EXPECT_EQ(replay.fault.rfind("the journal's level does not load: Error loading map: ", 0), 0u)
        << replay.fault;
}

MatchRecord recordOf(Replay& replay) {
    MatchRecord record;
    while (replay.step()) record.observe(replay);
    return record;
}

TEST(ReplayTest, TheSummaryTellsJoinsSoaksDeparturesAndScores) {
    const std::vector<uint8_t> bytes = match().journal();
    Replay replay;
    ASSERT_TRUE(replay.open(bytes));
    const MatchRecord record = recordOf(replay);
    const std::vector<std::string> lines = summaryLines(replay.reader.header, record);
    ASSERT_EQ(lines.size(), 1 + 2 + 2 + 2 + 1u);
    EXPECT_NE(lines[1].find("tick 0  alice (1) joined"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("tick 0  bob (2) joined"), std::string::npos) << lines[2];
    for (int n : {3, 4}) {
        EXPECT_NE(lines[n].find("alice (1) soaked bob (2): from ("), std::string::npos) << lines[n];
    }
    EXPECT_NE(lines[5].find("bob (2) left"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find("alice (1) left"), std::string::npos) << lines[6];
    EXPECT_EQ(lines[7], "final scores: alice (1) 2 (left), bob (2) -2 (left)");
}

TEST(ReplayTest, TheStateAtATickShowsEveryPlayer) {
    const std::vector<uint8_t> bytes = match().journal();
    Replay replay;
    ASSERT_TRUE(replay.open(bytes));
    MatchRecord record;
    while (replay.ticks < 2 && replay.step()) record.observe(replay);
    const std::vector<std::string> lines =
        stateLines(*replay.game, 1, replay.entry.clockMs, record);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "tick 1 (clock 1017 ms), 0.017 s into the match: 2 players");
    EXPECT_EQ(lines[1].rfind("player 1 alice: alive, 0 points, at (", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("keys: none, last datagram 0.000 s before"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("keys: forward, last datagram 0.000 s before"), std::string::npos)
        << lines[2];
}

// The picture read back: the trail in the walker's colour where the journal walked him,
// a soak mark where he stood when he was soaked.
TEST(ReplayTest, ThePictureShowsTrailsAndSoaksWhereTheJournalPutsThem) {
    const std::vector<uint8_t> bytes = match().journal();
    Replay replay;
    ASSERT_TRUE(replay.open(bytes));
    const MatchRecord record = recordOf(replay);
    ASSERT_EQ(record.participants.size(), 2u);
    const std::string path = tempPath("match.png");
    const Result<> drawn = renderMatch(replay.game->mapMan, record, "match", path);
    ASSERT_TRUE(drawn.ok()) << drawn.fault->reason;
    const DecodedPng png = readPng(path);
    ASSERT_GT(png.width, 0) << png.error;

    RenderOptions options;
    options.title = "match";
    const Layout layout =
        layoutFor(replay.game->mapMan, checkLoadedLevel(replay.game->mapMan), options);
    const auto pixelAt = [&](vec3 world) {
        float x = 0.0f, y = 0.0f;
        worldToPixel(layout, world, x, y);
        return png.at(static_cast<int>(x), static_cast<int>(y));
    };
    // Halfway along bob's walk (his first 41 ticks), away from the spawn marker where it
    // starts and the soak mark where he stood after it.
    const std::vector<vec3>& walk = record.participants[1].trail.front();
    ASSERT_GT(walk.size(), 41u);
    EXPECT_EQ(pixelAt(walk[20]), participantColour(1));
    for (const MatchRecord::Event& e : record.events) {
        if (e.kind != GameEvent::Kind::soak) continue;
        EXPECT_EQ(pixelAt(e.targetPosition), kSoakColour);
    }
    EXPECT_GT(png.height, layout.height) << "the legend goes below the level";
}

}  // namespace
