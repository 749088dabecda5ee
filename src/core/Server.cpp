#include "core/Server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "core/Console.h"
#include "core/Reasons.h"
#include "core/Recording.h"
#include "core/Startup.h"
#include "core/Timing.h"
#include "world/FileLoader.h"
#include "world/FilePath.h"

int64_t tickSleepMs(int64_t tickStartMs, int64_t nowMs) {
    // The clock counts from the process's start, so the difference is small and exact.
    double remaining = static_cast<double>(tickStartMs - nowMs) + static_cast<double>(kTickPeriodMs);
    int64_t wait = static_cast<int64_t>(remaining);
    return wait > 0 ? wait : 0;
}

Server::Server(uint64_t spawnSeed) : game(spawnSeed, randomFloodSeed()) {}

Server::~Server() { stopReceiving(); }

void Server::init(int port) { init(port, 0, getResourcePath("mapdata")); }

void Server::init(int port, uint32_t bindAddress, const std::string& levelPath) {
    printLine("sizeof(UpdateMessage) " + std::to_string(sizeof(UpdateMessage)));
    printLine("sizeof(PlayerUpdate)  " + std::to_string(sizeof(PlayerUpdate)));
    socketInfo.init(port, bindAddress);
    own = ownEndpoint(socketInfo);
    levelText = loadLevel(game.mapMan, levelPath);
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

bool Server::queueMessage(const GenericMessage& message) {
    switch (inMessages.push(message)) {
        case InboundQueue::Push::queued:
            return true;
        case InboundQueue::Push::queueFull:
            reportFailure(queueFullDrops);
            return false;
        case InboundQueue::Push::shareFull:
            reportFailure(senderShareDrops);
            return false;
    }
    return false;
}

uint64_t Server::getDroppedMessages() { return inMessages.dropped(); }

void Server::noteReceiptSender(const Client& from) {
    std::lock_guard<std::mutex> guard(receiptSendersLock);
    for (size_t i = 0; i < receiptSenderCount; ++i) {
        if (samePeer(receiptSenders[i], from)) return;
    }
    if (receiptSenderCount < kMaxReceiptSenders) receiptSenders[receiptSenderCount++] = from;
}

std::span<const Client> Server::takeReceiptSenders() {
    std::lock_guard<std::mutex> guard(receiptSendersLock);
    const size_t count = receiptSenderCount;
    std::copy_n(receiptSenders.begin(), count, answeringThisTick.begin());
    receiptSenderCount = 0;
    return {answeringThisTick.data(), count};
}

std::vector<GenericMessage> Server::takeInMessages() {
    const Inbox taken = inMessages.take();
    return std::vector<GenericMessage>(taken.begin(), taken.end());
}

HealthCounts Server::healthCounts() {
    HealthCounts counts = game.outbox.counts;
    counts.queueDrops = getDroppedMessages();
    counts.receiptsWithheld = receiptsWithheld.load(std::memory_order_relaxed);
    return counts;
}

void Server::update() { update(getCurrentMillisecond()); }

void Server::update(int64_t nowMs) {
    // The answering senders first: the game drops their players before it dispatches.
    const std::span<const Client> answering = takeReceiptSenders();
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
    game.outbox.clear();
    game.dropAnsweringPlayers(takeReceiptSenders(), getCurrentMillisecond());
    game.readMessages(inMessages.take(), static_cast<float>(getCurrentMillisecond()));
    flush(game.outbox);
}

void Server::flush(const Outbox& outbox) {
    for (const std::string& line : outbox.lines) printLine(line);
    for (const std::string& note : outbox.notes) printReason(note);
    for (const Outgoing& out : outbox.datagrams) {
        socketInfo.sendBytesTo(&out.to, out.datagram.bytes, out.datagram.size);
    }
}

bool Server::startReceiving() {
    if (receiver.joinable()) return true;
    stopping.store(false);
    // std::thread reports a failure to start only by throwing.
    try {
        receiver = std::thread(receiveMessages, this, &stopping);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Server::stopReceiving() {
    if (!receiver.joinable()) return;
    stopping.store(true);
    // Wakes the blocked receive: on Linux a shut-down socket's receive returns at once,
    // even for an unconnected datagram socket (the call itself reports ENOTCONN).
    shutdown(socketInfo.sock, SHUT_RD);
    receiver.join();
}

ReceiveResult receiveMessage(Server& server, SocketInfo& socket, GenericMessage& message,
                             const std::atomic<bool>* stopping) {
    static const GenericMessage receipt = wire::receipt();
    // One byte more than a receipt, so that a longer datagram never reads as one.
    char bytes[sizeof(GenericMessage) + 1];
    const int length = socket.receiveBytesFrom(&message.client, bytes, sizeof(bytes));
    if (length < 0) {
        return ReceiveResult::failed;
    }
    // A receive woken to stop the thread brought nothing to queue.
    if (stopping != nullptr && stopping->load()) return ReceiveResult::failed;
    const InboundVerdict verdict = inboundVerdict(bytes, length, message.client, server.own);
    if (verdict == InboundVerdict::drop) {
        return ReceiveResult::ignored;
    }
    if (verdict == InboundVerdict::ourReceipt) {
        server.noteReceiptSender(message.client);
        return ReceiveResult::ignored;
    }
    message = wire::received(message.client, bytes, length);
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

void receiveMessages(Server* server, const std::atomic<bool>* stopping) {
    SocketInfo socket = server->socketInfo;
    GenericMessage message;
    while (!stopping->load()) receiveMessage(*server, socket, message, stopping);
}
