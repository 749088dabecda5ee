#include "core/Server.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/Console.h"
#include "core/Timing.h"
#include "math/Collisions.h"
#include "world/FileLoader.h"
#include "world/FilePath.h"

int64_t tickSleepMs(int64_t tickStartMs, int64_t nowMs) {
    // The clock counts from the process's start, so the difference is small and exact.
    double remaining = static_cast<double>(tickStartMs - nowMs) + static_cast<double>(kTickPeriodMs);
    int64_t wait = static_cast<int64_t>(remaining);
    return wait > 0 ? wait : 0;
}

void Server::init(int port) {
    printLine("sizeof(UpdateMessage) " + std::to_string(sizeof(UpdateMessage)));
    printLine("sizeof(PlayerUpdate)  " + std::to_string(sizeof(PlayerUpdate)));
    socketInfo.init(port);
    own = ownEndpoint(socketInfo);
    mapMan.init(fileStringContents(getResourcePath("mapdata")));
}

void Server::cleanup() {
    close(socketInfo.sock);
}

std::deque<GenericMessage>* Server::getInMessagesPtr() {
    return &inMessages;
}

bool Server::queueMessage(const GenericMessage& message) {
    const uint64_t sender = (static_cast<uint64_t>(message.client.addr.sin_addr.s_addr) << 16) |
                            message.client.addr.sin_port;
    bool queueFull = false;
    {
        std::lock_guard<std::mutex> guard(inMessagesLock);
        uint32_t& queued = queuedBySender[sender];
        queueFull = inMessages.size() >= maxQueuedMessages;
        if (!queueFull && queued < maxQueuedPerSender) {
            ++queued;
            inMessages.push_back(message);
            return true;
        }
        ++droppedMessages;
    }
    reportFailure(queueFull ? queueFullDrops : senderShareDrops);
    return false;
}

void Server::noteReceiptSender(const Client& from) {
    // Four players at most, so a few distinct senders a tick are plenty.
    constexpr size_t kMaxReceiptSenders = 16;
    std::lock_guard<std::mutex> guard(inMessagesLock);
    for (const Client& known : receiptSenders) {
        if (samePeer(known, from)) return;
    }
    if (receiptSenders.size() < kMaxReceiptSenders) receiptSenders.push_back(from);
}

uint64_t Server::getDroppedMessages() {
    std::lock_guard<std::mutex> guard(inMessagesLock);
    return droppedMessages;
}

std::deque<GenericMessage> Server::takeInMessages() {
    std::deque<GenericMessage> taken;
    std::lock_guard<std::mutex> guard(inMessagesLock);
    taken.swap(inMessages);
    queuedBySender.clear();
    return taken;
}

HealthCounts Server::healthCounts() {
    HealthCounts counts;
    counts.queueDrops = getDroppedMessages();
    counts.receiptsWithheld = receiptsWithheld.load(std::memory_order_relaxed);
    counts.fullNoticesWithheld = fullNoticeLimit.limited;
    counts.refusalLinesWithheld = refusalLineLimit.limited;
    counts.chatLinesWithheld = chatLinesWithheld;
    return counts;
}

void Server::update() {
    update(getCurrentMillisecond());
}

void Server::update(int64_t nowMs) {
    const auto now = static_cast<float>(nowMs);
    readMessages(now);
    advancePlayers(now);
    sendWorldState();
    resolveShots(now);
}

namespace {

constexpr char kKindJoin = 'j';
constexpr char kKindKey = 'k';
constexpr char kKindMouse = 'm';
constexpr char kKindTalk = 't';
constexpr char kKindKeepAlive = 'x';
constexpr char kKindLeave = 'd';
constexpr char kServerSpeaker = 's';
constexpr int kTalkTextMax = kTalkTextSize - 1;

int32_t readInt32(const char* bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<int32_t>(value);
}

// A server announcement: at most 29 characters of text, then zeros.
TalkMessage announcement(const std::string& text) {
    TalkMessage message;
    message.speaker = kServerSpeaker;
    std::memcpy(message.text, text.data(), std::min<size_t>(text.size(), kTalkTextMax));
    return message;
}

// A relayed chat line keeps its first two bytes and its text up to the first NUL or 29
// characters; the rest is zero, so no client is handed an unterminated string.
TalkMessage relayedLine(const char* data) {
    TalkMessage message;
    message.type = data[0];
    message.speaker = data[1];
    const char* text = data + 2;
    for (int i = 0; i < kTalkTextMax && text[i] != '\0'; ++i) message.text[i] = text[i];
    return message;
}

}  // namespace

