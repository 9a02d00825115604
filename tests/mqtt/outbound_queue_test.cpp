// The queue between the monitor and the broker: order, one message handed over at a time,
// and what a full queue drops.
#include "mqtt/outbound_queue.h"

#include <gtest/gtest.h>

namespace kxr::mqtt {
namespace {

// Hands over the head and acknowledges it: its payload.
std::string Deliver(OutboundQueue& q, int mid) {
    const std::string* next = q.NextToSend();
    if (!next) return "(none)";
    const std::string payload = *next;
    q.MarkHandingOver();
    q.MarkSent(mid);
    EXPECT_TRUE(q.Acknowledge(mid));
    return payload;
}

TEST(OutboundQueue, OneAtATimeInOrderAndOnlyTheHeadsAcknowledgmentCounts) {
    OutboundQueue q(10);
    for (const char* p : {"1", "2", "3"}) EXPECT_FALSE(q.Push(p));
    ASSERT_NE(q.NextToSend(), nullptr);
    EXPECT_EQ(*q.NextToSend(), "1");
    q.MarkHandingOver();
    EXPECT_EQ(q.NextToSend(), nullptr) << "nothing more until the head is acknowledged";
    q.MarkSent(7);
    EXPECT_FALSE(q.Acknowledge(8)) << "another message's acknowledgment";
    EXPECT_EQ(q.Size(), 3u);
    EXPECT_TRUE(q.Acknowledge(7));
    EXPECT_FALSE(q.Acknowledge(7)) << "a second acknowledgment of the same id";
    // The client did not take it: it stays at the head and goes again.
    ASSERT_NE(q.NextToSend(), nullptr);
    q.MarkHandingOver();
    q.Unsend();
    EXPECT_EQ(Deliver(q, 9), "2");
    EXPECT_EQ(Deliver(q, 10), "3");
    EXPECT_EQ(Deliver(q, 11), "(none)");
    EXPECT_EQ(q.Acknowledged(), 3u);
    EXPECT_EQ(q.Dropped(), 0u);
}

TEST(OutboundQueue, AFullQueueDropsTheOldestNotHandedOver) {
    struct Case {
        size_t limit;
        bool headHandedOver;
        const char* expectDelivered;
        uint64_t dropped;
    };
    // Five passes "1".."5" arrive; with the head handed over after the first, it always stays.
    // clang-format off
    const Case cases[] = {
        {3, false, "345", 2},
        {3, true,  "145", 2},
        {1, false, "5",   4},
        {1, true,  "1",   4},  // the arriving ones are dropped while "1" waits for the broker
        {5, true,  "12345", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        OutboundQueue q(c.limit);
        for (int i = 1; i <= 5; ++i) {
            q.Push(std::to_string(i));
            if (i == 1 && c.headHandedOver) {
                q.MarkHandingOver();
                q.MarkSent(100);
            }
            EXPECT_LE(q.Size(), c.limit);
        }
        EXPECT_EQ(q.Dropped(), c.dropped) << c.limit << " " << c.headHandedOver;
        std::string delivered;
        if (c.headHandedOver && q.Acknowledge(100)) delivered += "1";
        for (int mid = 1; q.Size() > 0; ++mid) delivered += Deliver(q, mid);
        EXPECT_EQ(delivered, c.expectDelivered) << c.limit << " " << c.headHandedOver;
    }
}

}  // namespace
}  // namespace kxr::mqtt
