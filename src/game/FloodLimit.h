#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Messages.h"

// Limits on what the server sends or prints in answer to datagrams that anyone can send
// from any address (the receipts, the game-full notices and the refusal lines) and on how
// much chat one player can make everyone receive. They only ever withhold an answer or a
// relayed line; they never change a datagram or the rest of its handling. Plain values fed
// with clock readings, so they are tested without real time.

// How often something may happen: `perSecond` on average, at most `burst` at once.
struct FloodRate {
    int64_t perSecond;
    int64_t burst;
};

// A bucket of `burst` tokens refilled at `perSecond`; each event takes one. Tokens are
// counted in thousandths so that a whole millisecond's refill is exact at any rate.
struct LeakyBucket {
    static constexpr int64_t kTokenScale = 1000;

    FloodRate rate{1, 1};
    int64_t tokens = 0;  // thousandths
    int64_t lastMs = 0;

    LeakyBucket() = default;
    LeakyBucket(FloodRate rate, int64_t nowMs);

    void refill(int64_t nowMs);
    bool full() const;
    bool hasToken() const;
    void takeToken();
};

// One bucket per source IPv4 address (the port is ignored: a victim's address can be
// spoofed with any port) and one for everyone together; an event passes when both have a
// token. The per-address buckets sit in a fixed table, so a flood from countless spoofed
// addresses costs no memory: an address reuses a slot whose bucket is full again (an idle
// bucket is the same as a new one), else the least recently used slot of its probe run.
// A new or evicted address starts with a full burst; the total bucket still holds.
struct FloodLimit {
    static constexpr size_t kSlots = 4096;  // a power of two
    static constexpr size_t kProbe = 8;

    struct Slot {
        bool used = false;
        uint32_t address = 0;
        uint64_t lastUse = 0;  // the value of `uses` when it last passed an event
        LeakyBucket bucket;
    };

    FloodRate perAddress;
    FloodRate total;
    uint64_t hashSeed;
    // Loopback senders (127.0.0.0/8) pass uncounted. No datagram from the network can
    // carry such a source (the system drops it), and answering one reaches no one but
    // this host.
    bool sparesLoopback = false;
    LeakyBucket totalBucket;
    std::vector<Slot> slots;
    uint64_t uses = 0;
    uint64_t passed = 0;
    uint64_t limited = 0;

    // The seed picks the slot of each address; the server draws one at random, so no one
    // can choose addresses that share a slot with a victim's.
    FloodLimit(FloodRate perAddress, FloodRate total, uint64_t hashSeed = 0,
               bool sparesLoopback = false);

    // One event for `from` at nowMs (a clock reading in milliseconds): true when it may
    // happen, and then it is counted against both buckets.
    bool allow(const Client& from, int64_t nowMs);

private:
    Slot& slotFor(uint32_t address, int64_t nowMs);
};

// A seed no one outside can guess (the system's random source, else the clock).
uint64_t randomFloodSeed();

// The limits the server runs with. A real client sends a few hundred datagrams a second at
// most, a join now and then; four of them may share one address behind a NAT.
namespace floodlimits {
// 532 bytes answer each datagram, so receipts are what a spoofed sender can aim at a
// victim: 1000 a second (about 4 Mbit/s) to one address, 4000 (about 17 Mbit/s) in all.
// Loopback is spared: it cannot be spoofed from outside, and local load tools measure
// the receive path by its receipts.
constexpr FloodRate kReceiptsPerAddress{1000, 1000};
constexpr FloodRate kReceiptsTotal{4000, 4000};
// One byte each: no amplification, but no reason either to answer thousands a second.
constexpr FloodRate kFullNoticesPerAddress{100, 100};
constexpr FloodRate kFullNoticesTotal{1000, 1000};
// Lines are for a person to read; one address cannot use up everyone's share.
constexpr FloodRate kRefusalLinesPerAddress{5, 10};
constexpr FloodRate kRefusalLinesTotal{20, 40};
// A person types a line every few seconds; a paste of a few lines at once still goes
// through. Each line relayed costs a datagram to every player.
constexpr FloodRate kChatLinesPerPlayer{5, 10};
// A household of four behind one NAT joins four times at once, and again when a client
// retries a join whose answer was lost: eight at once never meets it; churn from one
// address (any ports) gets one join a second. There is no total: it would let forged
// senders keep everyone out, so the total is on what joins make everyone receive.
constexpr FloodRate kJoinsPerAddress{1, 8};
constexpr FloodRate kJoinsTotal{1000000, 1000000};
// Each join and leave announcement is a console line and a datagram to every player, by
// the address of the player announced: at most 10 in any second for one address, 20 for
// all together, whatever the number of forged sources.
constexpr FloodRate kAnnouncementsPerAddress{2, 8};
constexpr FloodRate kAnnouncementsTotal{10, 10};
// The operator's say, as a player's chat: one console line may not flood every player.
constexpr FloodRate kConsoleSayLines{5, 10};
}  // namespace floodlimits