std::string escapeForConsole(const char* text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += *c;
        }
    }
    return out;
}

Player* Server::playerByID(char id) {
    for (Player& player : players) {
        if (player.getPlayerID() == id) return &player;
    }
    return nullptr;
}

bool Server::playerIDExists(char id) { return playerByID(id) != nullptr; }

void Server::broadcast(const void* bytes, int count) {
    for (const Player& player : players) socketInfo.sendBytesTo(&player.client, bytes, count);
}

char Server::playerJoin(const GenericMessage* message, float now) {
    char id = '1';
    while (playerIDExists(id)) ++id;

    Player player(id, message->data + 1, now);
    player.client = message->client;
    player.setMapMan(&mapMan);
    players.push_back(player);
    chatBucket(id) = LeakyBucket(floodlimits::kChatLinesPerPlayer, static_cast<int64_t>(now));

    const Player* joined = playerByID(id);
    const TalkMessage joinedLine = announcement(std::string(joined->getName()) + " joined");
    printLine(escapeForConsole(joined->getName()) + " joined");

    const char assignment[2] = {'s', id};
    socketInfo.sendBytesTo(&message->client, assignment, sizeof(assignment));
    broadcast(&joinedLine, sizeof(joinedLine));
    return id;
}

void Server::playerDisconnect(char id) {
    for (auto it = players.begin(); it != players.end(); ++it) {
        if (it->getPlayerID() != id) continue;
        const TalkMessage leftLine = announcement(std::string(it->getName()) + " disconnected");
        printLine(escapeForConsole(it->getName()) + " disconnected");
        players.erase(it);
        broadcast(&leftLine, sizeof(leftLine));
        return;
    }
}

Player* Server::currentPlayer(const GenericMessage& message) {
    Player* player = playerByID(message.data[1]);
    if (player == nullptr || !samePeer(player->client, message.client)) return nullptr;
    return player;
}

void Server::readMessages(float now) {
    dropAnsweringPlayers();
    for (const GenericMessage& message : takeInMessages()) dispatch(message, now);
}

void Server::dispatch(const GenericMessage& message, float now) {
    const char* data = message.data;
    switch (data[0]) {
        case kKindJoin: {
            if (players.size() >= kMaxPlayers) {
                refuseJoin(message, now);
            } else {
                playerJoin(&message, now);
            }
            break;
        }
        case kKindKey: {
            if (Player* player = currentPlayer(message)) {
                if (player->alive()) player->setKey(static_cast<signed char>(data[2]), data[3] != 0);
                player->connectedMessageReceived(now);
            }
            break;
        }
        case kKindMouse: {
            if (Player* player = currentPlayer(message)) {
                if (player->alive()) player->rotateView(readInt32(data + 4), readInt32(data + 8));
                player->connectedMessageReceived(now);
            }
            break;
        }
        case kKindTalk: {
            if (Player* player = currentPlayer(message)) {
                player->connectedMessageReceived(now);
                relayChat(*player, data, now);
            }
            break;
        }
        case kKindKeepAlive: {
            if (Player* player = currentPlayer(message)) player->connectedMessageReceived(now);
            break;
        }
        case kKindLeave: {
            if (currentPlayer(message) != nullptr) playerDisconnect(data[1]);
            break;
        }
        default:
            break;
    }
}

LeakyBucket& Server::chatBucket(char id) {
    // Identifiers run from '1' to '4' while there are at most four players.
    return chatBuckets[static_cast<size_t>(static_cast<unsigned char>(id - '1')) % kMaxPlayers];
}

