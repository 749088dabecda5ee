#include "server/GameFixture.h"

using DispatchTest = GameFixture;

TEST_F(DispatchTest, IdentifiersAreTheSmallestFreeAndSlotsFollowTheTable) {
    EXPECT_EQ(join(0, "ann"), '1');
    EXPECT_EQ(join(1, "bob"), '2');
    EXPECT_EQ(join(2, "cy"), '3');
    drainAll();

    queue(peers[1], leaveRequest('2'));
    const std::string console = tick(1100);
    EXPECT_EQ(console, "bob disconnected\n");
    EXPECT_TRUE(ofSize(peers[1].drain(), kTalkSize).empty()) << "the leaver hears nothing";
    const auto talkTo0 = ofSize(peers[0].drain(), kTalkSize);
    ASSERT_EQ(talkTo0.size(), 1u);
    EXPECT_EQ(talkTo0[0][1], 's');
    EXPECT_EQ(talkText(talkTo0[0]), "bob disconnected");

    EXPECT_EQ(join(3, "dee", 1200), '2');
    peers[0].drain();
    tick(1300);
    const auto updates = ofSize(peers[0].drain(), kUpdateSize);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(slotIds(updates[0]), (std::vector<char>{'1', '3', '2', 0}));
}

TEST_F(DispatchTest, JoinIsAnsweredAndAnnouncedToEveryoneIncludingTheJoiner) {
    join(0, "ann");
    queue(peers[1], joinRequest(""));
    const std::string console = tick(1000);
    EXPECT_EQ(console, " joined\n") << "an empty name is announced as it is";
    const auto toNew = peers[1].drain();
    ASSERT_GE(toNew.size(), 2u);
    EXPECT_EQ(toNew[0], (Bytes{'s', '2'}));
    EXPECT_EQ(talkText(toNew[1]), " joined");
    EXPECT_EQ(talkText(ofSize(peers[0].drain(), kTalkSize).at(0)), " joined");
}

TEST_F(DispatchTest, FifthJoinIsRefusedWithTheFullNotice) {
    for (int i = 0; i < 4; ++i) join(i, "p" + std::to_string(i));
    drainAll();
    queue(peers[4], joinRequest("late"));
    const std::string console = tick(1100);
    EXPECT_NE(console.find("Player denied --- Game is full.\n"), std::string::npos);
    const auto toLate = peers[4].drain();
    ASSERT_EQ(toLate.size(), 1u);
    EXPECT_EQ(toLate[0], Bytes{'f'});
    EXPECT_EQ(game->players.size(), 4u);
}

TEST_F(DispatchTest, LongNamesAreCutAndConsoleLinesEscapeControlCharacters) {
    queue(peers[0], joinRequest("abcdefghijklmnop"));
    EXPECT_EQ(tick(1000), "abcdefghijk joined\n");
    queue(peers[1], joinRequest("evil\nServer!"));
    EXPECT_EQ(tick(1000), "evil\\x0aServer joined\n");
    // A C1 control as a byte and as a character (CSI on terminals that take 8-bit
    // controls); other UTF-8 text as it is.
    queue(peers[2], joinRequest("c1\x9b" "2J"));
    EXPECT_EQ(tick(1000), "c1\\x9b2J joined\n");
    queue(peers[3], joinRequest("u\xc2\x9b" "2J \xc3\xa9"));
    EXPECT_EQ(tick(1000), "u\\xc2\\x9b2J \xc3\xa9 joined\n");
    EXPECT_STREQ(game->players[1].getName(), "evil\nServer") << "the wire keeps the bytes";
}

// Datagrams that name no current player, or come from another address or port than
// the player's, are ignored.
TEST_F(DispatchTest, SpoofedIdentifiersAndAddressesAreIgnored) {
    join(0, "ann");
    const uint16_t port = ntohs(peers[0].asClient().addr.sin_port);
    const Client otherPort = clientAt(INADDR_LOOPBACK, static_cast<uint16_t>(port + 100));
    const Client otherHost = clientAt(0x7f000002, port);

    for (const Client& spoofer : {peers[1].asClient(), otherPort, otherHost}) {
        drainAll();
        queueAs(spoofer, keyEvent('1', KEY_SHOOT, true));
        queueAs(spoofer, talk('1', "not me"));
        queueAs(spoofer, leaveRequest('1'));
        queue(peers[0], talk('9', "no such player"));
        EXPECT_EQ(tick(1100), "");
        ASSERT_EQ(game->players.size(), 1u);
        EXPECT_FALSE(game->players[0].isShooting());
        EXPECT_TRUE(ofSize(peers[0].drain(), kTalkSize).empty());
    }
}

TEST_F(DispatchTest, ChatIsRelayedToEveryoneAndMalformedLinesAreTerminated) {
    join(0, "ann");
    join(1, "bob");
    drainAll();

    const Bytes line = talk('1', "hello there");
    queue(peers[0], line);
    Bytes unterminated(40, 'A');  // longer than the record, no NUL anywhere
    unterminated[0] = 't';
    unterminated[1] = '1';
    queue(peers[0], unterminated);
    tick(1100);

    for (int i : {0, 1}) {
        const auto lines = ofSize(peers[i].drain(), kTalkSize);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], line) << "a well-formed line goes out byte for byte";
        Bytes expected(32, 0);
        expected[0] = 't';
        expected[1] = '1';
        std::fill(expected.begin() + 2, expected.begin() + 31, 'A');
        EXPECT_EQ(lines[1], expected);
    }
}

