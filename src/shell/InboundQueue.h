#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "core/Messages.h"
#include "core/NetworkInfo.h"

// The inbound queue holds at most this many datagrams. Four clients send a few dozen
// datagrams per tick even with fast mice, so only a flood or a stalled main thread can
// reach it; it caps the queue at 65536 x 532 bytes (about 35 MB).
constexpr size_t kMaxQueuedMessages = 65536;

// No one sender may hold more than this many places of the queue between two ticks
// (about 61000 datagrams a second, far above any real client): relaying a flood of
// chat costs a send per player and line, and a single sender filling the whole queue
// would stall every tick and crowd out the other players' input.
constexpr uint32_t kMaxQueuedPerSender = 1024;

// The datagrams between the receive thread and the tick, in two halves allocated once,
// so a datagram costs a copy and no allocation. The receive thread fills one half from
// its start while the tick dispatches the other in place: take() hands over what was
// queued and switches halves, so what it handed over stays valid until the next take,
// and the tick must be done with it by then. Each half fills from
// its start, so the memory in use follows the largest batch (a ring would sweep its whole
// capacity under a steady flood). The halves are only reserved: the system supplies a
// page the first time a batch reaches it.
struct InboundQueue {
    enum class Push { queued, queueFull, shareFull };

    explicit InboundQueue(size_t maxQueued = kMaxQueuedMessages,
                          uint32_t maxPerSender = kMaxQueuedPerSender);

    // Receive side: a copy of the datagram, unless the queue or the sender's share of it
    // between two takes is full; then it is counted as dropped.
    Push push(const GenericMessage& message);
    // The same for batch[which[i]] in order, under one lock, each stored straight into its
    // place as wire::received stores it; results[i] for batch[which[i]].
    void pushReceived(std::span<const ReceivedDatagram> batch, std::span<const size_t> which,
                      Push* results);
    // Main side: everything queued since the last take, in arrival order, valid until
    // the next take.
    Inbox take();

    uint64_t dropped();
    // False when the halves could not be allocated: then every push finds the queue full.
    bool allocated() const;
    // Queued and not yet taken.
    size_t waiting();

    // Lowering the bounds is allowed at any time; the halves never grow.
    size_t maxQueued;
    uint32_t maxPerSender;

private:
    struct FreeStorage {
        void operator()(void* p) const;
    };
    // How many datagrams one sender has queued since the last take: open addressing over
    // a table at most half full, emptied by a new generation rather than by clearing it.
    struct Share {
        uint64_t sender;
        uint32_t count;
        uint32_t generation;
    };
    Share& shareOf(uint64_t sender);
    // Whether the sender's next datagram has a place. Push::queued has counted it in the
    // sender's share; the caller then stores it at filling[queued] and counts it there.
    Push admit(const Client& from);

    std::mutex lock;
    size_t halfCapacity;
    std::unique_ptr<GenericMessage, FreeStorage> slots;  // two halves of halfCapacity
    GenericMessage* filling;  // the half the receive thread appends to
    size_t queued = 0;        // in `filling`
    uint64_t droppedCount = 0;
    size_t shareMask;
    std::unique_ptr<Share, FreeStorage> shares;
    uint32_t generation = 1;
};
