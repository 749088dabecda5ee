#pragma once

#include "game/Game.h"
#include "game/Journal.h"

// What the journal keeps of what the game sent: the outbox's datagrams, destination and
// bytes, in the order the shell sends them.
SentDigest digestOf(const Outbox& outbox);
