#pragma once

#include <string>
#include <vector>

#include "game/Journal.h"
#include "game/Game.h"
#include "replay/MatchRecord.h"

// The replay's lines for people.

// "replay matches: N ticks, M players, S soaks"
std::string matchLine(uint64_t ticks, const MatchRecord& record);

// `--summary`: where the journal comes from, then one line per join, departure and soak
// with its time into the match, then the final scores.
std::vector<std::string> summaryLines(const JournalHeader& header, const MatchRecord& record);

// " NAME (ID) POINTS, ..." as the final scores line has it.
std::string scoresText(const MatchRecord& record);

// One match of a directory's list: "START UTC, LENGTH s, N ticks, M players, final scores: ...".
std::string listLine(const JournalHeader& header, uint64_t ticks, int64_t lastClockMs,
                     const MatchRecord& record);

// `--at`: the players' state after a tick.
std::vector<std::string> stateLines(const Game& game, uint64_t tick, int64_t clockMs,
                                    const MatchRecord& record);
