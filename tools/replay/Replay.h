#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "game/Game.h"
#include "game/Journal.h"

// Runs a journal again with the game's own code: no socket and no clock, the recorded
// clock readings and datagrams in, and every step's outbox checked against the digest
// the server recorded for it.
struct Replay {
    JournalReader reader;
    std::unique_ptr<Game> game;
    JournalEntry entry;              // the step just replayed
    const Outbox* outbox = nullptr;  // what it produced
    uint64_t ticks = 0;              // ticks replayed so far
    // One line: what is wrong with the journal, or the first step whose outbox differs.
    std::string fault;
    bool differs = false;

    // Reads the header and builds the game it describes; false with `fault`.
    bool open(std::span<const uint8_t> journal);
    // Replays the next step; false at the end of the journal or at a fault.
    bool step();
    // The journal ran to its closing block, or to its last whole block when it has none,
    // and every step matched.
    bool matched() const { return (reader.ended || reader.unfinished) && fault.empty(); }
    // The number of the last tick replayed, which a kick or an announcement follows; 0
    // before the first.
    uint64_t lastTick() const { return ticks == 0 ? 0 : ticks - 1; }
};

// The tick's number (from 0) and clock reading, as replay lines name a tick.
std::string tickLabel(uint64_t tick, int64_t clockMs);
