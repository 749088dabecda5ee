#include "core/Server.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/Console.h"
#include "core/Timing.h"

int64_t tickSleepMs(int64_t tickStartMs, int64_t nowMs) {
    // The clock counts from the process's start, so the difference is small and exact.
    double remaining = static_cast<double>(tickStartMs - nowMs) + static_cast<double>(kTickPeriodMs);
    int64_t wait = static_cast<int64_t>(remaining);
    return wait > 0 ? wait : 0;
}

void Server::init(int port) {
    printLine("sizeof(UpdateMessage) " + std::to_string(sizeof(UpdateMessage)));
    printLine("sizeof(PlayerUpdate)  " + std::to_string(sizeof(PlayerUpdate)));
    socketInfo.init(port);
}

void Server::cleanup() {
    close(socketInfo.sock);
}

std::deque<GenericMessage>* Server::getInMessagesPtr() {
    return &inMessages;
}

bool Server::queueMessage(const GenericMessage& message) {
    {
        std::lock_guard<std::mutex> guard(inMessagesLock);
        if (inMessages.size() < maxQueuedMessages) {
            inMessages.push_back(message);
            return true;
        }
        ++droppedMessages;
    }
    reportFailure(queueFullDrops);
    return false;
}

uint64_t Server::getDroppedMessages() {
    std::lock_guard<std::mutex> guard(inMessagesLock);
    return droppedMessages;
}

std::deque<GenericMessage> Server::takeInMessages() {
    std::deque<GenericMessage> taken;
    std::lock_guard<std::mutex> guard(inMessagesLock);
    taken.swap(inMessages);
    return taken;
}

void Server::update() {
    update(getCurrentMillisecond());
}

void Server::update([[maybe_unused]] int64_t nowMs) {
    std::deque<GenericMessage> messages = takeInMessages();
    // With the player table, the dispatcher handles `messages` here in arrival order;
    // then the players advance at nowMs and receive the world state.
}

ReceiveResult receiveMessage(Server& server, SocketInfo& socket, GenericMessage& message) {
    static const GenericMessage receipt = receiptMessage();
    std::memset(message.data, 0, sizeof(message.data));
    if (socket.receiveBytesFrom(&message.client, message.data, kDatagramCapacity) < 0) {
        return ReceiveResult::failed;
    }
    if (!server.queueMessage(message)) {
        return ReceiveResult::dropped;
    }
    socket.sendBytesTo(&message.client, &receipt, sizeof(receipt));
    return ReceiveResult::queued;
}

void receiveMessages(Server* server) {
    SocketInfo socket = server->socketInfo;
    GenericMessage message;
    for (;;) {
        receiveMessage(*server, socket, message);
    }
}
