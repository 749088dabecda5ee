// The inbound ring between the receive thread and the tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "shell/InboundQueue.h"

namespace {

GenericMessage numbered(uint16_t port, int n) {
    GenericMessage m;
    std::memcpy(m.data + 1, &n, sizeof(n));
    m.client = clientAt(INADDR_LOOPBACK, port);
    return m;
}

std::vector<int> numbersOf(const Inbox& inbox) {
    std::vector<int> out;
    for (const GenericMessage& m : inbox) {
        int n = 0;
        std::memcpy(&n, m.data + 1, sizeof(n));
        out.push_back(n);
    }
    return out;
}

TEST(InboundQueue, OneSenderCannotTakeTheWholeQueueBetweenTwoTakes) {
    InboundQueue queue(8, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(queue.push(numbered(1, i)), InboundQueue::Push::queued);
    EXPECT_EQ(queue.push(numbered(1, 3)), InboundQueue::Push::shareFull);
    EXPECT_EQ(queue.push(numbered(2, 4)), InboundQueue::Push::queued) << "the others keep their places";
    EXPECT_EQ(queue.dropped(), 1u);
    EXPECT_EQ(numbersOf(queue.take()), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(queue.push(numbered(1, 5)), InboundQueue::Push::queued) << "the share is per take";
}

// Up to maxQueued wait between two takes while the tick holds as many from the last
// take, untouched by what arrives meanwhile; arrival order holds throughout.
TEST(InboundQueue, BoundsHoldAndATakeIsUntouchedUntilTheNext) {
    constexpr size_t kMax = 5;
    InboundQueue queue(kMax, 100);
    int next = 0;
    std::vector<int> expected;
    const size_t wanted[] = {3, 5, 1, 5, 0, 2};
    for (size_t round = 0; round < std::size(wanted); ++round) {
        const Inbox held = queue.take();
        const std::vector<int> taken = numbersOf(held);
        EXPECT_EQ(taken, expected) << round;
        expected.clear();
        for (size_t i = 0; i < wanted[round]; ++i) {
            ASSERT_EQ(queue.push(numbered(uint16_t(10 + i), next)), InboundQueue::Push::queued);
            expected.push_back(next++);
        }
        if (wanted[round] == kMax) {
            EXPECT_EQ(queue.push(numbered(99, -1)), InboundQueue::Push::queueFull);
        }
        EXPECT_EQ(numbersOf(held), taken) << "what the tick holds stays as it was";
        EXPECT_EQ(queue.waiting(), wanted[round]);
    }
    EXPECT_EQ(queue.dropped(), 2u);
}

}  // namespace
