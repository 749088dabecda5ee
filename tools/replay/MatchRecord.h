#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "math/Vector.h"
#include "replay/Replay.h"

// What a replay saw happen, gathered step by step: who took part, the joins, departures
// and soaks, every player's path, and the scores.
struct MatchRecord {
    // One stay in the game, from a join to a departure or the end. An identifier freed
    // by one player and taken by the next names two participants.
    struct Participant {
        char id = 0;
        std::string name;
        int32_t points = 0;
        bool present = true;
        // The positions after each tick while alive; a death or a respawn starts a new piece.
        std::vector<std::vector<vec3>> trail;
        bool aliveLastTick = false;
    };
    struct Event {
        GameEvent::Kind kind = GameEvent::Kind::join;
        uint64_t tick = 0;
        int64_t clockMs = 0;
        size_t who = 0;     // participant: who joined or left; the shooter
        size_t target = 0;  // soak: the participant soaked
        vec3 position;      // soak: where the shooter stood
        vec3 targetPosition;
    };

    std::vector<Participant> participants;  // in the order they joined
    std::vector<Event> events;
    uint64_t soaks = 0;
    int64_t firstClockMs = 0;
    bool anyTick = false;

    // After each step of the replay.
    void observe(const Replay& replay);

private:
    size_t present(char id) const;  // the participant holding id now; participants.size() if none
};
