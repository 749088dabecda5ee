#include "game/Game.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/ConsoleText.h"
#include "math/Collisions.h"

const char* removalReason(Removal reason) {
    switch (reason) {
        case Removal::leaveRequest:
            return "leave request";
        case Removal::timedOut:
            return "timed out (silent for more than 5 s)";
        case Removal::kicked:
            return "kicked from the console";
        case Removal::answeredAsAServer:
            return "its address answered as a server does";
    }
    return "";
}

std::string playerLabel(const Player& player) {
    return std::string("player ") + player.getPlayerID() + " (" +
           escapeForConsole(player.getName()) + ")";
}

void Outbox::clear() {
    datagrams.clear();
    lines.clear();
    events.clear();
    notes.clear();
    counts = HealthCounts();
}

Game::Game(uint64_t spawnSeed, uint64_t floodSeed)
    : spawnSeed(spawnSeed),
      floodSeed(floodSeed),
      spawns(spawnSeed),
      fullNoticeLimit(floodlimits::kFullNoticesPerAddress, floodlimits::kFullNoticesTotal,
                      floodSeed),
      refusalLineLimit(floodlimits::kRefusalLinesPerAddress, floodlimits::kRefusalLinesTotal,
                       floodSeed ^ 0x5bd1e995u),
      joinLimit(floodlimits::kJoinsPerAddress, floodlimits::kJoinsTotal, floodSeed ^ 0x27d4eb2fu),
      announcementLimit(floodlimits::kAnnouncementsPerAddress, floodlimits::kAnnouncementsTotal,
                        floodSeed ^ 0x165667b1u) {}

const Outbox& Game::tick(int64_t nowMs, const Inbox& datagrams,
                         std::span<const Client> answering) {
    outbox.clear();
    const auto now = static_cast<float>(nowMs);
    dropAnsweringPlayers(answering, nowMs);
    announcePendingJoins(nowMs);
    readMessages(datagrams, now);
    advancePlayers(now);
    sendWorldState();
    resolveShots(now);
    countWithheld();
    return outbox;
}

const Outbox& Game::kick(char id, int64_t nowMs) {
    outbox.clear();
    // Told while it is still in the table: its world states are about to stop.
    if (const Player* player = playerByID(id)) {
        sendTo(player->client, wire::announcement(wire::kKickNotice));
    }
    playerDisconnect(id, Removal::kicked, nowMs);
    countWithheld();
    return outbox;
}

const Outbox& Game::announce(std::string_view text) {
    outbox.clear();
    const wire::Datagram line = wire::announcement(text);
    chatEvent(kServerSpeaker, line);
    broadcast(line);
    countWithheld();
    return outbox;
}

std::vector<PlayerStatus> Game::status(int64_t nowMs) const {
    std::vector<PlayerStatus> view;
    for (const Player& p : players) {
        PlayerStatus s;
        s.id = p.getPlayerID();
        s.name = p.getName();
        s.client = p.client;
        s.points = p.playerUpdate.points;
        s.alive = p.alive();
        s.msSinceLastDatagram = nowMs - static_cast<int64_t>(p.lastMessageTime);
        view.push_back(s);
    }
    return view;
}

void Game::countWithheld() {
    outbox.counts.fullNoticesWithheld = fullNoticeLimit.limited;
    outbox.counts.refusalLinesWithheld = refusalLineLimit.limited;
    outbox.counts.joinsWithheld = joinLimit.limited;
    outbox.counts.announcementsWithheld = announcementsWithheld;
    outbox.counts.chatLinesWithheld = chatLinesWithheld;
}

void Game::sendTo(const Client& to, const wire::Datagram& datagram) {
    outbox.datagrams.push_back({to, datagram});
}

void Game::print(std::string line) { outbox.lines.push_back(std::move(line)); }

void Game::note(std::string line) { outbox.notes.push_back(std::move(line)); }

Player* Game::playerByID(char id) {
    for (Player& player : players) {
        if (player.getPlayerID() == id) return &player;
    }
    return nullptr;
}

bool Game::playerIDExists(char id) { return playerByID(id) != nullptr; }

void Game::broadcast(const wire::Datagram& datagram) {
    for (const Player& player : players) sendTo(player.client, datagram);
}

