#pragma once

#include <string>
#include <string_view>

#include "game/Game.h"
#include "game/Journal.h"

// What the journal keeps of what the game sent: the outbox's datagrams, destination and
// bytes, in the order the shell sends them.
SentDigest digestOf(const Outbox& outbox);

// The state a tick reads beyond the player table, the level and the seeds: the spawn
// draws' current state, the flood limits' buckets and counts (full notices, refusal lines,
// joins, announcements), the joins not yet announced, the chat buckets. A match
// journal's header carries it from the start of the match's first tick (the table is
// empty then), so that its file replays on its own.
std::string encodeMatchState(const Game& game);
// Puts that state into a game made from the same seeds, or says why the bytes do not parse.
Result<> restoreMatchState(Game& game, std::string_view state);
