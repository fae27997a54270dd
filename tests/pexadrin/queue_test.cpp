// The generic ring: one slot stays free, indexes wrap, a second reader walks
// independently and may be overtaken.
#include "objqueue.h"

#include <gtest/gtest.h>

// Each round pushes three, pops one and pushes one more, so both indexes advance four slots per
// round and cross the end of a four-slot ring in every one of the five rounds; the values round *
// 10 + i show the first-in, first-out order is kept across each crossing.
TEST(ObjQueue, CapacityFourHoldsThreeAndWraps) {
    CObjQueue<int> q;
    q.InitQueue(4);
    EXPECT_TRUE(q.IsEmpty());
    for (int round = 0; round < 5; ++round) {  // indexes pass 3 -> 0 several times
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.PushMsg(round * 10 + i));
        EXPECT_TRUE(q.IsFull());
        // With one slot kept free, three items already fill a ring of capacity 4, so a fourth push
        // is refused and 99 is never stored.
        EXPECT_FALSE(q.PushMsg(99));
        int v = -1;
        EXPECT_TRUE(q.PopMsg(v));
        EXPECT_EQ(v, round * 10);
        EXPECT_TRUE(q.PushMsg(round * 10 + 3));
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(q.PopMsg(v));
            EXPECT_EQ(v, round * 10 + i);
        }
        EXPECT_FALSE(q.PopMsg(v));
        EXPECT_TRUE(q.IsEmpty());
    }
}

// The main reader takes two of three values, yet the second reader still starts at the first value
// and walks all three. Draining it leaves the main reader's next value, 2, in place.
TEST(ObjQueue, SecondReaderIsIndependent) {
    CObjQueue<int> q;
    q.InitQueue(8);
    for (int i = 0; i < 3; ++i) q.PushMsg(i);
    int v;
    ASSERT_TRUE(q.PopMsg(v));
    ASSERT_TRUE(q.PopMsg(v));
    EXPECT_FALSE(q.IsEmptyAux());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(q.PopMsgAux(v));
        EXPECT_EQ(v, i);
    }
    EXPECT_TRUE(q.IsEmptyAux());
    EXPECT_FALSE(q.PopMsgAux(v));
    ASSERT_TRUE(q.PopMsg(v));
    EXPECT_EQ(v, 2);
}

// Before InitQueue the ring has no storage, so push and pop both fail. ResetQueue returns it to
// that state, with Capacity 0, and drops the value already pushed.
TEST(ObjQueue, ResetAndUninitialisedRingsTakeNothing) {
    CObjQueue<int> q;
    int v;
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.PushMsg(1));
    EXPECT_FALSE(q.PopMsg(v));
    q.InitQueue(3);
    EXPECT_TRUE(q.PushMsg(1));
    q.ResetQueue();
    EXPECT_EQ(q.Capacity(), 0u);
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.PushMsg(2));
}
