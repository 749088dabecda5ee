#include "core/Server.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "core/Timing.h"
#include "game/Recording.h"
#include "operator/Reasons.h"
#include "operator/Startup.h"
#include "operator/Version.h"
#include "shell/Console.h"
#include "world/FilePath.h"

Server::Server(uint64_t spawnSeed) : game(spawnSeed, randomFloodSeed()) {}

Result<> Server::init(int port) { return init(port, 0, getResourcePath("mapdata")); }

Result<> Server::init(int port, uint32_t bindAddress, const std::string& levelPath) {
    printLine("sizeof(UpdateMessage) " + std::to_string(sizeof(UpdateMessage)));
    printLine("sizeof(PlayerUpdate)  " + std::to_string(sizeof(PlayerUpdate)));
    if (!inMessages.allocated()) {
        return Fault{"Error allocating the inbound queue", "out of memory at start-up"};
    }
    Result<> bound = socketInfo.init(port, bindAddress);
    if (!bound) return bound;
    receiver.own = ownEndpoint(socketInfo);
    Result<std::string> level = loadLevel(game.mapMan, levelPath);
    if (!level) return *level.fault;
    levelText = std::move(level.value);
    return {};
}

bool Server::startRecording(const std::string& path, int64_t startTimeOfDayMs,
                            std::string& error) {
    JournalHeader header;
    header.programVersion = programVersion();
    header.levelText = levelText;
    header.spawnSeed = game.spawnSeed;
    header.floodSeed = game.floodSeed;
    header.startTimeOfDayMs = startTimeOfDayMs;
    return journal.open(path, header, error);
}

void Server::stopRecording() { journal.close(); }

namespace {

// The journal's one line when it stops on its own (a full buffer here, a failed write on
// its thread); the game goes on either way.
void reportJournalStop(JournalWriter& journal) {
    const std::string line = journal.takeStopLine();
    if (!line.empty()) printLine(line);
}

}  // namespace

void Server::cleanup() {
    stopReceiving();
    close(socketInfo.sock);
}

InboundQueue* Server::getInMessagesPtr() { return &inMessages; }

HealthCounts Server::healthCounts() {
    HealthCounts counts = game.outbox.counts;
    counts.queueDrops = inMessages.dropped();
    counts.receiptsWithheld = receiver.receiptsWithheld.load(std::memory_order_relaxed);
    counts.chatLinesWithheld += consoleSayLinesWithheld;
    return counts;
}

void Server::update() { update(getCurrentMillisecond()); }

void Server::update(int64_t nowMs) {
    // The answering senders first: the game drops their players before it dispatches.
    const std::span<const Client> answering = receiver.takeReceiptSenders();
    const Inbox datagrams = inMessages.take();
    const Outbox& outbox = game.tick(nowMs, datagrams, answering);
    if (journal.recording()) journal.recordTick(nowMs, datagrams, answering, digestOf(outbox));
    reportJournalStop(journal);
    flush(outbox);
}

void Server::kick(char id) {
    const int64_t nowMs = getCurrentMillisecond();
    const Outbox& outbox = game.kick(id, nowMs);
    if (journal.recording()) journal.recordKick(id, nowMs, digestOf(outbox));
    reportJournalStop(journal);
    flush(outbox);
}

void Server::announce(std::string_view text) {
    const Outbox& outbox = game.announce(text);
    if (journal.recording()) journal.recordAnnouncement(text, digestOf(outbox));
    reportJournalStop(journal);
    flush(outbox);
}

Player* Server::playerByID(char id) { return game.playerByID(id); }

bool Server::playerIDExists(char id) { return game.playerIDExists(id); }

char Server::playerJoin(const GenericMessage* message) {
    game.outbox.clear();
    const char id = game.playerJoin(message, static_cast<float>(getCurrentMillisecond()));
    flush(game.outbox);
    return id;
}

void Server::playerDisconnect(char id) {
    game.outbox.clear();
    game.playerDisconnect(id);
    flush(game.outbox);
}

void Server::broadcast(const void* bytes, int count) {
    for (const Player& player : game.players) socketInfo.sendBytesTo(&player.client, bytes, count);
}

void Server::readMessages() {
    const int64_t nowMs = getCurrentMillisecond();
    game.outbox.clear();
    game.dropAnsweringPlayers(receiver.takeReceiptSenders(), nowMs);
    game.readMessages(inMessages.take(), static_cast<float>(nowMs));
    flush(game.outbox);
}

void Server::flush(const Outbox& outbox) {
    for (const std::string& line : outbox.lines) printLine(line);
    for (const std::string& note : outbox.notes) printReason(note);
    outgoing.clear();
    for (const Outgoing& out : outbox.datagrams) {
        outgoing.push_back({&out.to, out.datagram.bytes, out.datagram.size});
    }
    socketInfo.sendAll(outgoing);
}

bool Server::startReceiving() { return receiver.start(socketInfo); }

void Server::stopReceiving() { receiver.stop(); }

void receiveMessages(Server* server, const std::atomic<bool>* stopping) {
    runReceiver(&server->receiver, server->socketInfo, stopping);
}
