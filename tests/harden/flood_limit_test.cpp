#include "game/FloodLimit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

Client from(uint32_t address, uint16_t port = 40000) { return clientAt(address, port); }

constexpr uint32_t kVictim = 0x0A000001;  // 10.0.0.1

class BucketTest : public testing::TestWithParam<FloodRate> {};

TEST_P(BucketTest, BurstAtOnceThenTheAverageRate) {
    const FloodRate rate = GetParam();
    LeakyBucket bucket(rate, 5000);
    int passed = 0;
    for (int n = 0; n < rate.burst + 50; ++n) {
        bucket.refill(5000);
        if (bucket.hasToken()) {
            bucket.takeToken();
            ++passed;
        }
    }
    EXPECT_EQ(passed, rate.burst);

    // Ten seconds of asking every millisecond far more often than allowed: exactly the
    // refill passes, with the refill of every millisecond counted to the thousandth.
    passed = 0;
    for (int64_t ms = 5001; ms <= 15000; ++ms) {
        bucket.refill(ms);
        while (bucket.hasToken()) {
            bucket.takeToken();
            ++passed;
        }
    }
    EXPECT_EQ(passed, rate.perSecond * 10);

    // Idle for the time a whole refill takes, and the bucket is full again, not more.
    bucket.refill(15000 + rate.burst * 1000 / rate.perSecond + 1);
    EXPECT_TRUE(bucket.full());
    EXPECT_EQ(bucket.tokens, rate.burst * LeakyBucket::kTokenScale);
}

INSTANTIATE_TEST_SUITE_P(ServerLimits, BucketTest,
                         testing::Values(floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal,
                                         floodlimits::kFullNoticesPerAddress,
                                         floodlimits::kFullNoticesTotal,
                                         floodlimits::kRefusalLinesPerAddress,
                                         floodlimits::kRefusalLinesTotal, FloodRate{3, 2},
                                         FloodRate{7, 2}));

TEST(BucketTest, ClockReadingsThatDoNotAdvanceRefillNothing) {
    LeakyBucket bucket(FloodRate{1000, 1}, 100);
    bucket.takeToken();
    bucket.refill(100);
    bucket.refill(90);
    EXPECT_FALSE(bucket.hasToken());
    bucket.refill(101);
    EXPECT_TRUE(bucket.hasToken());
}

// A client as it plays: a frame of datagrams every 16 or 17 ms, now and then a burst
// (a stall on its side flushing a backlog), `perSecond` on average.
struct ClientTraffic {
    Client client;
    int perSecond;
};

// Events of several clients over `seconds`, in time order, all through one limit.
uint64_t playTraffic(FloodLimit& limit, const std::vector<ClientTraffic>& clients, int seconds,
                     uint32_t seed) {
    std::mt19937 random(seed);
    uint64_t refused = 0;
    for (int64_t ms = 1; ms <= int64_t{seconds} * 1000; ++ms) {
        for (const ClientTraffic& c : clients) {
            // A stall of a quarter second every ten seconds: its datagrams arrive at once.
            const int64_t phase = ms % 10000;
            if (phase >= 5000 && phase < 5250) continue;
            int count = 0;
            if (phase == 5250) {
                count = c.perSecond / 4;
            } else if (ms % 17 == 0 || ms % 17 == 8) {  // two frames every 17 ms
                count = static_cast<int>(c.perSecond * 17 / 2000);
                count += static_cast<int>(random() % 3) - 1;
            }
            for (int n = 0; n < count; ++n) {
                if (!limit.allow(c.client, ms)) ++refused;
            }
        }
    }
    return refused;
}

TEST(FloodLimitTest, RealClientsAreNeverLimited) {
    struct Case {
        const char* what;
        FloodRate perAddress;
        FloodRate total;
        std::vector<ClientTraffic> clients;
    };
    const Case cases[] = {
        {"one client at 300 datagrams a second", floodlimits::kReceiptsPerAddress,
         floodlimits::kReceiptsTotal, {{from(kVictim), 300}}},
        {"four clients, each on its own address, at 400 a second",
         floodlimits::kReceiptsPerAddress,
         floodlimits::kReceiptsTotal,
         {{from(0x0A000001), 400}, {from(0x0A000002), 400}, {from(0x0A000003), 400},
          {from(0x0A000004), 400}}},
        {"four clients behind one NAT address at 200 a second",
         floodlimits::kReceiptsPerAddress,
         floodlimits::kReceiptsTotal,
         {{from(kVictim, 1), 200}, {from(kVictim, 2), 200}, {from(kVictim, 3), 200},
          {from(kVictim, 4), 200}}},
        {"a client retrying its join every frame while the game is full",
         floodlimits::kFullNoticesPerAddress, floodlimits::kFullNoticesTotal, {{from(kVictim), 60}}},
    };
    for (const Case& c : cases) {
        FloodLimit limit(c.perAddress, c.total);
        EXPECT_EQ(playTraffic(limit, c.clients, 60, 7), 0u) << c.what;
        EXPECT_EQ(limit.limited, 0u) << c.what;
        EXPECT_GT(limit.passed, 0u) << c.what;
    }
}

