#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "core/Messages.h"
#include "core/NetworkInfo.h"
#include "game/FloodLimit.h"
#include "game/InboundFilter.h"
#include "shell/Console.h"
#include "shell/InboundQueue.h"

// The bound port and this host's IPv4 addresses as they are now. An address the host
// gains later is not in it; a loop through it still meets the receipt rule.
OwnEndpoint ownEndpoint(const SocketInfo& socket);

enum class ReceiveResult { queued, dropped, ignored, failed };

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

// The receive path: what the receive thread does with every datagram before the tick
// sees it. It takes the verdict, queues what is to be queued, counts and reports what the
// queue's bounds drop, notes the senders of our own receipt for the next tick, and
// decides who gets a receipt within the receipt limit.
struct Receiver {
    InboundQueue queue;
    // What counts as our own socket; set once it is bound.
    OwnEndpoint own;
    FailureLog queueFullDrops{"Inbound queue full, datagram dropped"};
    FailureLog senderShareDrops{"Sender's share of the inbound queue full, datagram dropped"};
    // What anyone can make the server send by sending it datagrams.
    FloodLimit receiptLimit{floodlimits::kReceiptsPerAddress, floodlimits::kReceiptsTotal,
                            randomFloodSeed(), true};
    std::atomic<uint64_t> receiptsWithheld{0};
    std::atomic<uint64_t> receiptsSent{0};

    Receiver() = default;
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // A copy of the datagram into the queue, unless the queue or the sender's share of
    // it is full; then it is dropped, counted, reported and false returned.
    bool queueMessage(const GenericMessage& message);
    // Remembers the sender of a datagram equal to our receipt (a few a tick; more are
    // not kept). The next tick drops the players at those addresses.
    void noteReceiptSender(const Client& from);
    // Main side: the senders noted since the last call, valid until the next.
    std::span<const Client> takeReceiptSenders();

    // The receive thread on its own copy of `socket`: started once; stop wakes it, waits
    // for it to end and may be called any number of times.
    bool start(const SocketInfo& socket);
    void stop();

private:
    // Four players at most, so a few distinct senders a tick are plenty.
    static constexpr size_t kMaxReceiptSenders = 16;
    // Who sent us our own receipt since the last tick: a player's address that answers
    // like a server is no client, and relaying chat to it could go on for ever.
    std::mutex receiptSendersLock;
    std::array<Client, kMaxReceiptSenders> receiptSenders;
    size_t receiptSenderCount = 0;
    std::array<Client, kMaxReceiptSenders> answeringThisTick;

    std::thread thread;
    std::atomic<bool> stopping{false};
    int wakeSocket = -1;  // the descriptor whose shut-down wakes the thread
};

// The verdict, queue and receipt decision of each of the first `count` datagrams in
// scratch.received, in arrival order, at the clock reading nowMs, without a socket: the
// queue takes them under one lock; scratch.results holds each one's result and the
// first (returned) entries of scratch.receiptsTo who gets a receipt.
template <size_t N>
size_t handleReceived(Receiver& receiver, ReceiveScratchOf<N>& scratch, size_t count,
                      int64_t nowMs);

// One turn of the receive thread: waits for a datagram on `socket`, takes the verdict on
// it, queues it with its sender in `message` (reused from turn to turn) and answers a
// client's kind with a receipt unless the receipt limit holds it back. A dropped datagram
// gets no receipt; an ignored one (from our own socket or a privileged port, or our own
// receipt), a failed receive, and one that `stopping` says was the wake-up to stop are
// neither queued nor answered.
ReceiveResult receiveMessage(Receiver& receiver, SocketInfo& socket, GenericMessage& message,
                             const std::atomic<bool>* stopping = nullptr);

// One batched turn: waits for datagrams on `socket` and takes what is already waiting
// with the first, up to kReceiveBatch; each gets the verdict, the queue and the receipt
// of a single turn, in arrival order, but all of them are queued under one lock and
// their receipts go in one batch of sends, a sender's several as one segmented send
// (so grouped by sender rather than in arrival order). Returns how many it took (their
// results in scratch.results), 0 after a failed receive or the wake-up to stop.
size_t receiveBatch(Receiver& receiver, SocketInfo& socket, ReceiveScratch& scratch,
                    const std::atomic<bool>* stopping = nullptr);

// The receive thread's loop: batched turns on its own copy of the socket until stopped
// (its scratch is some 40 kB, so it lives on the heap).
void runReceiver(Receiver* receiver, SocketInfo socket, const std::atomic<bool>* stopping);
