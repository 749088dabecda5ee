#include <cmath>

#include "server/GameFixture.h"

using TickTest = GameFixture;

namespace {

// Standing on the closed room's floor, one cell high.
constexpr float kFloorY = kCellEdge + kBodySize.y / 2.0f;

}  // namespace

TEST_F(TickTest, WithNoPlayersNothingIsSent) {
    queue(peers[0], keepAlive('1'));
    EXPECT_EQ(tick(1000), "");
    EXPECT_TRUE(peers[0].drain().empty());
}

TEST_F(TickTest, EveryPlayerGetsOneWorldStateEveryTick) {
    join(0, "ann");
    join(1, "bob");
    drainAll();
    for (int t = 0; t < 3; ++t) tick(1100 + t);
    for (int i : {0, 1}) {
        const auto updates = ofSize(peers[i].drain(), kUpdateSize);
        ASSERT_EQ(updates.size(), 3u);
        EXPECT_EQ(slotIds(updates[2]), (std::vector<char>{'1', '2', 0, 0}));
        const UpdateMessage m = asUpdate(updates[2]);
        EXPECT_STREQ(m.updates[1].name, "bob");
        EXPECT_EQ(m.updates[2].rotation.w, 1.0f) << "an empty slot stays as constructed";
    }
}

TEST_F(TickTest, SilenceOfMoreThanFiveSecondsDisconnects) {
    join(0, "ann", 1000);
    join(1, "bob", 1000);
    join(2, "cy", 1000);
    drainAll();
    queue(peers[2], keepAlive('3'));
    tick(3000);
    EXPECT_EQ(game->players.size(), 3u);
    EXPECT_EQ(tick(6000), "") << "exactly 5000 ms is not yet too long";

    const float yBefore = game->players[2].position.y;
    const float speedBefore = game->players[2].verticalSpeed;
    drainAll();
    EXPECT_EQ(tick(6001), "ann disconnected\nbob disconnected\n");
    ASSERT_EQ(game->players.size(), 1u);
    EXPECT_EQ(game->players[0].getPlayerID(), '3');
    // Advanced exactly once, though two players before it left the table.
    const Player& cy = game->players[0];
    if (cy.airborne) {
        EXPECT_FLOAT_EQ(cy.verticalSpeed, speedBefore - 0.5f);
    }
    EXPECT_NEAR(cy.position.y, yBefore + (cy.airborne ? cy.verticalSpeed : 0.0f), 1e-3);

    const auto received = peers[2].drain();
    const auto lines = ofSize(received, kTalkSize);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(talkText(lines[0]), "ann disconnected");
    const auto updates = ofSize(received, kUpdateSize);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(slotIds(updates[0]), (std::vector<char>{'3', 0, 0, 0}));
}

// The closed room with one floor cell missing (x 320 to 384, z 320 to 384).
struct HoleInTheFloorTest : GameFixture {
    void SetUp() override {
        SetUpWithLevel(levelText(32, 16, 32, [](int i, int j, int k) {
            const bool hole = j == 0 && i == 5 && k == 5;
            return !hole && (j == 0 || j == 15 || i == 0 || i == 31 || k == 0 || k == 31);
        }));
    }
};

TEST_F(HoleInTheFloorTest, FallingOutIsADeathWithoutScoreOrAnnouncement) {
    ASSERT_EQ(join(0, "faller"), '1');
    ASSERT_EQ(join(1, "stayer"), '2');
    placeAt(game->players[0], {352, kFloorY, 352}, {1, 0, 0});
    placeAt(game->players[1], {900, kFloorY, 900}, {1, 0, 0});
    drainAll();

    std::string console;
    int64_t now = 2000;
    for (int n = 0; n < 200 && game->players[0].alive(); ++n) {
        now += 16;
        queue(peers[0], keepAlive('1'));
        queue(peers[1], keepAlive('2'));
        console += tick(now);
    }
    ASSERT_FALSE(game->players[0].alive());
    EXPECT_LT(game->players[0].deathTime, 2000 + 16 * 200);
    EXPECT_TRUE(game->players[1].alive());
    EXPECT_EQ(console, "");
    for (GamePeer& peer : peers) EXPECT_TRUE(ofSize(peer.drain(), kTalkSize).empty());
    EXPECT_EQ(game->players[0].playerUpdate.points, 0);
    EXPECT_EQ(game->players[1].playerUpdate.points, 0);

    const int64_t died = static_cast<int64_t>(game->players[0].deathTime);
    queue(peers[0], keepAlive('1'));
    queue(peers[1], keepAlive('2'));
    EXPECT_EQ(tick(died + 3999), "");
    EXPECT_FALSE(game->players[0].alive());
    EXPECT_EQ(tick(died + 4000), "");
    EXPECT_TRUE(game->players[0].alive()) << "back after the usual delay";
}

