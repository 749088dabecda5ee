#include "operator/Metrics.h"

#include <charconv>

#include "core/Messages.h"
#include "game/Wire.h"

namespace {

// A Prometheus sample value: the shortest fixed-point text that reads back as the same
// double, so bucket bounds read 0.0001 rather than 1e-04.
std::string number(double value) {
    char text[400];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

Histogram withBounds(std::initializer_list<double> bounds) {
    Histogram h;
    size_t i = 0;
    for (const double bound : bounds) h.bounds[i++] = bound;
    return h;
}

struct Exposition {
    std::string text;

    void family(std::string_view name, std::string_view type, std::string_view help) {
        text.append("# HELP ").append(name).append(" ").append(help).append("\n");
        text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }
    void sample(std::string_view name, std::string_view labels, const std::string& value) {
        text.append(name);
        if (!labels.empty()) text.append("{").append(labels).append("}");
        text.append(" ").append(value).append("\n");
    }
    void sample(std::string_view name, std::string_view labels, uint64_t value) {
        sample(name, labels, std::to_string(value));
    }
    void counter(std::string_view name, std::string_view help, uint64_t value) {
        family(name, "counter", help);
        sample(name, "", value);
    }
    void gauge(std::string_view name, std::string_view help, uint64_t value) {
        family(name, "gauge", help);
        sample(name, "", value);
    }
    void histogram(const std::string& name, std::string_view help, const Histogram& h) {
        family(name, "histogram", help);
        uint64_t cumulative = 0;
        for (size_t i = 0; i < Histogram::kBuckets; ++i) {
            cumulative += h.counts[i];
            sample(name + "_bucket", "le=\"" + number(h.bounds[i]) + "\"", cumulative);
        }
        sample(name + "_bucket", "le=\"+Inf\"", h.count);
        sample(name + "_sum", "", number(h.sum));
        sample(name + "_count", "", h.count);
    }
};

constexpr const char* kReceivedNames[kReceivedKinds] = {"join",      "key",   "mouse", "talk",
                                                         "keep_alive", "leave", "other"};
constexpr const char* kRemovalNames[kRemovalReasons] = {"leave_request", "timed_out", "kicked",
                                                         "answered_as_a_server"};

ReceivedKind receivedKind(const GenericMessage& message) {
    switch (wire::decode(message).event) {
        case wire::Event::join: return ReceivedKind::join;
        case wire::Event::key: return ReceivedKind::key;
        case wire::Event::mouse: return ReceivedKind::mouse;
        case wire::Event::talk: return ReceivedKind::talk;
        case wire::Event::keepAlive: return ReceivedKind::keepAlive;
        case wire::Event::leave: return ReceivedKind::leave;
        case wire::Event::other: break;
    }
    return ReceivedKind::other;
}

}  // namespace

void Histogram::observe(double seconds) {
    size_t bucket = 0;
    while (bucket < kBuckets && seconds > bounds[bucket]) ++bucket;
    ++counts[bucket];
    ++count;
    sum += seconds;
}

Histogram tickDurationHistogram() {
    return withBounds({0.0001, 0.00025, 0.0005, 0.001, 0.002, 0.004, 0.008, 0.012, 0.016667,
                       0.025, 0.05});
}

Histogram sleepLatenessHistogram() {
    return withBounds({0.00005, 0.0001, 0.00025, 0.0005, 0.00075, 0.001, 0.002, 0.004, 0.008,
                       0.016667, 0.05});
}

void TrafficCounts::countReceived(const Inbox& datagrams) {
    for (const GenericMessage& message : datagrams) {
        ++received[static_cast<size_t>(receivedKind(message))];
    }
}

void TrafficCounts::countOutbox(const Outbox& outbox) {
    for (const Outgoing& out : outbox.datagrams) {
        switch (wire::decodeFromServer(out.datagram.bytes, out.datagram.size).kind) {
            case wire::Reply::IdAssignment: ++sent[static_cast<size_t>(SentKind::idAssignment)]; break;
            case wire::Reply::GameFull: ++sent[static_cast<size_t>(SentKind::gameFull)]; break;
            case wire::Reply::Talk: ++sent[static_cast<size_t>(SentKind::talk)]; break;
            case wire::Reply::Update: ++sent[static_cast<size_t>(SentKind::worldState)]; break;
            case wire::Reply::Receipt:
            case wire::Reply::Unknown: break;
        }
    }
    for (const GameEvent& event : outbox.events) {
        switch (event.kind) {
            case GameEvent::Kind::join: ++joins; break;
            case GameEvent::Kind::leave: ++removals[static_cast<size_t>(event.reason)]; break;
            case GameEvent::Kind::soak: ++soaks; break;
            case GameEvent::Kind::chat: break;  // counted as the talk lines sent
        }
    }
}

std::string metricsText(const MetricsSnapshot& s, std::string_view version) {
    Exposition out;
    out.family("cubearena_build_info", "gauge", "The running server's version, as a label.");
    out.sample("cubearena_build_info", "version=\"" + std::string(version) + "\"", uint64_t{1});
    out.gauge("cubearena_players", "Players in the game now.", s.players);
    out.gauge("cubearena_players_max", "Players the game holds at most.", kMaxPlayers);
    out.counter("cubearena_joins_total", "Players who joined.", s.traffic.joins);
    out.family("cubearena_removals_total", "counter", "Players who left the game, by why.");
    for (size_t r = 0; r < kRemovalReasons; ++r) {
        out.sample("cubearena_removals_total", "reason=\"" + std::string(kRemovalNames[r]) + "\"",
                   s.traffic.removals[r]);
    }
    out.counter("cubearena_soaks_total", "Players soaked by a shot.", s.traffic.soaks);
    out.family("cubearena_datagrams_received_total", "counter",
               "Datagrams the game took from the inbound queue, by kind.");
    for (size_t k = 0; k < kReceivedKinds; ++k) {
        out.sample("cubearena_datagrams_received_total",
                   "kind=\"" + std::string(kReceivedNames[k]) + "\"", s.traffic.received[k]);
    }
    const auto sent = [&s](SentKind kind) { return s.traffic.sent[static_cast<size_t>(kind)]; };
    out.counter("cubearena_world_states_sent_total", "World-state datagrams sent.",
                sent(SentKind::worldState));
    out.counter("cubearena_id_assignments_sent_total", "Identifiers handed to joining players.",
                sent(SentKind::idAssignment));
    out.counter("cubearena_game_full_notices_sent_total", "Game-full notices sent.",
                sent(SentKind::gameFull));
    out.counter("cubearena_talk_lines_sent_total", "Talk datagrams sent: chat relayed, announcements.",
                sent(SentKind::talk));
    out.counter("cubearena_receipts_sent_total", "Receipts sent for datagrams received.",
                s.receiptsSent);
    out.family("cubearena_flood_limited_total", "counter",
               "What the flood limits held back, by limit.");
    const std::pair<const char*, uint64_t> limits[] = {
        {"receipt", s.health.receiptsWithheld},
        {"game_full_notice", s.health.fullNoticesWithheld},
        {"refusal_line", s.health.refusalLinesWithheld},
        {"join", s.health.joinsWithheld},
        {"announcement", s.health.announcementsWithheld},
        {"chat_line", s.health.chatLinesWithheld},
    };
    for (const auto& [name, count] : limits) {
        out.sample("cubearena_flood_limited_total", "limit=\"" + std::string(name) + "\"", count);
    }
    out.counter("cubearena_queue_drops_total", "Datagrams dropped by the inbound queue's bounds.",
                s.health.queueDrops);
    out.counter("cubearena_console_lines_dropped_total",
                "Console lines dropped because standard output or error fell behind.",
                s.health.consoleDrops);
    out.counter("cubearena_ticks_overrun_total", "Ticks that took longer than their period.",
                s.health.overrunTicks);
    out.gauge("cubearena_journal_recording",
              "1 while a match journal is written, 0 when none is (none asked for, between "
              "matches, or stopped).",
              s.journalRecording ? 1 : 0);
    out.gauge("cubearena_journal_bytes", "Bytes written to the current (or last) match journal.",
              s.journalBytes);
    out.counter("cubearena_journal_stops_total",
                "Journals that stopped on their own: overflow, a failed write, the budget.",
                s.journalStops);
    out.histogram("cubearena_tick_duration_seconds", "How long each tick took.", s.tickDuration);
    out.histogram("cubearena_sleep_lateness_seconds",
                  "How much later than asked the main loop's sleep woke.", s.sleepLateness);
    return out.text;
}
