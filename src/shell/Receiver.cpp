#include "shell/Receiver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/Timing.h"
#include "game/Wire.h"

OwnEndpoint ownEndpoint(const SocketInfo& socket) {
    OwnEndpoint own;
    own.port = static_cast<uint16_t>(socket.boundPort());
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return own;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof(address));
        own.addresses.push_back(ntohl(address.sin_addr.s_addr));
    }
    freeifaddrs(list);
    return own;
}

Receiver::~Receiver() { stop(); }

bool Receiver::queueMessage(const GenericMessage& message) {
    switch (queue.push(message)) {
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

void Receiver::noteReceiptSender(const Client& from) {
    std::lock_guard<std::mutex> guard(receiptSendersLock);
    for (size_t i = 0; i < receiptSenderCount; ++i) {
        if (samePeer(receiptSenders[i], from)) return;
    }
    if (receiptSenderCount < kMaxReceiptSenders) receiptSenders[receiptSenderCount++] = from;
}

std::span<const Client> Receiver::takeReceiptSenders() {
    std::lock_guard<std::mutex> guard(receiptSendersLock);
    const size_t count = receiptSenderCount;
    std::copy_n(receiptSenders.begin(), count, answeringThisTick.begin());
    receiptSenderCount = 0;
    return {answeringThisTick.data(), count};
}

bool Receiver::start(const SocketInfo& socket) {
    if (thread.joinable()) return true;
    stopping.store(false);
    wakeSocket = socket.sock;
    // std::thread reports a failure to start only by throwing.
    try {
        thread = std::thread(runReceiver, this, socket, &stopping);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Receiver::stop() {
    if (!thread.joinable()) return;
    stopping.store(true);
    // Wakes the blocked receive: on Linux a shut-down socket's receive returns at once,
    // even for an unconnected datagram socket (the call itself reports ENOTCONN).
    shutdown(wakeSocket, SHUT_RD);
    thread.join();
}

template <size_t N>
size_t handleReceived(Receiver& receiver, ReceiveScratchOf<N>& scratch, size_t count,
                      int64_t nowMs) {
    size_t toQueue = 0;
    for (size_t i = 0; i < count; ++i) {
        const ReceivedDatagram& d = scratch.received[i];
        const InboundVerdict verdict = inboundVerdict(d.bytes, d.length, d.from, receiver.own);
        scratch.verdicts[i] = verdict;
        scratch.results[i] = ReceiveResult::ignored;
        if (verdict == InboundVerdict::drop) continue;
        if (verdict == InboundVerdict::ourReceipt) {
            receiver.noteReceiptSender(d.from);
            continue;
        }
        scratch.messageOf[toQueue++] = i;
    }
    receiver.queue.pushReceived({scratch.received.data(), count},
                                {scratch.messageOf.data(), toQueue}, scratch.pushed.data());

    size_t receipts = 0;
    for (size_t n = 0; n < toQueue; ++n) {
        const size_t i = scratch.messageOf[n];
        if (scratch.pushed[n] != InboundQueue::Push::queued) {
            reportFailure(scratch.pushed[n] == InboundQueue::Push::queueFull
                              ? receiver.queueFullDrops
                              : receiver.senderShareDrops);
            scratch.results[i] = ReceiveResult::dropped;
            continue;
        }
        scratch.results[i] = ReceiveResult::queued;
        if (scratch.verdicts[i] == InboundVerdict::queueOnly) continue;
        const Client& from = scratch.received[i].from;
        if (receiver.receiptLimit.allow(from, nowMs)) {
            scratch.receiptsTo[receipts++] = &from;
        } else {
            receiver.receiptsWithheld.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return receipts;
}

template size_t handleReceived(Receiver&, ReceiveScratchOf<1>&, size_t, int64_t);
template size_t handleReceived(Receiver&, ReceiveScratch&, size_t, int64_t);

namespace {

// The receipts handleReceived decided on, in one batch of sends.
template <size_t N>
void sendReceipts(Receiver& receiver, SocketInfo& socket, ReceiveScratchOf<N>& scratch,
                  size_t receipts) {
    static const GenericMessage receipt = wire::receipt();
    const size_t sent = socket.sendToEach(&receipt, static_cast<int>(sizeof(receipt)),
                                          {scratch.receiptsTo.data(), receipts});
    receiver.receiptsSent.fetch_add(sent, std::memory_order_relaxed);
}

}  // namespace

size_t receiveBatch(Receiver& receiver, SocketInfo& socket, ReceiveScratch& scratch,
                    const std::atomic<bool>* stopping) {
    const int count = socket.receiveBatch(scratch.received);
    if (count <= 0) return 0;
    // A receive woken to stop the thread brought nothing to queue.
    if (stopping != nullptr && stopping->load()) return 0;
    const size_t taken = static_cast<size_t>(count);
    sendReceipts(receiver, socket, scratch, handleReceived(receiver, scratch, taken, getCurrentMillisecond()));
    return taken;
}

ReceiveResult receiveMessage(Receiver& receiver, SocketInfo& socket, GenericMessage& message,
                             const std::atomic<bool>* stopping) {
    ReceiveScratchOf<1> scratch;
    if (socket.receiveBatch(scratch.received) <= 0) return ReceiveResult::failed;
    if (stopping != nullptr && stopping->load()) return ReceiveResult::failed;
    sendReceipts(receiver, socket, scratch, handleReceived(receiver, scratch, 1, getCurrentMillisecond()));
    const ReceivedDatagram& d = scratch.received[0];
    message = wire::received(d.from, d.bytes, d.length);
    return scratch.results[0];
}

void runReceiver(Receiver* receiver, SocketInfo socket, const std::atomic<bool>* stopping) {
    auto scratch = std::make_unique<ReceiveScratch>();
    while (!stopping->load()) receiveBatch(*receiver, socket, *scratch, stopping);
}
