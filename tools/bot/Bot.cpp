#include "bot/Bot.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "bot/BotText.h"

namespace bot {

namespace {

constexpr int kMovementKeys[] = {KEY_STRAFE_MINUS, KEY_STRAFE_PLUS, KEY_BACKWARD, KEY_FORWARD,
                                 KEY_SHOOT};
constexpr int kMaxUnexpectedReports = 3;

// The spread of a wanderer's moods.
constexpr int kWanderTurnCounts = 400;
constexpr int kWanderTurnUpdates = 20;
constexpr int kWanderMinMs = 800;
constexpr int kWanderMaxMs = 2000;

std::string identifier(char id) { return escapeText(&id, 1); }

double seconds(Micros us) { return static_cast<double>(us) / static_cast<double>(kSecond); }

}  // namespace

Bot::Bot(int index, std::string name, Mode mode, uint32_t seed)
    : index(index), name(std::move(name)), mode(mode), rng(seed) {}

int Bot::score() const {
    const int slot = findSlot(world, id);
    return slot < 0 ? 0 : world.updates[slot].points;
}

void Bot::start(Micros now, Output& out) {
    statusSince = now;
    beginJoin(now, out);
}

void Bot::beginJoin(Micros now, Output& out) {
    state = BotState::Joining;
    joinStartedAt = now;
    joinRetryWait = kJoinRetry;
    sendJoin(now, out);
}

void Bot::sendJoin(Micros now, Output& out) {
    joinSentAt = now;
    send(joinRequest(name.c_str()), Sent::Join, now, out);
}

void Bot::send(const Datagram& d, Sent what, Micros now, Output& out) {
    out.sends.push_back({index, d});
    unreceipted.push_back({now, what});
}

void Bot::receive(const char* bytes, int size, Micros now, Output& out) {
    const Inbound in = decode(bytes, size);
    switch (in.kind) {
        case InboundKind::Receipt:
            onReceipt(now);
            break;
        case InboundKind::IdAssignment:
            onIdAssignment(in.id, now, out);
            break;
        case InboundKind::GameFull:
            if (state == BotState::Joining) state = BotState::Refused;
            break;
        case InboundKind::Talk:
            onTalk(in.talk, out);
            break;
        case InboundKind::Update:
            onUpdate(in.update, now, out);
            break;
        case InboundKind::Unknown:
            if (++unexpectedDatagrams <= kMaxUnexpectedReports) {
                const char first = size > 0 ? bytes[0] : 0;
                out.lines.push_back(escapeText(name) + ": unexpected datagram of " +
                                    std::to_string(size) + " bytes, kind " + escapeText(&first, 1));
            }
            break;
    }
}

void Bot::onReceipt(Micros now) {
    while (!unreceipted.empty() && now - unreceipted.front().sentAt > kReceiptGiveUp) {
        unreceipted.pop_front();
    }
    if (unreceipted.empty()) return;
    const Unreceipted first = unreceipted.front();
    unreceipted.pop_front();
    rttSum += now - first.sentAt;
    ++rttCount;
    if (first.what == Sent::Mouse && mouseOutstanding) {
        mouseReceipted = true;
        updatesSinceMouseReceipt = 0;
    }
}

void Bot::onIdAssignment(char assigned, Micros now, Output& out) {
    if (state == BotState::Playing && assigned != id) {
        // A repeated join request was taken too: give the second place back.
        out.lines.push_back(escapeText(name) +
                            ": the server admitted this bot twice; leaving as player " +
                            identifier(assigned));
        send(leaveRequest(assigned), Sent::Other, now, out);
        return;
    }
    if (state == BotState::Joining) becomePlayer(assigned, now, out, "");
}

void Bot::becomePlayer(char assigned, Micros now, Output& out, const char* how) {
    id = assigned;
    state = BotState::Playing;
    lastUpdateAt = now;
    keepAliveAt = now;
    keysRefreshedAt = now;
    wanderChangeAt = now;
    out.lines.push_back(escapeText(name) + " joined as player " + identifier(id) + how);
    if (!sayText.empty()) send(talk(id, sayText.c_str()), Sent::Other, now, out);
    sayText.clear();  // once, not again after a rejoin
}

void Bot::rejoin(Micros now, Output& out) {
    out.lines.push_back(escapeText(name) + " [" + identifier(id) + "]: no world state for " +
                        std::to_string(kDroppedAfter / kSecond) +
                        " s, so the server has dropped this player; joining again");
    // Should the server still hold the player, the leave frees its place; sent from this
    // address, it can remove no one else.
    send(leaveRequest(id), Sent::Other, now, out);
    id = 0;
    world = UpdateMessage();
    haveSelf = false;
    dead = false;
    targetSlot = -1;
    releaseAllKeys();
    beginJoin(now, out);
}

std::string Bot::speakerName(char speaker) const {
    const int slot = findSlot(world, speaker);
    if (slot < 0) return "?";
    const PlayerUpdate& p = world.updates[slot];
    return escapeText(p.name, sizeof(p.name));
}

void Bot::onTalk(const TalkMessage& talk, Output& out) {
    const std::string text = escapeText(talk.text, sizeof(talk.text));
    if (talk.speaker == kServerSpeaker) {
        out.heard.push_back("server: " + text);
        // The operator removed this player: it stays out rather than join again.
        if (state == BotState::Playing && std::string_view(talk.text) == wire::kKickNotice) {
            state = BotState::Kicked;
        }
    } else {
        out.heard.push_back("chat " + speakerName(talk.speaker) + " [" + identifier(talk.speaker) +
                            "]: " + text);
    }
}

void Bot::releaseAllKeys() {
    for (bool& k : keysHeld) k = false;
    for (bool& k : keysWanted) k = false;
    mouseOutstanding = false;
    mouseReceipted = false;
    wanderTurnUpdatesLeft = 0;
}

void Bot::onUpdate(const UpdateMessage& update, Micros now, Output& out) {
    if (state == BotState::Joining) {
        // World states go to players alone, so the one slot with this name is this bot,
        // its identifier lost or overtaken on the way; joining again would make it two
        // players.
        const int slot = onlySlotNamed(update, name);
        if (slot < 0) return;
        becomePlayer(update.updates[slot].id, now, out,
                     " (the world state showed it before its identifier came)");
    }
    if (state != BotState::Playing) return;
    world = update;
    lastUpdateAt = now;
    ++updatesSinceStatus;
    const int slot = findSlot(world, id);
    haveSelf = slot >= 0;
    if (!haveSelf) return;
    const PlayerUpdate& self = world.updates[slot];

    // Death and spawn both release every key on the server.
    const bool nowDead = atDeathCamera(self.position);
    if (nowDead != dead) {
        dead = nowDead;
        releaseAllKeys();
    }
    if (dead) return;

    settleMouse(self, out);
    switch (mode) {
        case Mode::Idle:
            break;
        case Mode::Wander:
            wanderTurn(now, out);
            break;
        case Mode::Hunt:
            hunt(self, now, out);
            break;
    }
}

void Bot::settleMouse(const PlayerUpdate& self, Output& out) {
    if (!mouseOutstanding || !mouseReceipted) return;
    if (++updatesSinceMouseReceipt < kMouseSettleUpdates) return;
    mouseOutstanding = false;
    const double miss = angleBetween(self.direction, predicted);
    if (miss > worstPredictionMiss) worstPredictionMiss = miss;
    if (miss > kPredictionTolerance) {
        char text[128];
        std::snprintf(text, sizeof(text),
                      ": the server turned the view %.4f rad away from the prediction", miss);
        out.lines.push_back(escapeText(name) + text);
    }
}

void Bot::hunt(const PlayerUpdate& self, Micros now, Output& out) {
    targetSlot = nearestOpponent(world, id);
    keysWanted[KEY_FORWARD] = false;
    keysWanted[KEY_SHOOT] = false;
    if (targetSlot >= 0) {
        const vec3 target = world.updates[targetSlot].position;
        const vec3 toTarget = target - self.position;
        const double distance = static_cast<double>(toTarget.length());
        const double off = angleBetween(self.direction, toTarget);
        keysWanted[KEY_SHOOT] = off <= aimTolerance(distance);
        keysWanted[KEY_FORWARD] = off <= kWalkCone && toTarget.length() > kCloseEnough;
        if (!mouseOutstanding || now - mouseSentAt > kMouseGiveUp) {
            const MouseDelta delta = aimAt(self, target);
            if (delta.dx != 0 || delta.dy != 0) {
                predicted = predictDirection(viewReplica(self), delta);
                mouseOutstanding = true;
                mouseReceipted = false;
                mouseSentAt = now;
                send(mouseEvent(id, delta.dx, delta.dy), Sent::Mouse, now, out);
            }
        }
    }
    syncKeys(now, out);
}

void Bot::wanderTurn(Micros now, Output& out) {
    if (wanderTurnUpdatesLeft <= 0) return;
    --wanderTurnUpdatesLeft;
    send(mouseEvent(id, wanderTurnPerUpdate, 0), Sent::Other, now, out);
}

void Bot::wanderChoose(Micros now, Output& out) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const double walk = chance(rng);
    keysWanted[KEY_FORWARD] = walk < 0.75;
    keysWanted[KEY_BACKWARD] = walk >= 0.75 && walk < 0.85;
    const double side = chance(rng);
    keysWanted[KEY_STRAFE_MINUS] = side < 0.25;
    keysWanted[KEY_STRAFE_PLUS] = side >= 0.75;
    std::uniform_int_distribution<int> turn(-kWanderTurnCounts, kWanderTurnCounts);
    wanderTurnPerUpdate = turn(rng) / kWanderTurnUpdates;
    wanderTurnUpdatesLeft = kWanderTurnUpdates;
    // The server releases the jump key itself when the jump starts.
    if (chance(rng) < 0.3) send(keyEvent(id, KEY_JUMP, true), Sent::Other, now, out);
    std::uniform_int_distribution<int> pause(kWanderMinMs, kWanderMaxMs);
    wanderChangeAt = now + pause(rng) * kMillisecond;
}