TEST_F(DispatchTest, KeyAndMouseEventsReachLivingPlayersOnly) {
    join(0, "ann");
    Player& p = game->players[0];
    const vec3 before = p.getDirection();
    queue(peers[0], keyEvent('1', KEY_SHOOT, true));
    queue(peers[0], keyEvent('1', 6, true));  // no such key: ignored but a sign of life
    queue(peers[0], mouseEvent('1', -90, 0));
    tick(1100);
    EXPECT_TRUE(game->players[0].isShooting());
    EXPECT_NE(game->players[0].getDirection().x, before.x);

    game->players[0].die(1200);
    queue(peers[0], keyEvent('1', KEY_FORWARD, true));
    tick(4000);
    EXPECT_FALSE(game->players[0].keys[KEY_FORWARD]);
    EXPECT_FLOAT_EQ(game->players[0].lastMessageTime, 4000.0f) << "still counts as alive on the wire";
}

TEST_F(DispatchTest, ABurstIsHandledWholeInArrivalOrder) {
    join(0, "ann");
    join(1, "bob");
    drainAll();
    queue(peers[0], talk('1', "first"));
    queue(peers[0], leaveRequest('1'));
    queue(peers[1], talk('2', "after"));
    tick(1100);
    std::vector<std::string> heard;
    for (const Bytes& d : ofSize(peers[1].drain(), kTalkSize)) heard.push_back(talkText(d));
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "ann disconnected", "after"}));
}

// The operator's entry points act as the dispatcher would.
TEST_F(DispatchTest, KickTellsThePlayerThenIsALeaveAndAnAnnouncementReachesEveryone) {
    join(0, "ann");
    join(1, "bob");
    drainAll();
    EXPECT_EQ(deliver(game->announce("server restarts soon, really very soon")), "");
    for (int i : {0, 1}) {
        const auto lines = ofSize(peers[i].drain(), kTalkSize);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0][1], 's');
        EXPECT_EQ(talkText(lines[0]), "server restarts soon, really ");
    }

    const Outbox& kicked = game->kick('1', 0);
    ASSERT_FALSE(kicked.datagrams.empty());
    EXPECT_TRUE(samePeer(kicked.datagrams.front().to, peers[0].client))
        << "the notice goes first, while ann is still a player";
    EXPECT_EQ(deliver(kicked), "ann disconnected\n");
    EXPECT_EQ(deliver(game->kick('7', 0)), "") << "no such player: nothing at all";
    ASSERT_EQ(game->players.size(), 1u);
    // The kicked player hears why and nothing else; the others hear the departure only.
    const auto toKicked = peers[0].drain();
    ASSERT_EQ(toKicked.size(), 1u);
    EXPECT_EQ(toKicked[0].size(), size_t(kTalkSize));
    EXPECT_EQ(toKicked[0][1], 's');
    EXPECT_EQ(talkText(toKicked[0]), "You were kicked");
    const auto toOther = ofSize(peers[1].drain(), kTalkSize);
    ASSERT_EQ(toOther.size(), 1u);
    EXPECT_EQ(talkText(toOther[0]), "ann disconnected");

    const std::vector<PlayerStatus> status = game->status(1250);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].id, '2');
    EXPECT_EQ(status[0].name, "bob");
    EXPECT_TRUE(samePeer(status[0].client, peers[1].client));
    EXPECT_TRUE(status[0].alive);
    EXPECT_EQ(status[0].msSinceLastDatagram, 250);
}

// A tick is a function of the game's state, the clock reading and the datagrams: two
// games from the same seed fed the same ticks send and print the same.
TEST(GameReplay, TheSameTicksGiveTheSameOutboxes) {
    std::string error;
    Game a(11), b(11);
    ASSERT_TRUE(levelLoads(a.mapMan, shippedLevelText()));
    ASSERT_TRUE(levelLoads(b.mapMan, shippedLevelText()));
    std::vector<GenericMessage> ticks[4];
    auto add = [&](int t, uint16_t port, const wire::Datagram& d) {
        ticks[t].push_back(wire::received(clientAt(INADDR_LOOPBACK, port), d));
    };
    add(0, 40001, wire::joinRequest("ann"));
    add(0, 40002, wire::joinRequest("bob"));
    add(1, 40001, wire::keyEvent('1', KEY_SHOOT, true));
    add(1, 40002, wire::mouseEvent('2', 300, -20));
    add(2, 40002, wire::talk('2', "hi"));
    add(3, 40001, wire::leaveRequest('1'));
    for (int t = 0; t < 4; ++t) {
        const Outbox& x = a.tick(1000 + 17 * t, ticks[t]);
        const Outbox& y = b.tick(1000 + 17 * t, ticks[t]);
        ASSERT_EQ(x.lines, y.lines) << t;
        ASSERT_EQ(x.datagrams.size(), y.datagrams.size()) << t;
        for (size_t i = 0; i < x.datagrams.size(); ++i) {
            EXPECT_TRUE(samePeer(x.datagrams[i].to, y.datagrams[i].to));
            EXPECT_EQ(bytesOf(x.datagrams[i].datagram), bytesOf(y.datagrams[i].datagram)) << t;
        }
    }
}
