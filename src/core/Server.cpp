#include "core/Server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "shell/Console.h"
#include "operator/Reasons.h"
#include "game/Recording.h"
#include "operator/Startup.h"
#include "core/Timing.h"
#include "operator/Version.h"
#include "world/FileLoader.h"
#include "world/FilePath.h"

Server::Server(uint64_t spawnSeed) : game(spawnSeed, randomFloodSeed()) {}

Server::~Server() { stopReceiving(); }

Result<> Server::init(int port) { return init(port, 0, getResourcePath("mapdata")); }

Result<> Server::init(int port, uint32_t bindAddress, const std::string& levelPath) {
    printLine("sizeof(UpdateMessage) " + std::to_string(sizeof(UpdateMessage)));
    printLine("sizeof(PlayerUpdate)  " + std::to_string(sizeof(PlayerUpdate)));
    if (!inMessages.allocated()) {
        return Fault{"Error allocating the inbound queue", "out of memory at start-up"};
    }
    Result<> bound = socketInfo.init(port, bindAddress);
    if (!bound) return bound;
    own = ownEndpoint(socketInfo);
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
    counts.chatLinesWithheld += consoleSayLinesWithheld;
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
    outgoing.clear();
    for (const Outgoing& out : outbox.datagrams) {
        outgoing.push_back({&out.to, out.datagram.bytes, out.datagram.size});
    }
    socketInfo.sendAll(outgoing);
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

namespace {

// The verdict, queue and receipt of each of the first `count` datagrams received, in
// arrival order: the queue takes them under one lock, their receipts go together.
template <size_t N>
void handleReceived(Server& server, SocketInfo& socket, ReceiveScratchOf<N>& scratch,
                    size_t count) {
    static const GenericMessage receipt = wire::receipt();
    size_t toQueue = 0;
    for (size_t i = 0; i < count; ++i) {
        const ReceivedDatagram& d = scratch.received[i];
        const InboundVerdict verdict = inboundVerdict(d.bytes, d.length, d.from, server.own);
        scratch.verdicts[i] = verdict;
        scratch.results[i] = ReceiveResult::ignored;
        if (verdict == InboundVerdict::drop) continue;
        if (verdict == InboundVerdict::ourReceipt) {
            server.noteReceiptSender(d.from);
            continue;
        }
        scratch.messageOf[toQueue++] = i;
    }
    server.inMessages.pushReceived({scratch.received.data(), count},
                                   {scratch.messageOf.data(), toQueue}, scratch.pushed.data());

    const int64_t nowMs = getCurrentMillisecond();
    size_t receipts = 0;
    for (size_t n = 0; n < toQueue; ++n) {
        const size_t i = scratch.messageOf[n];
        if (scratch.pushed[n] != InboundQueue::Push::queued) {
            reportFailure(scratch.pushed[n] == InboundQueue::Push::queueFull
                              ? server.queueFullDrops
                              : server.senderShareDrops);
            scratch.results[i] = ReceiveResult::dropped;
            continue;
        }
        scratch.results[i] = ReceiveResult::queued;
        if (scratch.verdicts[i] == InboundVerdict::queueOnly) continue;
        const Client& from = scratch.received[i].from;
        if (server.receiptLimit.allow(from, nowMs)) {
            scratch.receiptsTo[receipts++] = &from;
        } else {
            server.receiptsWithheld.fetch_add(1, std::memory_order_relaxed);
        }
    }
    socket.sendToEach(&receipt, static_cast<int>(sizeof(receipt)), {scratch.receiptsTo.data(), receipts});
}

}  // namespace

size_t receiveBatch(Server& server, SocketInfo& socket, ReceiveScratch& scratch,
                    const std::atomic<bool>* stopping) {
    const int count = socket.receiveBatch(scratch.received);
    if (count <= 0) return 0;
    // A receive woken to stop the thread brought nothing to queue.
    if (stopping != nullptr && stopping->load()) return 0;
    handleReceived(server, socket, scratch, static_cast<size_t>(count));
    return static_cast<size_t>(count);
}

ReceiveResult receiveMessage(Server& server, SocketInfo& socket, GenericMessage& message,
                             const std::atomic<bool>* stopping) {
    ReceiveScratchOf<1> scratch;
    if (socket.receiveBatch(scratch.received) <= 0) return ReceiveResult::failed;
    if (stopping != nullptr && stopping->load()) return ReceiveResult::failed;
    handleReceived(server, socket, scratch, 1);
    const ReceivedDatagram& d = scratch.received[0];
    message = wire::received(d.from, d.bytes, d.length);
    return scratch.results[0];
}

void receiveMessages(Server* server, const std::atomic<bool>* stopping) {
    SocketInfo socket = server->socketInfo;
    auto scratch = std::make_unique<ReceiveScratch>();
    while (!stopping->load()) receiveBatch(*server, socket, *scratch, stopping);
}