TEST(FloodLimitTest, AClientRetryingItsJoinNowAndThenPrintsEveryRefusal) {
    FloodLimit lines(floodlimits::kRefusalLinesPerAddress, floodlimits::kRefusalLinesTotal);
    for (int64_t ms = 0; ms < 600000; ms += 250) {  // four a second for ten minutes
        EXPECT_TRUE(lines.allow(from(kVictim), ms)) << ms;
    }
}

TEST(FloodLimitTest, SpoofingOneVictimGetsItOnlyItsShare) {
    FloodLimit limit(floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal);
    // 100 000 datagrams a second for ten seconds, each with the victim's address and a
    // random port.
    std::mt19937 random(1);
    uint64_t toVictim = 0;
    for (int64_t ms = 0; ms < 10000; ++ms) {
        for (int n = 0; n < 100; ++n) {
            if (limit.allow(from(kVictim, static_cast<uint16_t>(random())), ms)) ++toVictim;
        }
    }
    const FloodRate rate = floodlimits::kReceiptsPerAddress;
    EXPECT_LE(toVictim, static_cast<uint64_t>(rate.burst + rate.perSecond * 10));
    EXPECT_GE(toVictim, static_cast<uint64_t>(rate.perSecond * 10));
    EXPECT_EQ(limit.limited + limit.passed, 1000000u);
}

TEST(FloodLimitTest, SpoofingCountlessAddressesMeetsTheTotal) {
    struct Case {
        const char* what;
        FloodRate perAddress;
        FloodRate total;
    };
    const Case cases[] = {
        {"receipts", floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal},
        {"full notices", floodlimits::kFullNoticesPerAddress, floodlimits::kFullNoticesTotal},
        {"refusal lines", floodlimits::kRefusalLinesPerAddress, floodlimits::kRefusalLinesTotal},
    };
    for (const Case& c : cases) {
        FloodLimit limit(c.perAddress, c.total, 12345);
        std::mt19937 random(2);
        uint64_t passed = 0;
        for (int64_t ms = 0; ms < 5000; ++ms) {
            for (int n = 0; n < 50; ++n) {  // a new random address each time
                if (limit.allow(from(static_cast<uint32_t>(random())), ms)) ++passed;
            }
        }
        EXPECT_LE(passed, static_cast<uint64_t>(c.total.burst + c.total.perSecond * 5)) << c.what;
        EXPECT_GE(passed, static_cast<uint64_t>(c.total.perSecond * 5)) << c.what;
        EXPECT_EQ(limit.slots.size(), FloodLimit::kSlots) << c.what;
    }
}

TEST(FloodLimitTest, AFloodFromOneAddressLeavesOthersTheirShare) {
    FloodLimit lines(floodlimits::kRefusalLinesPerAddress, floodlimits::kRefusalLinesTotal);
    int flooderLines = 0;
    int otherLines = 0;
    for (int64_t ms = 0; ms < 10000; ++ms) {
        for (int n = 0; n < 10; ++n) {
            if (lines.allow(from(kVictim), ms)) ++flooderLines;
        }
        if (ms % 500 == 0 && lines.allow(from(0x0A000002), ms)) ++otherLines;
    }
    const FloodRate rate = floodlimits::kRefusalLinesPerAddress;
    EXPECT_LE(flooderLines, rate.burst + rate.perSecond * 10);
    EXPECT_EQ(otherLines, 20);
}

TEST(FloodLimitTest, AnAddressKeepsItsBucketWhileOthersComeAndGo) {
    // Twelve addresses that share one probe run cannot all keep a slot; the busy one that
    // is refused must not get a fresh burst just because quieter ones came by.
    FloodLimit limit(FloodRate{10, 10}, FloodRate{1000000, 1000000});
    for (int n = 0; n < 10; ++n) ASSERT_TRUE(limit.allow(from(kVictim), 0));
    ASSERT_FALSE(limit.allow(from(kVictim), 0));
    int victimPassed = 0;
    for (uint32_t other = 1; other <= 3 * FloodLimit::kSlots; ++other) {
        limit.allow(from(0x0B000000 + other), 1);  // each is seen once, then stays away
        if (limit.allow(from(kVictim), 1)) ++victimPassed;
    }
    EXPECT_EQ(victimPassed, 0);
}

TEST(FloodLimitTest, LoopbackIsSparedOnlyWhenAsked) {
    for (bool spares : {false, true}) {
        FloodLimit limit(FloodRate{10, 10}, FloodRate{20, 20}, 0, spares);
        int loopback = 0;
        for (int n = 0; n < 1000; ++n) loopback += limit.allow(from(0x7F000001 + n), 0);
        int other = 0;
        for (int n = 0; n < 1000; ++n) other += limit.allow(from(kVictim), 0);
        if (spares) {
            EXPECT_EQ(loopback, 1000);
            EXPECT_EQ(other, 10) << "the spared senders used none of the total";
        } else {
            EXPECT_EQ(loopback, 20);
            EXPECT_EQ(other, 0);
        }
    }
}

}  // namespace
