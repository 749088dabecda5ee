#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Console.h"
#include "core/FloodLimit.h"
#include "core/Health.h"
#include "core/InboundFilter.h"
#include "core/Messages.h"
#include "core/NetworkInfo.h"
#include "player/Player.h"
#include "world/MapManager.h"

// One tick every sixtieth of a second, in single precision.
constexpr float kTickPeriodMs = 16.666666f;

// Whole milliseconds the main loop sleeps after a tick that started at tickStartMs when
// the clock now reads nowMs: the rest of the period, truncated; 0 when the tick overran.
int64_t tickSleepMs(int64_t tickStartMs, int64_t nowMs);

// The inbound queue holds at most this many datagrams. Four clients send a few dozen
// datagrams per tick even with fast mice, so only a flood or a stalled main thread can
// reach it; it caps the queue at 65536 x 532 bytes (about 35 MB).
constexpr size_t kMaxQueuedMessages = 65536;

// No one sender may hold more than this many places of the queue between two ticks
// (about 61000 datagrams a second, far above any real client): relaying a flood of
// chat costs a send per player and line, and a single sender filling the whole queue
// would stall every tick and crowd out the other players' input.
constexpr uint32_t kMaxQueuedPerSender = 1024;

// The one object of the running game; it owns everything for the whole run.
struct Server {
    std::vector<Player> players;            // in join order; a player's index is its update slot
    std::deque<GenericMessage> inMessages;  // guarded by inMessagesLock
    MapManager mapMan;
    SocketInfo socketInfo{};
    std::mutex inMessagesLock;
    size_t maxQueuedMessages = kMaxQueuedMessages;
    uint32_t maxQueuedPerSender = kMaxQueuedPerSender;
    uint64_t droppedMessages = 0;  // guarded by inMessagesLock
    std::unordered_map<uint64_t, uint32_t> queuedBySender;  // guarded by inMessagesLock
    FailureLog queueFullDrops{"Inbound queue full, datagram dropped"};
    FailureLog senderShareDrops{"Sender's share of the inbound queue full, datagram dropped"};
    // What anyone can make the server send or print by sending it datagrams. The receipt
    // limit belongs to the receive thread, the other two to the main thread.
    FloodLimit receiptLimit{floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal,
                            randomFloodSeed(), true};
    FloodLimit fullNoticeLimit{floodlimits::kFullNoticesPerAddress, floodlimits::kFullNoticesTotal,
                               randomFloodSeed()};
    FloodLimit refusalLineLimit{floodlimits::kRefusalLinesPerAddress,
                                floodlimits::kRefusalLinesTotal, randomFloodSeed()};
    std::atomic<uint64_t> receiptsWithheld{0};
    // What the receive thread counts as our own socket; set by init.
    OwnEndpoint own;
    // Who sent us our own receipt since the last tick (guarded by inMessagesLock): a
    // player's address that answers like a server is no client, and relaying chat to it
    // could go on for ever.
    std::vector<Client> receiptSenders;
    // Each player's chat lines, by identifier ('1' to '4'); main thread.
    std::array<LeakyBucket, kMaxPlayers> chatBuckets{};
    uint64_t chatLinesWithheld = 0;

    // Prints the two record sizes, opens and binds the socket, loads Resources/mapdata.
    void init(int port);
    // Closes the socket; a running server never calls it.
    void cleanup();
    std::deque<GenericMessage>* getInMessagesPtr();

    // Receive side: appends a copy under the lock unless the queue, or the sender's
    // share of it, is full; then the datagram is dropped, counted and false returned.
    bool queueMessage(const GenericMessage& message);
    uint64_t getDroppedMessages();
    // Receive side: remembers the sender of a datagram equal to our receipt (a few a
    // tick; more are not kept).
    void noteReceiptSender(const Client& from);
    // Main side: every queued datagram at once, in arrival order, so handling them
    // never holds the lock.
    std::deque<GenericMessage> takeInMessages();

    Player* playerByID(char id);
    bool playerIDExists(char id);
    char playerJoin(const GenericMessage* message, float now);
    void playerDisconnect(char id);
    void broadcast(const void* bytes, int count);
    // The dispatcher: handles the datagrams queued when it starts, in arrival order.
    void readMessages(float now);

    // The totals the health line reports, but for the ticks that overran (the main
    // loop's count). Main thread.
    HealthCounts healthCounts();

    // One tick at the current clock reading.
    void update();
    // One tick at the clock reading nowMs: dispatch, advance and time out, world
    // state, then shots. The order is the game's behaviour.
    void update(int64_t nowMs);

    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    void dispatch(const GenericMessage& message, float now);
    void refuseJoin(const GenericMessage& message, float now);
    // Removes every player at an address that sent us our receipt since the last tick.
    void dropAnsweringPlayers();
    LeakyBucket& chatBucket(char id);
    void relayChat(const Player& speaker, const char* data, float now);
    // The player named by byte 1, if the datagram comes from that player's address.
    Player* currentPlayer(const GenericMessage& message);
    void advancePlayers(float now);
    void sendWorldState();
    void resolveShots(float now);
    void soak(Player& shooter, Player& target, float now);
};

// A name as a console line shows it: control characters as \xNN, so a client can never
// forge or break a line of the server's output. The wire keeps the bytes as sent.
std::string escapeForConsole(const char* text);

enum class ReceiveResult { queued, dropped, ignored, failed };

// One turn of the receive thread: waits for a datagram on `socket`, takes the verdict on
// it, queues it with its sender in `message` (reused from turn to turn) and answers a
// client's kind with a receipt unless the receipt limit holds it back. A dropped datagram
// gets no receipt; an ignored one (from our own socket or a privileged port, or our own
// receipt) and a failed receive are neither queued nor answered.
ReceiveResult receiveMessage(Server& server, SocketInfo& socket, GenericMessage& message);

// The receive thread: its own copy of the socket, one reused message, turns for ever.
[[noreturn]] void receiveMessages(Server* server);
