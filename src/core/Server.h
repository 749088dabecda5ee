#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/Console.h"
#include "game/FloodLimit.h"
#include "game/Game.h"
#include "operator/Health.h"
#include "game/InboundFilter.h"
#include "shell/InboundQueue.h"
#include "shell/JournalWriter.h"
#include "core/Messages.h"
#include "core/NetworkInfo.h"

// The one object of the running server; it owns everything for the whole run. The game
// computes; around it sit the socket, the inbound queue that the receive thread fills,
// and the flush of each outbox to the socket and the console.
struct Server {
    Game game;
    // The game's, under the names the server's record has always had.
    std::vector<Player>& players = game.players;
    MapManager& mapMan = game.mapMan;
    SocketInfo socketInfo{};
    InboundQueue inMessages;
    FailureLog queueFullDrops{"Inbound queue full, datagram dropped"};
    FailureLog senderShareDrops{"Sender's share of the inbound queue full, datagram dropped"};
    // What anyone can make the server send by sending it datagrams; the receive thread's.
    FloodLimit receiptLimit{floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal,
                            randomFloodSeed(), true};
    std::atomic<uint64_t> receiptsWithheld{0};
    // The console's say, limited as a player's chat; main thread. Counted with the chat.
    LeakyBucket consoleSayLines{floodlimits::kConsoleSayLines, 0};
    uint64_t consoleSayLinesWithheld = 0;
    // What the receive thread counts as our own socket; set by init.
    OwnEndpoint own;
    // The level's text as init read it, for a journal's header.
    std::string levelText;
    // The match journal while the server records one: each tick's input and a digest of
    // its outbox, written after the game computed it and before the flush.
    JournalWriter journal;

    // The game's spawn rows follow spawnSeed; its flood limits get a seed no one can guess.
    explicit Server(uint64_t spawnSeed = 0);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Prints the two record sizes, opens and binds the socket, loads Resources/mapdata.
    Result<> init(int port);
    // The same on one IPv4 address (network byte order, 0 for all) with the level at
    // levelPath; the fault of the first step that failed (the socket, the level).
    Result<> init(int port, uint32_t bindAddress, const std::string& levelPath);
    // Stops the receive thread if it runs and closes the socket.
    void cleanup();
    InboundQueue* getInMessagesPtr();

    // Receive side: a copy of the datagram into the inbound queue, unless the queue or the
    // sender's share of it is full; then it is dropped, counted, reported and false returned.
    bool queueMessage(const GenericMessage& message);
    uint64_t getDroppedMessages();
    // Receive side: remembers the sender of a datagram equal to our receipt (a few a
    // tick; more are not kept). The next tick drops the players at those addresses.
    void noteReceiptSender(const Client& from);
    // Main side, outside the tick: a copy of everything queued, which leaves the queue.
    std::vector<GenericMessage> takeInMessages();

    // One tick at the current clock reading.
    void update();
    // The game's tick on the datagrams queued so far at the clock reading nowMs, then
    // the flush of its outbox.
    void update(int64_t nowMs);
    // The operator's entry points: the game's, then the flush.
    void kick(char id);
    void announce(std::string_view text);

    // Starts the journal at path (after init, before the first tick); false with a line.
    // startTimeOfDayMs is the wall clock, for people reading the journal.
    bool startRecording(const std::string& path, int64_t startTimeOfDayMs, std::string& error);
    // Writes the rest of the journal and its closing block.
    void stopRecording();

    // The player table's operations by their old names, at the edge: each reads the clock
    // if it needs a reading, runs in the game and flushes what it produced.
    Player* playerByID(char id);
    bool playerIDExists(char id);
    char playerJoin(const GenericMessage* message);
    void playerDisconnect(char id);
    void broadcast(const void* bytes, int count);
    void readMessages();

    // The outbox's lines to the console, then its datagrams to the socket in order: the one
    // place the server sends from the main thread, so a batched send can replace it whole.
    void flush(const Outbox& outbox);

    // The totals the health line reports, but for the ticks that overran (the main
    // loop's count). Main thread.
    HealthCounts healthCounts();

    // The receive thread: started once; stopReceiving wakes it, waits for it to end and
    // may be called any number of times.
    bool startReceiving();
    void stopReceiving();

private:
    // Four players at most, so a few distinct senders a tick are plenty.
    static constexpr size_t kMaxReceiptSenders = 16;
    // Who sent us our own receipt since the last tick: a player's address that answers
    // like a server is no client, and relaying chat to it could go on for ever.
    std::mutex receiptSendersLock;
    std::array<Client, kMaxReceiptSenders> receiptSenders;
    size_t receiptSenderCount = 0;
    std::array<Client, kMaxReceiptSenders> answeringThisTick;
    // The senders noted since the last call, moved out for this tick.
    std::span<const Client> takeReceiptSenders();

    std::thread receiver;
    std::atomic<bool> stopping{false};
    // The flush's list of sends; it keeps its capacity from tick to tick.
    std::vector<OutboundDatagram> outgoing;
};

enum class ReceiveResult { queued, dropped, ignored, failed };

// One turn of the receive thread: waits for a datagram on `socket`, takes the verdict on
// it, queues it with its sender in `message` (reused from turn to turn) and answers a
// client's kind with a receipt unless the receipt limit holds it back. A dropped datagram
// gets no receipt; an ignored one (from our own socket or a privileged port, or our own
// receipt), a failed receive, and one that `stopping` says was the wake-up to stop are
// neither queued nor answered.
ReceiveResult receiveMessage(Server& server, SocketInfo& socket, GenericMessage& message,
                             const std::atomic<bool>* stopping = nullptr);

// Datagrams one receive takes at most: a flood is taken in batches of this many, a
// quiet game one datagram at a time as it comes.
constexpr size_t kReceiveBatch = kMostPerSystemCall;

// What a turn of up to N datagrams works in, reused from turn to turn.
template <size_t N>
struct ReceiveScratchOf {
    std::array<ReceivedDatagram, N> received;
    std::array<InboundVerdict, N> verdicts;
    std::array<size_t, N> messageOf;  // the received datagrams to queue, in arrival order
    std::array<InboundQueue::Push, N> pushed;
    std::array<const Client*, N> receiptsTo;  // a sender once for each receipt it gets
    std::array<ReceiveResult, N> results;  // per received datagram
};
using ReceiveScratch = ReceiveScratchOf<kReceiveBatch>;

// One batched turn: waits for datagrams on `socket` and takes what is already waiting
// with the first, up to kReceiveBatch; each gets the verdict, the queue and the receipt
// of a single turn, in arrival order, but all of them are queued under one lock and
// their receipts go in one batch of sends, a sender's several as one segmented send
// (so grouped by sender rather than in arrival order). Returns how many it took (their results in
// scratch.results), 0 after a failed receive or the wake-up to stop.
size_t receiveBatch(Server& server, SocketInfo& socket, ReceiveScratch& scratch,
                    const std::atomic<bool>* stopping = nullptr);

// The receive thread: its own copy of the socket, batched turns until stopped (its
// scratch is some 40 kB, so it lives on the heap).
void receiveMessages(Server* server, const std::atomic<bool>* stopping);
