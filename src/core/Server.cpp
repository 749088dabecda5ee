#include "core/Server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

JournalHeader Server::journalHeader(int64_t startTimeOfDayMs, std::string matchState) const {
    JournalHeader header;
    header.programVersion = programVersion();
    header.levelText = levelText;
    header.spawnSeed = game.spawnSeed;
    header.floodSeed = game.floodSeed;
    header.startTimeOfDayMs = startTimeOfDayMs;
    header.matchState = std::move(matchState);
    return header;
}

bool Server::startRecording(const JournalDestination& destination, int64_t startTimeOfDayMs,
                            std::string& error) {
    return journal.open(destination, journalHeader(startTimeOfDayMs, encodeMatchState(game)),
                        error);
}

bool Server::startRecordingMatches(const MatchJournalOptions& options, std::string& error) {
    std::vector<StoredJournal> existing;
    if (!listMatchJournals(options.dir, options.port, existing, error)) return false;
    matches.enabled = true;
    matches.options = options;
    for (const std::string& name : keepMatchJournalsWithin(options.dir, options.port,
                                                           options.keepBytes, error)) {
        printLine("Journal removed to stay within the budget: " + options.dir + "/" + name);
    }
    if (!error.empty()) printLine("Journals not kept within the budget: " + error);
    error.clear();
    return true;
}

std::vector<std::string> Server::stopRecording() {
    if (matches.enabled) return endMatch();
    return {journal.close()};
}

void Server::beginMatchIfJoined(bool wasEmpty) {
    if (!matches.enabled || !wasEmpty || game.players.empty()) return;
    const int64_t startMs = wallClockNowMs();
    const JournalHeader header = journalHeader(startMs, matches.startState);
    // A second match in the same second takes the next number.
    std::string error;
    for (int n = 1; n < 100; ++n) {
        const std::string path =
            matches.options.dir + "/" + matchJournalName(startMs, matches.options.port, n);
        error.clear();
        JournalDestination to{path};
        to.maxBytes = matches.options.keepBytes;
        if (journal.open(to, header, error)) {
            matches.inMatch = true;
            matches.path = path;
            printLine("Recording the match to " + path);
            return;
        }
        if (error.find("the file exists") == std::string::npos) break;
    }
    printLine("Journal not started, the match goes on unrecorded: " + error);
}

std::vector<std::string> Server::endMatch() {
    if (!matches.inMatch) return {};
    matches.inMatch = false;
    std::vector<std::string> lines{journal.close()};
    std::string error;
    for (const std::string& name : keepMatchJournalsWithin(
             matches.options.dir, matches.options.port, matches.options.keepBytes, error)) {
        lines.push_back("Journal removed to stay within the budget: " + matches.options.dir + "/" +
                        name);
    }
    if (!error.empty()) lines.push_back("Journals not kept within the budget: " + error);
    return lines;
}

// The game is empty once more: the match is over, and its journal closed. Closing waits
// for the disk (a second at most), but no one's game is waiting then.
void Server::endMatchIfEmpty() {
    if (!matches.inMatch || !game.players.empty()) return;
    for (const std::string& line : endMatch()) printLine(line);
}

namespace {

// The journal's one line when it stops on its own (a full buffer here, a failed write on
// its thread); the game goes on either way.
void reportJournalStop(JournalWriter& journal, uint64_t& stops) {
    const std::string line = journal.takeStopLine();
    if (line.empty()) return;
    printLine(line, LogPriority::warning);
    ++stops;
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
    // Only a tick with datagrams can start a match; its journal starts from the state
    // the tick started from.
    const bool wasEmpty = game.players.empty();
    if (matches.enabled && wasEmpty && !datagrams.empty()) {
        matches.startState = encodeMatchState(game);
    }
    const Outbox& outbox = game.tick(nowMs, datagrams, answering);
    traffic.countReceived(datagrams);
    beginMatchIfJoined(wasEmpty);
    if (journal.recording()) journal.recordTick(nowMs, datagrams, answering, digestOf(outbox));
    reportJournalStop(journal, journalStops);
    flush(outbox);
    endMatchIfEmpty();
}

void Server::kick(char id) {
    const int64_t nowMs = getCurrentMillisecond();
    const Outbox& outbox = game.kick(id, nowMs);
    if (journal.recording()) journal.recordKick(id, nowMs, digestOf(outbox));
    reportJournalStop(journal, journalStops);
    flush(outbox);
    endMatchIfEmpty();
}

void Server::announce(std::string_view text) {
    const Outbox& outbox = game.announce(text);
    if (journal.recording()) journal.recordAnnouncement(text, digestOf(outbox));
    reportJournalStop(journal, journalStops);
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
    traffic.countOutbox(outbox);
    for (const std::string& line : outbox.lines) printLine(line);
    for (const std::string& note : outbox.notes) printReason(note);
    if (eventsSeen != nullptr) {
        eventsSeen->insert(eventsSeen->end(), outbox.events.begin(), outbox.events.end());
    }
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
    const size_t sent =
        socket.sendToEach(&receipt, static_cast<int>(sizeof(receipt)), {scratch.receiptsTo.data(), receipts});
    server.receiptsSent.fetch_add(sent, std::memory_order_relaxed);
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
