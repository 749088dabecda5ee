#include "operator/ServiceStatus.h"

#include "core/Messages.h"

std::string ServiceStatus::update(size_t players, uint64_t queueDrops, int64_t nowMs) {
    if (nowMs - minuteStartMs >= kMinuteMs) {
        // A server stalled for longer than a minute counts the drops of all of it.
        dropsLastMinute = queueDrops - dropsAtMinuteStart;
        dropsAtMinuteStart = queueDrops;
        minuteStartMs = nowMs;
    }
    std::string line = std::to_string(players) + " of " + std::to_string(kMaxPlayers) +
                       " players; " + std::to_string(dropsLastMinute) + " drops in the last minute";
    if (line == shown) return {};
    shown = line;
    return line;
}
