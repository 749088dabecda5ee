#include "bot/Bot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Harness.h"

namespace {

using bot::kMillisecond;
using bot::kSecond;
using bot::Micros;

std::string receiptBytes() {
    const GenericMessage receipt = wire::receipt();
    return std::string(reinterpret_cast<const char*>(&receipt), sizeof(receipt));
}

std::string bytesOf(const wire::Datagram& d) { return std::string(d.bytes, size_t(d.size)); }

void feed(bot::Bot& b, const std::string& bytes, Micros now, bot::Output& out) {
    b.receive(bytes.data(), static_cast<int>(bytes.size()), now, out);
}

std::vector<std::string> sent(const bot::Output& out) {
    std::vector<std::string> s;
    for (const bot::Outgoing& o : out.sends)
        s.emplace_back(o.datagram.bytes, static_cast<size_t>(o.datagram.size));
    return s;
}

TEST(Bot, JoinsSaysItsLineAndReportsItsIdentifier) {
    bot::Bot b(0, "ann", bot::Mode::Idle, 1);
    b.sayText = "hello";
    bot::Output out;
    b.start(0, out);
    EXPECT_EQ(sent(out), (std::vector<std::string>{std::string("jann\0", 5)}));

    out = {};
    feed(b, receiptBytes(), 100, out);
    feed(b, "s3", 200, out);
    EXPECT_EQ(b.state, bot::BotState::Playing);
    EXPECT_EQ(b.id, '3');
    EXPECT_EQ(out.lines, (std::vector<std::string>{"ann joined as player 3"}));
    ASSERT_EQ(out.sends.size(), 1u);
    EXPECT_EQ(std::string(out.sends[0].datagram.bytes, 7), std::string("t3hello"));
    EXPECT_EQ(b.rttCount, 1);
    EXPECT_EQ(b.rttSum, 100);
}

TEST(Bot, AJoinWithoutAnIdentifierIsRepeatedWithBackoffThenGivenUp) {
    // A receipt says the request arrived, not that its answer will: the identifier may
    // be lost on the way back, or the server may not admit the request.
    for (const bool receipted : {false, true}) {
        bot::Bot b(0, "bot", bot::Mode::Idle, 1);
        bot::Output out;
        b.start(0, out);
        if (receipted) feed(b, receiptBytes(), 50, out);
        std::vector<Micros> repeatedAt;
        Micros t = 0;
        for (; t <= 2 * bot::kJoinGiveUp && b.state == bot::BotState::Joining;
             t += 10 * kMillisecond) {
            out = {};
            b.step(t, out);
            for (const std::string& s : sent(out)) {
                if (s[0] == 'j') repeatedAt.push_back(t / kSecond);
            }
        }
        // Waits of 1, 2, 4, then 8 s, and no answer for 30 s is the end.
        EXPECT_EQ(repeatedAt, (std::vector<Micros>{1, 3, 7, 15, 23})) << receipted;
        EXPECT_EQ(b.state, bot::BotState::Lost) << receipted;
        EXPECT_EQ(t - 10 * kMillisecond, bot::kJoinGiveUp) << receipted;
        EXPECT_EQ(b.failure, "no answer to the join request for 30 s") << receipted;
    }
}

TEST(Bot, ASecondIdentifierForOneBotIsGivenBack) {
    bot::Bot b(0, "bot", bot::Mode::Idle, 1);
    bot::Output out;
    b.start(0, out);
    feed(b, "s1", 10, out);
    out = {};
    feed(b, "s2", 20, out);
    EXPECT_EQ(b.id, '1');
    EXPECT_EQ(sent(out), (std::vector<std::string>{"d2"}));
}

TEST(Bot, HeardLinesNameTheSpeakerAndEscapeWhatThePeerSent) {
    bot::Bot b(0, "bot", bot::Mode::Idle, 1);
    bot::Output out;
    b.start(0, out);
    feed(b, "s1", 10, out);
    UpdateMessage world;
    world.updates[0].id = '1';
    world.updates[1].id = '2';
    std::strcpy(world.updates[1].name, "ev\nil");
    feed(b, bytesOf(wire::worldState(world)), 20, out);

    TalkMessage announcement;
    announcement.speaker = kServerSpeaker;
    std::strcpy(announcement.text, "bot joined");
    TalkMessage chat;
    chat.speaker = '2';
    std::strcpy(chat.text, "hi\x1b[2J");
    TalkMessage stranger;
    stranger.speaker = '\x07';
    std::strcpy(stranger.text, "boo");
    out = {};
    for (const TalkMessage* t : {&announcement, &chat, &stranger}) {
        feed(b, bytesOf(wire::talk(*t)), 30, out);
    }
    EXPECT_EQ(out.heard,
              (std::vector<std::string>{"server: bot joined", "chat ev\\x0ail [2]: hi\\x1b[2J",
                                        "chat ? [\\x07]: boo"}));
}

TEST(Bot, StatusLineCarriesScorePositionLifeRateAndRoundTrip) {
    bot::Bot b(0, "bot", bot::Mode::Idle, 1);
    bot::Output out;
    b.start(0, out);
    feed(b, receiptBytes(), 5, out);
    feed(b, "s1", 10, out);
    b.statusLine(0);  // start a fresh second
    UpdateMessage world;
    world.updates[0].id = '1';
    world.updates[0].points = -2;
    world.updates[0].position = vec3(100.04f, 139.2f, 2000.0f);
    const std::string bytes = bytesOf(wire::worldState(world));
    for (int i = 0; i < 60; ++i) feed(b, bytes, i * 16667, out);
    out = {};
    b.step(600 * kMillisecond, out);  // a keep-alive, answered 250 us later
    ASSERT_EQ(sent(out), (std::vector<std::string>{"x1"}));
    feed(b, receiptBytes(), 600 * kMillisecond + 250, out);
    EXPECT_EQ(b.statusLine(kSecond),
              "bot [1] score -2 at (100.0, 139.2, 2000.0) alive, 60.0 updates/s, rtt 0.25 ms");

    world.updates[0].position = bot::kDeathCamera;
    feed(b, bytesOf(wire::worldState(world)), kSecond + 10, out);
    EXPECT_EQ(b.statusLine(2 * kSecond),
              "bot [1] score -2 at (-1375.2, 797.7, -1280.6) dead, 1.0 updates/s, rtt -");
}

TEST(Fleet, KeepsAnIdlePlayerAliveAndNoticesWhenTheServerGoesQuiet) {
    Harness h(Harness::options(1, bot::Mode::Idle));
    h.start();
    h.runFor(10 * kSecond);
    ASSERT_FALSE(h.fleet.finished) << h.all();
    // Signs of life at least every second, well inside the server's five.
    const auto keepAlives = h.arrivals(0, "x1");
    ASSERT_GE(keepAlives.size(), 10u);
    EXPECT_LE(keepAlives.front().at, kSecond);
    for (size_t i = 1; i < keepAlives.size(); ++i) {
        EXPECT_LE(keepAlives[i].at - keepAlives[i - 1].at, kSecond);
    }
    // An idle bot sends nothing else.
    EXPECT_EQ(h.received.size(), keepAlives.size() + 1);

    // Silent for longer than the server's timeout: dropped, so it joins again, and a
    // server that answers no join for 30 s is gone.
    h.answering = false;
    const Micros quietFrom = h.now;
    h.runFor(bot::kDroppedAfter + bot::kJoinGiveUp + kSecond);
    ASSERT_TRUE(h.fleet.finished);
    EXPECT_EQ(h.fleet.exitCode, 1);
    EXPECT_EQ(h.count("bot [1]: no world state for 5 s, so the server has dropped this player; "
                      "joining again"),
              1)
        << h.all();
    EXPECT_EQ(h.count("bot: no answer to the join request for 30 s (127.0.0.1:12345)"), 1)
        << h.all();
    EXPECT_LE(h.now - quietFrom, bot::kDroppedAfter + bot::kJoinGiveUp + 20 * kMillisecond);
}

}  // namespace
