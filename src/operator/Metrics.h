#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/Game.h"
#include "operator/Health.h"

// What the server shows a monitoring system, in the Prometheus text exposition format.
// The main loop fills a MetricsSnapshot after each tick and publishes a copy; the HTTP
// side only ever formats a copy, so it never touches the game.

// A Prometheus histogram in seconds: counts per bucket (not cumulative), their sum.
struct Histogram {
    static constexpr size_t kBuckets = 11;
    std::array<double, kBuckets> bounds{};  // upper bounds, rising; +Inf is implied
    std::array<uint64_t, kBuckets + 1> counts{};
    uint64_t count = 0;
    double sum = 0;

    void observe(double seconds);
};

// Buckets around the tick's period of 16.7 ms.
Histogram tickDurationHistogram();
// Buckets for how late a sleep wakes: tenths of a millisecond to a whole period.
Histogram sleepLatenessHistogram();

// The datagrams of each kind, counted from the inbox and outbox of each game step.
enum class ReceivedKind : uint8_t { join, key, mouse, talk, keepAlive, leave, other };
constexpr size_t kReceivedKinds = 7;
enum class SentKind : uint8_t { idAssignment, gameFull, talk, worldState };
constexpr size_t kSentKinds = 4;

struct TrafficCounts {
    std::array<uint64_t, kReceivedKinds> received{};
    std::array<uint64_t, kSentKinds> sent{};
    uint64_t joins = 0;
    std::array<uint64_t, kRemovalReasons> removals{};
    uint64_t soaks = 0;

    // Main thread, after each game step.
    void countReceived(const Inbox& datagrams);
    void countOutbox(const Outbox& outbox);
};

struct MetricsSnapshot {
    uint64_t players = 0;
    TrafficCounts traffic;
    HealthCounts health;  // the health line's totals
    uint64_t receiptsSent = 0;
    bool journalRecording = false;  // a journal is being written
    uint64_t journalBytes = 0;      // written to it (or to the last one) so far
    uint64_t journalStops = 0;      // journals that stopped on their own
    Histogram tickDuration = tickDurationHistogram();
    Histogram sleepLateness = sleepLatenessHistogram();
};

// The exposition: every metric with its HELP and TYPE lines.
std::string metricsText(const MetricsSnapshot& snapshot, std::string_view version);