char Game::playerJoin(const GenericMessage* message, float now) {
    char id = '1';
    while (playerIDExists(id)) ++id;

    Player player(id, wire::decode(*message).name, now, SpawnDraws(spawns.next()));
    player.client = message->client;
    player.setMapMan(&mapMan);
    players.push_back(player);
    chatBucket(id) = LeakyBucket(floodlimits::kChatLinesPerPlayer, static_cast<int64_t>(now));

    const Player* joined = playerByID(id);
    GameEvent event;
    event.id = id;
    std::strncpy(event.name, joined->getName(), kNameLength);
    outbox.events.push_back(event);
    sendTo(message->client, wire::idAssignment(id));
    joinUnannounced[slotOf(id)] = !announceJoin(*joined, static_cast<int64_t>(now));
    return id;
}

bool Game::announceJoin(const Player& joined, int64_t nowMs) {
    if (!announcementLimit.allow(joined.client, nowMs)) return false;
    print(escapeForConsole(joined.getName()) + " joined");
    note(playerLabel(joined) + " joined from " + addressText(joined.client.addr));
    broadcast(wire::announcement(std::string(joined.getName()) + " joined"));
    return true;
}

void Game::announcePendingJoins(int64_t nowMs) {
    for (const Player& player : players) {
        bool& pending = joinUnannounced[slotOf(player.getPlayerID())];
        if (pending) pending = !announceJoin(player, nowMs);
    }
}

void Game::playerDisconnect(char id) { playerDisconnect(id, Removal::leaveRequest, 0); }

void Game::playerDisconnect(char id, Removal reason, int64_t nowMs) {
    for (auto it = players.begin(); it != players.end(); ++it) {
        if (it->getPlayerID() != id) continue;
        const wire::Datagram leftLine =
            wire::announcement(std::string(it->getName()) + " disconnected");
        // Unheard of (its join and this leave held back), or over the limit now.
        bool& unannounced = joinUnannounced[slotOf(id)];
        const bool said = !unannounced && announcementLimit.allow(it->client, nowMs);
        announcementsWithheld += said ? 0 : (unannounced ? 2 : 1);
        unannounced = false;
        if (said) print(escapeForConsole(it->getName()) + " disconnected");
        GameEvent event;
        event.kind = GameEvent::Kind::leave;
        event.id = id;
        event.reason = reason;
        outbox.events.push_back(event);
        const std::string address = addressText(it->client.addr);
        if (said) note(playerLabel(*it) + " at " + address + " removed: " + removalReason(reason));
        if (recentRemovals.size() == kRemembersRemovals) {
            recentRemovals.erase(recentRemovals.begin());
        }
        recentRemovals.push_back({id, escapeForConsole(it->getName()), address, reason, nowMs});
        players.erase(it);
        if (said) broadcast(leftLine);
        return;
    }
}

Player* Game::currentPlayer(const GenericMessage& message, char id) {
    Player* player = playerByID(id);
    if (player == nullptr || !samePeer(player->client, message.client)) return nullptr;
    return player;
}

void Game::readMessages(const Inbox& datagrams, float now) {
    for (const GenericMessage& message : datagrams) dispatch(message, now);
}

void Game::dispatch(const GenericMessage& message, float now) {
    const wire::Inbound in = wire::decode(message);
    switch (in.event) {
        case wire::Event::join:
            if (players.size() >= kMaxPlayers) {
                refuseJoin(message.client, now);
            } else if (!joinLimit.allow(message.client, static_cast<int64_t>(now))) {
                // As if full for this sender: a client takes the notice as "not now" and
                // asks again later. No refusal line; the health line counts these.
                if (fullNoticeLimit.allow(message.client, static_cast<int64_t>(now))) {
                    sendTo(message.client, wire::gameFull());
                }
            } else {
                playerJoin(&message, now);
            }
            break;
        case wire::Event::key:
            if (Player* player = currentPlayer(message, in.id)) {
                if (player->alive()) player->setKey(in.key, in.pressed);
                player->connectedMessageReceived(now);
            }
            break;
        case wire::Event::mouse:
            if (Player* player = currentPlayer(message, in.id)) {
                if (player->alive()) player->rotateView(in.dx, in.dy);
                player->connectedMessageReceived(now);
            }
            break;
        case wire::Event::talk:
            if (Player* player = currentPlayer(message, in.id)) {
                player->connectedMessageReceived(now);
                relayChat(*player, in.line, now);
            }
            break;
        case wire::Event::keepAlive:
            if (Player* player = currentPlayer(message, in.id)) player->connectedMessageReceived(now);
            break;
        case wire::Event::leave:
            if (currentPlayer(message, in.id) != nullptr) {
                playerDisconnect(in.id, Removal::leaveRequest, static_cast<int64_t>(now));
            }
            break;
        case wire::Event::other:
            break;
    }
}

