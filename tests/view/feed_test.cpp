// What the live view tells its page, from the game's state: the JSON texts, the frame's
// pace, the events with the names a leave no longer has, and the chat lines as events.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/LiveView.h"
#include "server/GameFixture.h"

namespace {

TEST(ViewJson, NamesAndChatBecomeInertValidStrings) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"bot1", "\"bot1\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        // Markup stays text wherever the JSON ends up, even pasted into a page.
        {"<img src=x onerror=alert(1)>", "\"\\u003cimg src=x onerror=alert(1)\\u003e\""},
        {"a&b", "\"a\\u0026b\""},
        {std::string("\x01\n\x7f", 3), "\"\\u0001\\u000a\\u007f\""},
        // Bytes that are not UTF-8 come out as the characters of their numbers.
        {"\xe9t\xff", "\"\xc3\xa9t\xc3\xbf\""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

// Frames over ten seconds of ticks at the given spacing (milliseconds, as the main loop's
// whole-millisecond clock reads them).
int framesOver10s(double tickMs) {
    FramePacer pacer;
    int frames = 0;
    for (double t = 0; t < 10000; t += tickMs) frames += pacer.due(static_cast<int64_t>(t));
    return frames;
}

TEST(ViewFramePacer, AtMostThirtyASecondWhateverTheTickDoes) {
    // The tick's own pace: every other tick, all of them.
    const int atTickRate = framesOver10s(1000.0 / 60.0);
    EXPECT_GE(atTickRate, 295);
    EXPECT_LE(atTickRate, 301);
    // A loop catching up after a stall ticks back to back: still thirty a second.
    EXPECT_LE(framesOver10s(1.0), 301);
    EXPECT_LE(framesOver10s(0.25), 301);
    // A slow loop gets a frame each tick it manages.
    EXPECT_EQ(framesOver10s(100.0), 100);
}

TEST(ViewFramePacer, AStallStartsTheScheduleAgainRatherThanBursting) {
    FramePacer pacer;
    EXPECT_TRUE(pacer.due(0));
    EXPECT_FALSE(pacer.due(17));
    EXPECT_TRUE(pacer.due(33));
    EXPECT_TRUE(pacer.due(1000));  // after a second of nothing
    EXPECT_FALSE(pacer.due(1001));
    EXPECT_FALSE(pacer.due(1020));
    EXPECT_TRUE(pacer.due(1034));
}

struct ViewFeedTest : GameFixture {};

TEST_F(ViewFeedTest, EventsCarryNamesTimesAndPlacesAndChatIsAnEvent) {
    const char a = join(0, "<b>a</b>");
    const char b = join(1, "bee");
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    ViewFeed feed;
    // The joins of both ticks, as the flushes would have collected them.
    for (const Player& p : game->players) {
        GameEvent joined;
        joined.id = p.getPlayerID();
        std::strncpy(joined.name, p.getName(), kNameLength);
        feed.seen.push_back(joined);
    }
    queue(peers[1], talk(b, "hello <there>"));
    tick(2000);
    feed.seen.insert(feed.seen.end(), last.events.begin(), last.events.end());
    const Outbox said = game->announce("from the operator");
    feed.seen.insert(feed.seen.end(), said.events.begin(), said.events.end());
    GameEvent soak;
    soak.kind = GameEvent::Kind::soak;
    soak.id = a;
    soak.target = b;
    soak.position = vec3(64, 0, 128);
    soak.targetPosition = vec3(200.5f, 0, 300.25f);
    feed.seen.push_back(soak);
    const Outbox left = game->kick(b, 3000);
    feed.seen.insert(feed.seen.end(), left.events.begin(), left.events.end());

    EXPECT_FALSE(feed.turn(game->players, 3000, 1234567, false));
    const std::string ids[] = {jsonString(std::string(1, a)), jsonString(std::string(1, b))};
    const std::vector<std::string> expected{
        "{\"type\":\"join\",\"t\":1234567,\"id\":" + ids[0] + ",\"name\":\"\\u003cb\\u003ea\\u003c/b\\u003e\"}",
        "{\"type\":\"join\",\"t\":1234567,\"id\":" + ids[1] + ",\"name\":\"bee\"}",
        "{\"type\":\"chat\",\"t\":1234567,\"id\":" + ids[1] +
            ",\"name\":\"bee\",\"text\":\"hello \\u003cthere\\u003e\"}",
        "{\"type\":\"chat\",\"t\":1234567,\"id\":\"s\",\"name\":\"server\",\"text\":\"from the operator\"}",
        "{\"type\":\"soak\",\"t\":1234567,\"id\":" + ids[0] +
            ",\"name\":\"\\u003cb\\u003ea\\u003c/b\\u003e\",\"target\":" + ids[1] +
            ",\"targetName\":\"bee\",\"from\":[64.00,128.00],\"at\":[200.50,300.25]}",
        // The player is gone from the table; the feed still knows the name.
        "{\"type\":\"leave\",\"t\":1234567,\"id\":" + ids[1] + ",\"name\":\"bee\"}",
    };
    EXPECT_EQ(feed.texts, expected);
    EXPECT_TRUE(feed.seen.empty());
}

TEST_F(ViewFeedTest, AChatLineHeldBackByTheFloodLimitIsNoEvent) {
    const char a = join(0, "talker");
    for (int i = 0; i < 40; ++i) queue(peers[0], talk(a, "line " + std::to_string(i)));
    tick(2000);
    size_t chats = 0;
    size_t relayed = 0;
    for (const GameEvent& e : last.events) chats += e.kind == GameEvent::Kind::chat;
    for (const Bytes& d : peers[0].drain()) {
        const wire::FromServer in = fromServer(d);
        relayed += in.kind == wire::Reply::Talk && in.talk.speaker == a;
    }
    EXPECT_GT(chats, 0u);
    EXPECT_EQ(chats, relayed);  // what the players heard, no more
}

TEST_F(ViewFeedTest, FramesOnlyWhileWatchedWithEveryPlayerAsTheWorldStateHasThem) {
    const char a = join(0, "one");
    join(1, "two");
    tick(1100);
    ViewFeed feed;
    EXPECT_FALSE(feed.turn(game->players, 1100, 5, false));
    ASSERT_TRUE(feed.turn(game->players, 1117, 5, true));  // the first viewer: at once
    const Player& p = game->players[0];
    ASSERT_EQ(p.getPlayerID(), a);
    char position[96];
    std::snprintf(position, sizeof(position), "\"x\":%.2f,\"y\":%.2f,\"z\":%.2f",
                  double(p.playerUpdate.position.x), double(p.playerUpdate.position.y),
                  double(p.playerUpdate.position.z));
    EXPECT_EQ(feed.frame.rfind("{\"type\":\"frame\",\"tick\":2,\"t\":5,\"players\":[{\"id\":\"1\","
                               "\"name\":\"one\",",
                               0),
              0u)
        << feed.frame;
    EXPECT_NE(feed.frame.find(position), std::string::npos) << feed.frame;
    EXPECT_NE(feed.frame.find("\"alive\":true,\"score\":0}"), std::string::npos);
    EXPECT_NE(feed.frame.find("\"name\":\"two\""), std::string::npos);
    EXPECT_FALSE(feed.turn(game->players, 1134, 5, true));  // paced
}

}  // namespace
