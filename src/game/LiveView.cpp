#include "game/LiveView.h"

#include <cinttypes>
#include <cstdio>

namespace {

void appendNumber(std::string& out, float value) {
    char text[32];
    // Finite values only: JSON has no NaN or infinity.
    const double v = value == value && value < 1e30f && value > -1e30f ? value : 0.0;
    std::snprintf(text, sizeof(text), "%.2f", v);
    out += text;
}

std::string idText(char id) { return jsonString(std::string_view(&id, 1)); }

void appendPlayer(std::string& out, const Player& p) {
    const PlayerUpdate& u = p.playerUpdate;
    out += "{\"id\":" + idText(p.getPlayerID()) + ",\"name\":" + jsonString(p.getName());
    const char* keys[] = {",\"x\":", ",\"y\":", ",\"z\":", ",\"dx\":", ",\"dy\":", ",\"dz\":"};
    const float values[] = {u.position.x,  u.position.y,  u.position.z,
                            u.direction.x, u.direction.y, u.direction.z};
    for (size_t i = 0; i < 6; ++i) {
        out += keys[i];
        appendNumber(out, values[i]);
    }
    out += std::string(",\"alive\":") + (p.alive() ? "true" : "false");
    out += ",\"score\":" + std::to_string(u.points) + "}";
}

std::string point(vec3 v) {
    std::string out = "[";
    appendNumber(out, v.x);
    out += ",";
    appendNumber(out, v.z);
    return out + "]";
}

}  // namespace

bool FramePacer::due(int64_t nowMs) {
    constexpr int64_t kPeriod = 1000;  // a thirtieth of a second in thirtieths of a millisecond
    const int64_t now = nowMs * kViewFramesPerSecond;
    if (!started || now - nextDue >= kPeriod) {
        // The first frame, or one after a stall: the schedule starts again from now.
        started = true;
        nextDue = now + kPeriod;
        return true;
    }
    if (now + kSlackMs * kViewFramesPerSecond < nextDue) return false;
    nextDue += kPeriod;
    return true;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f || c == '<' || c == '>' || c == '&') {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
            out += escape;
        } else if (byte >= 0x80) {
            // The Latin-1 character of this number, in UTF-8.
            out += static_cast<char>(0xc0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3f));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string frameJson(uint64_t tick, int64_t wallMs, std::span<const Player> players) {
    std::string out = "{\"type\":\"frame\",\"tick\":" + std::to_string(tick) +
                      ",\"t\":" + std::to_string(wallMs) + ",\"players\":[";
    for (size_t i = 0; i < players.size(); ++i) {
        if (i > 0) out += ',';
        appendPlayer(out, players[i]);
    }
    return out + "]}";
}

std::string helloJson(const MapManager& map) {
    return "{\"type\":\"hello\",\"columns\":" + std::to_string(map.columns) +
           ",\"depth\":" + std::to_string(map.depth) + ",\"cell\":" + std::to_string(kCellEdge) +
           ",\"most\":" + std::to_string(kMaxPlayers) + "}";
}

namespace {

size_t slotOf(char id) { return static_cast<size_t>(static_cast<unsigned char>(id - '1')); }

}  // namespace

std::string EventFeed::nameOf(char id) const {
    return slotOf(id) < names.size() ? names[slotOf(id)] : std::string();
}

void EventFeed::describe(std::span<const GameEvent> events, int64_t wallMs,
                         std::vector<std::string>& out) {
    const std::string at = ",\"t\":" + std::to_string(wallMs);
    for (const GameEvent& e : events) {
        const std::string who = ",\"id\":" + idText(e.id);
        switch (e.kind) {
            case GameEvent::Kind::join:
                if (slotOf(e.id) < names.size()) names[slotOf(e.id)] = e.name;
                out.push_back("{\"type\":\"join\"" + at + who + ",\"name\":" +
                              jsonString(e.name) + "}");
                break;
            case GameEvent::Kind::leave:
                out.push_back("{\"type\":\"leave\"" + at + who + ",\"name\":" +
                              jsonString(nameOf(e.id)) + "}");
                break;
            case GameEvent::Kind::soak:
                out.push_back("{\"type\":\"soak\"" + at + who + ",\"name\":" +
                              jsonString(nameOf(e.id)) + ",\"target\":" + idText(e.target) +
                              ",\"targetName\":" + jsonString(nameOf(e.target)) +
                              ",\"from\":" + point(e.position) + ",\"at\":" +
                              point(e.targetPosition) + "}");
                break;
            case GameEvent::Kind::chat: {
                const std::string name = e.id == kServerSpeaker ? "server" : nameOf(e.id);
                out.push_back("{\"type\":\"chat\"" + at + who + ",\"name\":" + jsonString(name) +
                              ",\"text\":" + jsonString(e.text) + "}");
                break;
            }
        }
    }
}

bool ViewFeed::turn(std::span<const Player> players, int64_t nowMs, int64_t wallMs, bool watched) {
    ++ticks;
    events.describe(seen, wallMs, texts);
    seen.clear();
    // The pacer runs only while someone watches, so the first viewer gets a frame at once.
    if (!watched) {
        pacer.started = false;
        return false;
    }
    if (!pacer.due(nowMs)) return false;
    frame = frameJson(ticks, wallMs, players);
    return true;
}