struct ShotFixture : GameFixture {
    // Joins n players and stands them on the floor along z = 1000, all looking along +x.
    void lineUp(std::initializer_list<float> xs) {
        int i = 0;
        for (float x : xs) {
            join(i, std::string("p") + static_cast<char>('1' + i));
            placeAt(game->players[static_cast<size_t>(i)], {x, kFloorY, 1000}, {1, 0, 0});
            ++i;
        }
        drainAll();
    }
    void holdShoot(int i) { game->players[static_cast<size_t>(i)].setKey(KEY_SHOOT, true); }
};

TEST_F(ShotFixture, AShotSoaksTheTargetScoresAndAnnounces) {
    lineUp({500, 900});
    holdShoot(0);
    const std::string console = tick(2000);
    EXPECT_EQ(console, "p1 soaked p2!\n");
    EXPECT_EQ(game->players[0].playerUpdate.points, 1);
    EXPECT_EQ(game->players[1].playerUpdate.points, -1);
    EXPECT_FALSE(game->players[1].alive());

    const auto toTarget = peers[1].drain();
    const auto updates = ofSize(toTarget, kUpdateSize);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(asUpdate(updates[0]).updates[1].points, 0) << "the update shows the state before the shots";
    EXPECT_EQ(talkText(ofSize(toTarget, kTalkSize).at(0)), "p1 soaked p2!");

    drainAll();
    tick(2016);
    const UpdateMessage next = asUpdate(ofSize(peers[0].drain(), kUpdateSize).at(0));
    EXPECT_EQ(next.updates[0].points, 1);
    EXPECT_EQ(next.updates[1].points, -1);
    EXPECT_EQ(next.updates[1].position.x, kDeathCamera.position.x);
    EXPECT_EQ(next.updates[1].position.z, kDeathCamera.position.z);
    EXPECT_EQ(next.updates[0].shooting, 1);

    tick(5999);
    EXPECT_FALSE(game->players[1].alive());
    tick(6000);
    EXPECT_TRUE(game->players[1].alive()) << "back 4000 ms after the soak";
    EXPECT_EQ(game->players[1].playerUpdate.points, -1);
}

TEST_F(ShotFixture, OneShotSoaksEveryPlayerOnTheSegment) {
    lineUp({300, 700, 1100});
    holdShoot(0);
    EXPECT_EQ(tick(2000), "p1 soaked p2!\np1 soaked p3!\n");
    EXPECT_EQ(game->players[0].playerUpdate.points, 2);
}

TEST_F(ShotFixture, APlayerBehindTheWallIsSafe) {
    lineUp({500, 900});
    // A pillar between them.
    for (int row = 1; row < 15; ++row) game->mapMan.setCubeType(11, row, 15, 1);
    holdShoot(0);
    EXPECT_EQ(tick(2000), "");
    EXPECT_TRUE(game->players[1].alive());
}

TEST_F(ShotFixture, TheEarlierPlayerInTheTableWinsAnExchange) {
    lineUp({500, 900});
    placeAt(game->players[1], {900, kFloorY, 1000}, {-1, 0, 0});
    holdShoot(0);
    holdShoot(1);
    EXPECT_EQ(tick(2000), "p1 soaked p2!\n");
    EXPECT_EQ(game->players[0].playerUpdate.points, 1);
    EXPECT_EQ(game->players[1].playerUpdate.points, -1);
}

TEST_F(ShotFixture, LongNamesStayWholeOnTheConsoleAndAreCutOnTheWire) {
    join(0, "AAAAAAAAAAAAAA");
    join(1, "BBBBBBBBBBBBBB");
    placeAt(game->players[0], {500, kFloorY, 1000}, {1, 0, 0});
    placeAt(game->players[1], {900, kFloorY, 1000}, {1, 0, 0});
    drainAll();
    holdShoot(0);
    EXPECT_EQ(tick(2000), "AAAAAAAAAAA soaked BBBBBBBBBBB!\n");
    const Bytes line = ofSize(peers[0].drain(), kTalkSize).at(0);
    EXPECT_EQ(talkText(line), "AAAAAAAAAAA soaked BBBBBBBBBB");
    EXPECT_EQ(line[31], 0);
}

struct OpenSkyTest : ShotFixture {
    void SetUp() override { SetUpWithLevel(openRoom()); }
};

TEST_F(OpenSkyTest, AShotThatMeetsNoCubeSoaksNobody) {
    lineUp({900, 500});
    placeAt(game->players[0], {900, kFloorY, 1000}, {-1, 0, 0});  // towards the open side
    holdShoot(0);
    EXPECT_EQ(tick(2000), "");
    EXPECT_TRUE(game->players[1].alive());
    EXPECT_EQ(game->players[0].playerUpdate.points, 0);
}
