#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "core/Console.h"
#include "core/Messages.h"
#include "core/NetworkInfo.h"

// One tick every sixtieth of a second, in single precision.
constexpr float kTickPeriodMs = 16.666666f;

// Whole milliseconds the main loop sleeps after a tick that started at tickStartMs when
// the clock now reads nowMs: the rest of the period, truncated; 0 when the tick overran.
int64_t tickSleepMs(int64_t tickStartMs, int64_t nowMs);

// The inbound queue holds at most this many datagrams. Four clients send a few dozen
// datagrams per tick even with fast mice, so only a flood or a stalled main thread can
// reach it; it caps the queue at 65536 x 532 bytes (about 35 MB).
constexpr size_t kMaxQueuedMessages = 65536;

// The one object of the running game; it owns everything for the whole run.
struct Server {
    // The player table (players by value, in join order) goes first, with the dispatcher.
    std::deque<GenericMessage> inMessages;  // guarded by inMessagesLock
    // The level (mapMan) goes here, loaded by init.
    SocketInfo socketInfo{};
    std::mutex inMessagesLock;
    size_t maxQueuedMessages = kMaxQueuedMessages;
    uint64_t droppedMessages = 0;  // guarded by inMessagesLock
    FailureLog queueFullDrops{"Inbound queue full, datagram dropped"};

    // Prints the two record sizes, then opens and binds the socket.
    void init(int port);
    // Closes the socket; a running server never calls it.
    void cleanup();
    std::deque<GenericMessage>* getInMessagesPtr();

    // Receive side: appends a copy under the lock unless the queue is full; a full
    // queue drops the datagram, counts it and returns false.
    bool queueMessage(const GenericMessage& message);
    uint64_t getDroppedMessages();
    // Main side: every queued datagram at once, in arrival order, so handling them
    // never holds the lock.
    std::deque<GenericMessage> takeInMessages();

    // One tick at the current clock reading.
    void update();
    // One tick at the clock reading nowMs.
    void update(int64_t nowMs);
};

enum class ReceiveResult { queued, dropped, failed };

// One turn of the receive thread: waits for a datagram on `socket`, queues it with its
// sender in `message` (reused from turn to turn) and answers the sender with a receipt.
// A dropped datagram gets no receipt; a failed receive queues and answers nothing.
ReceiveResult receiveMessage(Server& server, SocketInfo& socket, GenericMessage& message);

// The receive thread: its own copy of the socket, one reused message, turns for ever.
[[noreturn]] void receiveMessages(Server* server);
