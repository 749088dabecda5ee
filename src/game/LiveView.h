#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/Game.h"

// What a spectator's page is told of the match, as JSON texts: a position frame with every
// player, and each join, leave, soak and chat line as it happens. Built from the game's
// state after a tick, by the main thread; the page's server only passes the texts on.

// Frames a second at most, whatever the tick does.
constexpr int kViewFramesPerSecond = 30;

// Lets a frame through at most kViewFramesPerSecond times a second over any stretch: every
// other tick at 60 Hz, fewer after a stall rather than a burst to catch up.
struct FramePacer {
    // A tick's start wanders by a few milliseconds; a frame may come that much early.
    static constexpr int64_t kSlackMs = 5;
    bool started = false;
    int64_t nextDue = 0;  // in thirtieths of a millisecond, so the period is exact

    bool due(int64_t nowMs);
};

// `text` as a JSON string with its quotes. Names are bytes, not necessarily UTF-8: a byte
// above 0x7f stands for the character of the same number, so the result is always valid;
// <, > and & are escaped too, so the text is inert wherever it ends up.
std::string jsonString(std::string_view text);

// {"type":"frame","tick":N,"t":MS,"players":[{"id","name","x","y","z","dx","dy","dz",
// "alive","score"}...]}: the positions and view directions as the tick's world state sent
// them, the scores as they stand after its shots. `wallMs` is the time of day.
std::string frameJson(uint64_t tick, int64_t wallMs, std::span<const Player> players);

// {"type":"hello","columns","depth","cell","most":4}: what a page needs before its first
// frame to lay out the level's top view (GET /level draws it in world units).
std::string helloJson(const MapManager& map);

// The events of the outboxes since the last call, one JSON text each, in order:
// {"type":"join","t","id","name"}, {"type":"leave",...}, {"type":"soak","t","id","name",
// "target","targetName","from":[x,z],"at":[x,z]}, {"type":"chat","t","id","name","text"}
// (id "s" and name "server" for the operator's say). It remembers the names of those who
// joined, as a leave no longer has the player.
struct EventFeed {
    std::array<std::string, kMaxPlayers> names;

    void describe(std::span<const GameEvent> events, int64_t wallMs, std::vector<std::string>& out);
    // The name last seen joining as `id`; "" for none.
    std::string nameOf(char id) const;
};

// The main loop's side of the live view, once a turn: the events the turn's outboxes
// had, and a frame when someone watches and one is due.
struct ViewFeed {
    EventFeed events;
    FramePacer pacer;
    uint64_t ticks = 0;
    std::vector<GameEvent> seen;     // the turn's events, filled by the flushes; emptied here
    std::vector<std::string> texts;  // out: the turn's events as JSON
    std::string frame;               // out: the frame, when turn() says there is one

    // After the tick at nowMs (the main loop's clock; wallMs the time of day).
    bool turn(std::span<const Player> players, int64_t nowMs, int64_t wallMs, bool watched);
};
