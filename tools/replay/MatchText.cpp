#include "replay/MatchText.h"

#include <cstdio>
#include <ctime>

#include "shell/Console.h"
#include "replay/Replay.h"
#include "world/MapManager.h"

namespace {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string point(vec3 v) {
    return "(" + fixed(v.x, 1) + ", " + fixed(v.y, 1) + ", " + fixed(v.z, 1) + ")";
}

std::string seconds(int64_t ms) { return fixed(static_cast<double>(ms) / 1000.0, 3) + " s"; }

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string who(const MatchRecord::Participant& p) {
    return escapeForConsole(p.name.c_str()) + " (" + p.id + ")";
}

std::string utc(int64_t msSince1970) {
    const std::time_t t = static_cast<std::time_t>(msSince1970 / 1000);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string eventLine(const MatchRecord& record, const MatchRecord::Event& e) {
    std::string line =
        seconds(e.clockMs - record.firstClockMs) + "  tick " + std::to_string(e.tick) + "  ";
    const MatchRecord::Participant& p = record.participants[e.who];
    switch (e.kind) {
        case GameEvent::Kind::join:
            return line + who(p) + " joined";
        case GameEvent::Kind::leave:
            return line + who(p) + " left";
        case GameEvent::Kind::soak:
            return line + who(p) + " soaked " + who(record.participants[e.target]) + ": from " +
                   point(e.position) + " at " + point(e.targetPosition);
        case GameEvent::Kind::chat:  // not kept in the record
            break;
    }
    return line;
}

const char* const kKeyNames[kKeyCount] = {"strafe-left", "strafe-right", "back",
                                          "forward",     "jump",         "shoot"};

}  // namespace

std::string matchLine(uint64_t ticks, const MatchRecord& record) {
    return "replay matches: " + plural(ticks, "tick", "ticks") + ", " +
           plural(record.participants.size(), "player", "players") + ", " +
           plural(record.soaks, "soak", "soaks");
}

std::vector<std::string> summaryLines(const JournalHeader& header, const MatchRecord& record) {
    std::vector<std::string> lines;
    lines.push_back("recorded " + utc(header.startTimeOfDayMs) + " by " + header.programVersion +
                    ", spawn seed " + std::to_string(header.spawnSeed));
    for (const MatchRecord::Event& e : record.events) lines.push_back(eventLine(record, e));
    lines.push_back("final scores:" + scoresText(record));
    return lines;
}

std::string scoresText(const MatchRecord& record) {
    std::string scores;
    for (size_t n = 0; n < record.participants.size(); ++n) {
        const MatchRecord::Participant& p = record.participants[n];
        scores += (n == 0 ? " " : ", ") + who(p) + " " + std::to_string(p.points) +
                  (p.present ? "" : " (left)");
    }
    if (record.participants.empty()) scores += " nobody played";
    return scores;
}

std::string listLine(const JournalHeader& header, uint64_t ticks, int64_t lastClockMs,
                     const MatchRecord& record) {
    const int64_t length = record.anyTick ? lastClockMs - record.firstClockMs : 0;
    return utc(header.startTimeOfDayMs) + ", " + seconds(length) + ", " +
           plural(ticks, "tick", "ticks") + ", " +
           plural(record.participants.size(), "player", "players") + ", final scores:" +
           scoresText(record);
}

std::vector<std::string> stateLines(const Game& game, uint64_t tick, int64_t clockMs,
                                    const MatchRecord& record) {
    std::vector<std::string> lines;
    lines.push_back(tickLabel(tick, clockMs) + ", " + seconds(clockMs - record.firstClockMs) +
                    " into the match: " + plural(game.players.size(), "player", "players"));
    const auto now = static_cast<float>(clockMs);
    for (const Player& p : game.players) {
        std::string line =
            std::string("player ") + p.getPlayerID() + " " + escapeForConsole(p.getName()) + ": ";
        line +=
            p.alive() ? "alive" : "dead for " + seconds(static_cast<int64_t>(now - p.deathTime));
        const vec3 d = p.getDirection();
        const int32_t points = p.playerUpdate.points;
        line += ", " + std::to_string(points) +
                (points == 1 || points == -1 ? " point" : " points") + ", at " +
                point(p.getPosition()) + ", looking (" + fixed(d.x, 3) + ", " + fixed(d.y, 3) +
                ", " + fixed(d.z, 3) + "), keys:";
        bool any = false;
        for (int k = 0; k < kKeyCount; ++k) {
            if (!p.keys[k]) continue;
            line += std::string(" ") + kKeyNames[k];
            any = true;
        }
        if (!any) line += " none";
        line +=
            ", last datagram " + seconds(static_cast<int64_t>(now - p.lastMessageTime)) + " before";
        lines.push_back(line);
    }
    return lines;
}
