#pragma once

#include <string>

#include "map/Sketch.h"
#include "replay/MatchRecord.h"

struct MapManager;

// `--render`: the level tool's top view of the level with the match drawn over it: each
// player's trail in the player's colour, a line from shooter to target and a mark where
// the target stood at every soak, and a legend of the players and marks below.

constexpr Rgb kSoakColour{230, 0, 0};
// The colour of the n-th participant (in the order they joined).
Rgb participantColour(size_t n);

Sketch matchPicture(MapManager& map, const MatchRecord& record, const std::string& title);
Result<> renderMatch(MapManager& map, const MatchRecord& record, const std::string& title,
                     const std::string& path);