void Server::relayChat(const Player& speaker, const char* data, float now) {
    LeakyBucket& bucket = chatBucket(speaker.getPlayerID());
    bucket.refill(static_cast<int64_t>(now));
    if (!bucket.hasToken()) {
        ++chatLinesWithheld;
        return;
    }
    bucket.takeToken();
    const TalkMessage line = relayedLine(data);
    broadcast(&line, sizeof(line));
}

void Server::dropAnsweringPlayers() {
    std::vector<Client> senders;
    {
        std::lock_guard<std::mutex> guard(inMessagesLock);
        senders.swap(receiptSenders);
    }
    for (const Client& sender : senders) {
        // A removal closes the gap, so the walk stays on the index the next player moved into.
        size_t i = 0;
        while (i < players.size()) {
            if (samePeer(players[i].client, sender)) {
                playerDisconnect(players[i].getPlayerID());
            } else {
                ++i;
            }
        }
    }
}

void Server::refuseJoin(const GenericMessage& message, float now) {
    const auto nowMs = static_cast<int64_t>(now);
    if (refusalLineLimit.allow(message.client, nowMs)) printLine("Player denied --- Game is full.");
    if (fullNoticeLimit.allow(message.client, nowMs)) {
        const char full = 'f';
        socketInfo.sendBytesTo(&message.client, &full, 1);
    }
}

void Server::advancePlayers(float now) {
    // A removal closes the gap, so the walk stays on the index that the next player
    // moved into: every remaining player is advanced exactly once.
    size_t i = 0;
    while (i < players.size()) {
        players[i].update(now);
        if (players[i].lostConnection(now)) {
            playerDisconnect(players[i].getPlayerID());
        } else {
            ++i;
        }
    }
}

void Server::sendWorldState() {
    if (players.empty()) return;
    UpdateMessage message;
    for (Player& player : players) message.add(player.getPlayerUpdate());
    broadcast(&message, sizeof(message));
}

void Server::resolveShots(float now) {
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

void Server::soak(Player& shooter, Player& target, float now) {
    shooter.incPoints();
    target.decPoints();
    const std::string text =
        std::string(shooter.getName()) + " soaked " + target.getName() + "!";
    printLine(escapeForConsole(shooter.getName()) + " soaked " +
                escapeForConsole(target.getName()) + "!");
    const TalkMessage line = announcement(text);
    broadcast(&line, sizeof(line));
    target.die(now);
}

ReceiveResult receiveMessage(Server& server, SocketInfo& socket, GenericMessage& message) {
    static const GenericMessage receipt = receiptMessage();
    // One byte more than a receipt, so that a longer datagram never reads as one.
    char bytes[sizeof(GenericMessage) + 1];
    const int length = socket.receiveBytesFrom(&message.client, bytes, sizeof(bytes));
    if (length < 0) {
        return ReceiveResult::failed;
    }
    const InboundVerdict verdict = inboundVerdict(bytes, length, message.client, server.own);
    if (verdict == InboundVerdict::drop) {
        return ReceiveResult::ignored;
    }
    if (verdict == InboundVerdict::ourReceipt) {
        server.noteReceiptSender(message.client);
        return ReceiveResult::ignored;
    }
    const int kept = std::min(length, kDatagramCapacity);
    std::memcpy(message.data, bytes, static_cast<size_t>(kept));
    std::memset(message.data + kept, 0, sizeof(message.data) - static_cast<size_t>(kept));
    if (!server.queueMessage(message)) {
        return ReceiveResult::dropped;
    }
    if (verdict == InboundVerdict::queueOnly) {
        return ReceiveResult::queued;
    }
    if (server.receiptLimit.allow(message.client, getCurrentMillisecond())) {
        socket.sendBytesTo(&message.client, &receipt, sizeof(receipt));
    } else {
        server.receiptsWithheld.fetch_add(1, std::memory_order_relaxed);
    }
    return ReceiveResult::queued;
}

void receiveMessages(Server* server) {
    SocketInfo socket = server->socketInfo;
    GenericMessage message;
    for (;;) {
        receiveMessage(*server, socket, message);
    }
}