size_t Game::slotOf(char id) {
    // Identifiers run from '1' to '4' while there are at most four players.
    return static_cast<size_t>(static_cast<unsigned char>(id - '1')) % kMaxPlayers;
}

LeakyBucket& Game::chatBucket(char id) { return chatBuckets[slotOf(id)]; }

void Game::relayChat(const Player& speaker, const TalkMessage& line, float now) {
    LeakyBucket& bucket = chatBucket(speaker.getPlayerID());
    bucket.refill(static_cast<int64_t>(now));
    if (!bucket.hasToken()) {
        ++chatLinesWithheld;
        return;
    }
    bucket.takeToken();
    const wire::Datagram relayed = wire::talk(line);
    chatEvent(speaker.getPlayerID(), relayed);
    broadcast(relayed);
}

void Game::chatEvent(char speaker, const wire::Datagram& line) {
    GameEvent event;
    event.kind = GameEvent::Kind::chat;
    event.id = speaker;
    // The text as the players receive it: what the record carries, NUL-terminated.
    TalkMessage talk;
    std::memcpy(&talk, line.bytes, std::min(sizeof(talk), static_cast<size_t>(line.size)));
    std::memcpy(event.text, talk.text, sizeof(talk.text));
    outbox.events.push_back(event);
}

void Game::dropAnsweringPlayers(std::span<const Client> answering, int64_t nowMs) {
    for (const Client& sender : answering) {
        // A removal closes the gap, so the walk stays on the index the next player moved into.
        size_t i = 0;
        while (i < players.size()) {
            if (samePeer(players[i].client, sender)) {
                playerDisconnect(players[i].getPlayerID(), Removal::answeredAsAServer, nowMs);
            } else {
                ++i;
            }
        }
    }
}

void Game::refuseJoin(const Client& from, float now) {
    const auto nowMs = static_cast<int64_t>(now);
    if (refusalLineLimit.allow(from, nowMs)) print("Player denied --- Game is full.");
    if (fullNoticeLimit.allow(from, nowMs)) sendTo(from, wire::gameFull());
}

void Game::advancePlayers(float now) {
    // A removal closes the gap, so the walk stays on the index that the next player
    // moved into: every remaining player is advanced exactly once.
    size_t i = 0;
    while (i < players.size()) {
        players[i].update(now);
        if (players[i].lostConnection(now)) {
            playerDisconnect(players[i].getPlayerID(), Removal::timedOut,
                             static_cast<int64_t>(now));
        } else {
            ++i;
        }
    }
}

void Game::sendWorldState() {
    if (players.empty()) return;
    UpdateMessage message;
    for (Player& player : players) message.add(player.getPlayerUpdate());
    broadcast(wire::worldState(message));
}

void Game::resolveShots(float now) {
    for (Player& shooter : players) {
        if (!shooter.isShooting() || !shooter.alive()) continue;
        const vec3 hit = shooter.shoot(&mapMan);
        if (!(hit.x >= 0.0f)) continue;  // met no solid cube (or not a number)
        const vec3 start = shooter.getPosition();
        for (Player& target : players) {
            if (target.getPlayerID() == shooter.getPlayerID()) continue;
            const Box body = target.getBox();
            vec3 entry;
            if (Line_AABB(start, hit, body.min, body.max, entry)) soak(shooter, target, now);
        }
    }
}

void Game::soak(Player& shooter, Player& target, float now) {
    GameEvent event;
    event.kind = GameEvent::Kind::soak;
    event.id = shooter.getPlayerID();
    event.target = target.getPlayerID();
    event.position = shooter.getPosition();
    event.targetPosition = target.getPosition();
    outbox.events.push_back(event);
    shooter.incPoints();
    target.decPoints();
    const std::string text = std::string(shooter.getName()) + " soaked " + target.getName() + "!";
    print(escapeForConsole(shooter.getName()) + " soaked " + escapeForConsole(target.getName()) +
          "!");
    broadcast(wire::announcement(text));
    target.die(now);
}