void Bot::syncKeys(Micros now, Output& out) {
    const bool refresh = now - keysRefreshedAt >= kKeyRefreshPeriod;
    if (refresh) keysRefreshedAt = now;
    for (const int key : kMovementKeys) {
        if (keysWanted[key] != keysHeld[key] || (refresh && keysWanted[key])) {
            send(keyEvent(id, key, keysWanted[key]), Sent::Other, now, out);
            keysHeld[key] = keysWanted[key];
        }
    }
}

void Bot::step(Micros now, Output& out) {
    if (state == BotState::Joining) {
        if (now - joinStartedAt >= kJoinGiveUp) {
            state = BotState::Lost;
            failure = "no answer to the join request for " +
                      std::to_string(kJoinGiveUp / kSecond) + " s";
        } else if (now - joinSentAt >= joinRetryWait) {
            sendJoin(now, out);
            joinRetryWait = std::min(2 * joinRetryWait, kJoinRetryMost);
        }
        return;
    }
    if (state != BotState::Playing) return;
    if (now - lastUpdateAt > kDroppedAfter) {
        rejoin(now, out);
        return;
    }
    if (now - keepAliveAt >= kKeepAlivePeriod) {
        keepAliveAt = now;
        send(keepAlive(id), Sent::Other, now, out);
    }
    if (dead || !haveSelf) return;
    if (mode == Mode::Wander) {
        if (now >= wanderChangeAt) wanderChoose(now, out);
        syncKeys(now, out);
    } else if (mode == Mode::Hunt) {
        syncKeys(now, out);
    }
}

