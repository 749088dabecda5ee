#include "replay/MatchRecord.h"

size_t MatchRecord::present(char id) const {
    for (size_t n = participants.size(); n-- > 0;) {
        if (participants[n].present && participants[n].id == id) return n;
    }
    return participants.size();
}

void MatchRecord::observe(const Replay& replay) {
    const bool isTick = replay.entry.step == JournalStep::tick;
    const uint64_t tick = replay.lastTick();
    if (isTick && !anyTick) {
        anyTick = true;
        firstClockMs = replay.entry.clockMs;
    }
    for (const GameEvent& e : replay.outbox->events) {
        // The match's story is its players and soaks; what they said is in the journal.
        if (e.kind == GameEvent::Kind::chat) continue;
        Event event;
        event.kind = e.kind;
        event.tick = tick;
        event.clockMs = replay.entry.clockMs;
        if (e.kind == GameEvent::Kind::join) {
            Participant joined;
            joined.id = e.id;
            joined.name = e.name;
            participants.push_back(joined);
        }
        event.who = present(e.id);
        if (event.who == participants.size()) continue;  // not seen joining: not ours to tell
        if (e.kind == GameEvent::Kind::leave) {
            participants[event.who].present = false;
        } else if (e.kind == GameEvent::Kind::soak) {
            event.target = present(e.target);
            if (event.target == participants.size()) continue;
            event.position = e.position;
            event.targetPosition = e.targetPosition;
            ++soaks;
        }
        events.push_back(event);
    }
    for (const Player& player : replay.game->players) {
        const size_t n = present(player.getPlayerID());
        if (n == participants.size()) continue;
        Participant& p = participants[n];
        p.points = player.playerUpdate.points;
        if (!isTick) continue;
        if (!player.alive()) {
            p.aliveLastTick = false;
            continue;
        }
        if (!p.aliveLastTick || p.trail.empty()) p.trail.emplace_back();
        p.trail.back().push_back(player.getPosition());
        p.aliveLastTick = true;
    }
}
