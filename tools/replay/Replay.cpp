#include "replay/Replay.h"

#include <cstdio>

#include "game/Recording.h"

namespace {

std::string hex64(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string sentText(const SentDigest& sent) {
    return std::to_string(sent.count) + (sent.count == 1 ? " datagram" : " datagrams") +
           " (checksum " + hex64(sent.checksum) + ")";
}

}  // namespace

std::string tickLabel(uint64_t tick, int64_t clockMs) {
    return "tick " + std::to_string(tick) + " (clock " + std::to_string(clockMs) + " ms)";
}

bool Replay::open(std::span<const uint8_t> journal) {
    if (!reader.open(journal)) {
        fault = reader.error;
        return false;
    }
    game = std::make_unique<Game>(reader.header.spawnSeed, reader.header.floodSeed);
    if (!reader.header.matchState.empty()) {
        if (const Result<> restored = restoreMatchState(*game, reader.header.matchState); !restored) {
            fault = "journal corrupted at byte 12: " + restored.fault->reason;
            return false;
        }
    }
    if (const Result<> loaded = game->mapMan.init(reader.header.levelText); !loaded) {
        fault = "the journal's level does not load: " + loaded.fault->line;
        return false;
    }
    return true;
}

bool Replay::step() {
    if (!fault.empty()) return false;
    if (!reader.next(entry)) {
        fault = reader.error;
        return false;
    }
    std::string where;
    switch (entry.step) {
        case JournalStep::tick:
            outbox = &game->tick(entry.clockMs, entry.datagrams, entry.answering);
            where = tickLabel(ticks, entry.clockMs);
            ++ticks;
            break;
        case JournalStep::kick:
            outbox = &game->kick(entry.player, entry.clockMs);
            where = std::string("the kick of player ") + entry.player + " after tick " +
                    std::to_string(lastTick());
            break;
        case JournalStep::announce:
            outbox = &game->announce(entry.text);
            where = "the announcement \"" + entry.text + "\" after tick " +
                    std::to_string(lastTick());
            break;
    }
    const SentDigest sent = digestOf(*outbox);
    if (sent == entry.sent) return true;
    differs = true;
    fault = "replay differs at " + where + ": the server sent " + sentText(entry.sent) +
            ", the replay " + sentText(sent);
    return false;
}