void Bot::leave(Micros now, Output& out) {
    if (state == BotState::Playing) {
        send(leaveRequest(id), Sent::Other, now, out);
        out.lines.push_back(escapeText(name) + " [" + identifier(id) + "] left with score " +
                            std::to_string(score()));
    }
    state = BotState::Left;
}

std::string Bot::statusLine(Micros now) {
    const double elapsed = seconds(now - statusSince);
    const double rate = elapsed > 0.0 ? updatesSinceStatus / elapsed : 0.0;
    char figures[96];
    if (rttCount > 0) {
        std::snprintf(figures, sizeof(figures), "%.1f updates/s, rtt %.2f ms", rate,
                      static_cast<double>(rttSum) / rttCount / static_cast<double>(kMillisecond));
    } else {
        std::snprintf(figures, sizeof(figures), "%.1f updates/s, rtt -", rate);
    }
    updatesSinceStatus = 0;
    rttSum = 0;
    rttCount = 0;
    statusSince = now;

    std::string line = escapeText(name);
    if (state != BotState::Playing) return line + " waiting to join, " + figures;
    line += " [" + identifier(id) + "]";
    const int slot = findSlot(world, id);
    if (slot < 0) return line + " not in the world state yet, " + figures;
    const PlayerUpdate& self = world.updates[slot];
    line += " score " + std::to_string(self.points) + " at " + formatPosition(self.position) +
            (dead ? " dead" : " alive");
    if (mode == Mode::Hunt && !dead) {
        if (targetSlot >= 0 && world.updates[targetSlot].id != 0) {
            const PlayerUpdate& t = world.updates[targetSlot];
            char away[48];
            std::snprintf(away, sizeof(away), " (%.0f away)",
                          static_cast<double>((t.position - self.position).length()));
            line += ", hunting " + escapeText(t.name, sizeof(t.name)) + away;
        } else {
            line += ", no target";
        }
    }
    return line + ", " + figures;
}

}  // namespace bot
