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

Result<> Server::startRecording(const JournalDestination& destination, int64_t startTimeOfDayMs) {
    return journal.open(destination, journalHeader(startTimeOfDayMs, encodeMatchState(game)));
}

namespace {

// The console's account of keeping the journals within their budget.
std::vector<std::string> keepWithinBudget(const MatchJournalOptions& options) {
    const KeptJournals kept = keepMatchJournalsWithin(options.dir, options.port, options.keepBytes);
    std::vector<std::string> lines;
    for (const std::string& name : kept.removed) {
        lines.push_back("Journal removed to stay within the budget: " + options.dir + "/" + name);
    }
    if (!kept.within) {
        lines.push_back("Journals not kept within the budget: " + kept.within.fault->reason);
    }
    return lines;
}

}  // namespace

Result<> Server::startRecordingMatches(const MatchJournalOptions& options) {
    if (const auto listed = listMatchJournals(options.dir, options.port); !listed) {
        return *listed.fault;
    }
    matches.enabled = true;
    matches.options = options;
    for (const std::string& line : keepWithinBudget(options)) printLine(line);
    return {};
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
        JournalDestination to{path};
        to.maxBytes = matches.options.keepBytes;
        const Result<> opened = journal.open(to, header);
        error = opened ? "" : opened.fault->reason;
        if (opened) {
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
    for (std::string& line : keepWithinBudget(matches.options)) lines.push_back(std::move(line));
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
    const int64_t nowMs = getCurrentMillisecond();
    game.outbox.clear();
    game.dropAnsweringPlayers(receiver.takeReceiptSenders(), nowMs);
    game.readMessages(inMessages.take(), static_cast<float>(nowMs));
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

bool Server::startReceiving() { return receiver.start(socketInfo); }

void Server::stopReceiving() { receiver.stop(); }

void receiveMessages(Server* server, const std::atomic<bool>* stopping) {
    runReceiver(&server->receiver, server->socketInfo, stopping);
}
