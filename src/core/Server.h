#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Messages.h"
#include "core/NetworkInfo.h"
#include "game/FloodLimit.h"
#include "game/Game.h"
#include "game/HealthCounts.h"
#include "net/Result.h"
#include "shell/InboundQueue.h"
#include "shell/JournalWriter.h"
#include "shell/MatchJournals.h"
#include "shell/Receiver.h"
#include "operator/Metrics.h"

// The one object of the running server; it owns everything for the whole run. The game
// computes; around it sit the socket, the receive path that fills the inbound queue, and
// the flush of each outbox to the socket and the console.
struct Server {
    Game game;
    // What the shell adds, each part in the module that owns it: the receive path and
    // its thread (the inbound queue, the verdict, the receipts and their limit).
    Receiver receiver;

    // ---- The server's record and entry points as they have always been named. Each is
    // ---- the game's or the shell's own, under its old name; the operations that run in
    // ---- the game read the clock once and flush what they produced.
    std::vector<Player>& players = game.players;
    InboundQueue& inMessages = receiver.queue;  // its own lock is inMessagesLock
    MapManager& mapMan = game.mapMan;
    SocketInfo socketInfo{};

    // The game's spawn rows follow spawnSeed; its flood limits get a seed no one can guess.
    explicit Server(uint64_t spawnSeed = 0);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Prints the two record sizes, opens and binds the socket, loads Resources/mapdata.
    Result<> init(int port);
    // Stops the receive thread if it runs and closes the socket.
    void cleanup();
    InboundQueue* getInMessagesPtr();
    Player* playerByID(char id);
    bool playerIDExists(char id);
    char playerJoin(const GenericMessage* message);
    void playerDisconnect(char id);
    void broadcast(const void* bytes, int count);
    void readMessages();
    // One tick at the current clock reading.
    void update();
    // ---- End of the record's own names.

    // The console's say, limited as a player's chat; main thread. Counted with the chat.
    LeakyBucket consoleSayLines{floodlimits::kConsoleSayLines, 0};
    uint64_t consoleSayLinesWithheld = 0;
    // The level's text as init read it, for a journal's header.
    std::string levelText;
    // The match journal while the server records one: each tick's input and a digest of
    // its outbox, written after the game computed it and before the flush.
    JournalWriter journal;
    // What went in and out of the game, by kind, and the journals that stopped on their
    // own (overflow, a failed write, the budget), for the metrics; main thread.
    TrafficCounts traffic;
    uint64_t journalStops = 0;
    // With a directory to record into: each match in a journal of its own (see
    // MatchJournals.h), opened at the first join and closed when the game is empty.
    struct MatchRecording {
        bool enabled = false;
        MatchJournalOptions options;
        bool inMatch = false;
        std::string path;        // of the match's journal
        std::string startState;  // the game's state before this tick, while it is empty
    } matches;
    // When set, the flush adds every outbox's events here, for the live view to tell.
    std::vector<GameEvent>* eventsSeen = nullptr;

    // init on one IPv4 address (network byte order, 0 for all) with the level at
    // levelPath; the fault of the first step that failed (the socket, the level).
    Result<> init(int port, uint32_t bindAddress, const std::string& levelPath);

    // The game's tick on the datagrams queued so far at the clock reading nowMs, then
    // the flush of its outbox.
    void update(int64_t nowMs);
    // The operator's entry points: the game's, then the flush.
    void kick(char id);
    void announce(std::string_view text);

    // Starts the journal (after init, before the first tick), or says why not.
    // startTimeOfDayMs is the wall clock, for people reading the journal.
    Result<> startRecording(const JournalDestination& destination, int64_t startTimeOfDayMs);
    // Records each match into options.dir from now on, or says why the directory cannot
    // be read. Journals over the budget from an earlier run go first.
    Result<> startRecordingMatches(const MatchJournalOptions& options);
    // Writes the rest of the journal (a match's, if one is under way) and its closing
    // block, within the writer's bound; the lines that tell the operator how it went.
    std::vector<std::string> stopRecording();

    // The outbox's lines to the console, then its datagrams to the socket in order: the one
    // place the server sends from the main thread, so a batched send can replace it whole.
    void flush(const Outbox& outbox);

    // The totals the health line reports, but for the ticks that overran (the main
    // loop's count). Main thread.
    HealthCounts healthCounts();

    // The receive thread on the server's socket: started once; stopReceiving wakes it,
    // waits for it to end and may be called any number of times.
    bool startReceiving();
    void stopReceiving();

private:
    // A journal's header for this game, starting from matchState (see Recording.h).
    JournalHeader journalHeader(int64_t startTimeOfDayMs, std::string matchState) const;
    // The match journal's edges, around a step that found the game empty (or not).
    void beginMatchIfJoined(bool wasEmpty);
    void endMatchIfEmpty();
    std::vector<std::string> endMatch();

    // The flush's list of sends; it keeps its capacity from tick to tick.
    std::vector<OutboundDatagram> outgoing;
};

// The receive thread's start function under its old name: the receive path's loop on
// the server's socket until stopping is set.
void receiveMessages(Server* server, const std::atomic<bool>* stopping);
