#include "shell/InboundQueue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/Wire.h"
#include "net/Client.h"

namespace {

size_t powerOfTwoAtLeast(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

void InboundQueue::FreeStorage::operator()(void* p) const { std::free(p); }

InboundQueue::InboundQueue(size_t maxQueuedMessages, uint32_t maxQueuedPerSender)
    : maxQueued(maxQueuedMessages),
      maxPerSender(maxQueuedPerSender),
      halfCapacity(maxQueuedMessages),
      // malloc creates the records in place (they are trivially copyable); calloc's zero
      // pages make every share start in generation 0, which is never current.
      slots(static_cast<GenericMessage*>(std::malloc(2 * halfCapacity * sizeof(GenericMessage)))),
      filling(slots.get()),
      shareMask(powerOfTwoAtLeast(2 * maxQueuedMessages) - 1),
      shares(static_cast<Share*>(std::calloc(shareMask + 1, sizeof(Share)))) {
    // Out of memory at start-up: nothing is queued, and the server's init says why.
    if (!allocated()) maxQueued = halfCapacity = 0;
}

bool InboundQueue::allocated() const { return slots != nullptr && shares != nullptr; }

InboundQueue::Share& InboundQueue::shareOf(uint64_t sender) {
    size_t i = static_cast<size_t>((sender * 0x9E3779B97F4A7C15ull) >> 32) & shareMask;
    Share* table = shares.get();
    while (table[i].generation == generation && table[i].sender != sender) i = (i + 1) & shareMask;
    if (table[i].generation != generation) table[i] = {sender, 0, generation};
    return table[i];
}

InboundQueue::Push InboundQueue::push(const GenericMessage& message) {
    std::lock_guard<std::mutex> guard(lock);
    const Push result = admit(message.client);
    if (result == Push::queued) {
        std::memcpy(static_cast<void*>(&filling[queued++]), &message, sizeof(GenericMessage));
    }
    return result;
}

void InboundQueue::pushReceived(std::span<const ReceivedDatagram> batch,
                                std::span<const size_t> which, Push* results) {
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < which.size(); ++i) {
        const ReceivedDatagram& d = batch[which[i]];
        results[i] = admit(d.from);
        if (results[i] != Push::queued) continue;
        wire::receiveInto(filling[queued++], d.from, d.bytes, d.length);
    }
}

InboundQueue::Push InboundQueue::admit(const Client& from) {
    if (queued >= std::min(maxQueued, halfCapacity)) {
        ++droppedCount;
        return Push::queueFull;
    }
    // Only a queued datagram takes a place in the table, so it stays at most half full.
    Share& share = shareOf(peerKey(from));
    if (share.count >= maxPerSender) {
        ++droppedCount;
        return Push::shareFull;
    }
    ++share.count;
    return Push::queued;
}

Inbox InboundQueue::take() {
    std::lock_guard<std::mutex> guard(lock);
    const Inbox taken(filling, queued);
    // The other half is free: the tick is done with what the last take handed over.
    filling = filling == slots.get() ? slots.get() + halfCapacity : slots.get();
    queued = 0;
    if (++generation == 0) {
        std::memset(static_cast<void*>(shares.get()), 0, (shareMask + 1) * sizeof(Share));
        generation = 1;
    }
    return taken;
}

uint64_t InboundQueue::dropped() {
    std::lock_guard<std::mutex> guard(lock);
    return droppedCount;
}

size_t InboundQueue::waiting() {
    std::lock_guard<std::mutex> guard(lock);
    return queued;
}
