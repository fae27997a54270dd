// Behaviour of the periodic timer (no timing figures: those are in the benchmark).
#include "mstimer.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Counts callbacks and lets the test wait for a count without busy sleeps.
class TickCounter {
public:
    void Tick()
    {
        std::lock_guard lock(m_);
        ++count_;
        cv_.notify_all();
    }
    // The deadline is only reached when the count never comes.
    bool WaitFor(int n, std::chrono::milliseconds timeout = 60s)
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] { return count_ >= n; });
    }
    int Count()
    {
        std::lock_guard lock(m_);
        return count_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int count_ = 0;
};

// Polls `done` until it holds; false only when it never came.
template <class Pred>
bool WaitUntil(Pred done)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Lets `n` periods of a second 1 ms timer pass: long enough, on however busy a
// machine, for a timer that should be silent to have ticked if it were not.
void LetTicksPass(int n = 20)
{
    TickCounter yardstick;
    CMSTimer t;
    ASSERT_EQ(t.StartTimer(1, [&] { yardstick.Tick(); }), 1);
    ASSERT_TRUE(yardstick.WaitFor(n));
    t.StopTimer();
}

}  // namespace

TEST(MSTimer, ZeroDelayStartsNothing)
{
    TickCounter c;
    CMSTimer t;
    EXPECT_EQ(t.StartTimer(0, [&] { c.Tick(); }), 0);
    EXPECT_FALSE(t.IsRunning());
    LetTicksPass();
    EXPECT_EQ(c.Count(), 0);
}

TEST(MSTimer, DelayTheResultCannotCarryIsRefused)
{
    CMSTimer t;
    EXPECT_EQ(t.StartTimer(0x80000000u, [] {}), -1);
    EXPECT_FALSE(t.IsRunning());
}

TEST(MSTimer, TicksUntilStoppedAndNotAfter)
{
    TickCounter c;
    CMSTimer t;
    std::atomic<std::thread::id> callbackThread;
    ASSERT_EQ(t.StartTimer(2, [&] {
        callbackThread = std::this_thread::get_id();
        c.Tick();
    }), 2);
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(t.Delay(), 2u);
    ASSERT_TRUE(c.WaitFor(5));
    t.StopTimer();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_NE(callbackThread.load(), std::this_thread::get_id());
    const int atStop = c.Count();
    LetTicksPass();
    EXPECT_EQ(c.Count(), atStop);
}

TEST(MSTimer, StopIsIdempotentAndHarmlessWithoutStart)
{
    CMSTimer idle;
    idle.StopTimer();
    idle.StopTimer();
    TickCounter c;
    CMSTimer t;
    ASSERT_EQ(t.StartTimer(1, [&] { c.Tick(); }), 1);
    ASSERT_TRUE(c.WaitFor(1));
    t.StopTimer();
    t.StopTimer();
    EXPECT_FALSE(t.IsRunning());
}

TEST(MSTimer, StopWaitsForARunningCallback)
{
    std::atomic<bool> inside{false}, entered{false};
    CMSTimer t;
    ASSERT_EQ(t.StartTimer(1, [&] {
        inside = true;
        entered = true;
        std::this_thread::sleep_for(40ms);
        inside = false;
    }), 1);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    t.StopTimer();
    EXPECT_FALSE(inside.load());
}

TEST(MSTimer, StopFromInsideTheCallbackEndsTicking)
{
    TickCounter c;
    CMSTimer t;
    ASSERT_EQ(t.StartTimer(1, [&] {
        c.Tick();
        if (c.Count() == 3) t.StopTimer();
    }), 1);
    ASSERT_TRUE(c.WaitFor(3));
    // The third callback stops the timer after it counted: wait for the stop,
    // then give a fourth tick every chance to come.
    EXPECT_TRUE(WaitUntil([&] { return !t.IsRunning(); }));
    LetTicksPass();
    EXPECT_EQ(c.Count(), 3);

    // The next start joins the old thread and runs again.
    TickCounter again;
    ASSERT_EQ(t.StartTimer(1, [&] { again.Tick(); }), 1);
    EXPECT_TRUE(again.WaitFor(3));
    t.StopTimer();
}

TEST(MSTimer, StartFromInsideTheCallbackFails)
{
    std::atomic<int> result{1};
    TickCounter c;
    CMSTimer t;
    ASSERT_EQ(t.StartTimer(1, [&] {
        if (c.Count() == 0) result = t.StartTimer(5, [] {});
        c.Tick();
    }), 1);
    ASSERT_TRUE(c.WaitFor(2));  // still running on the first timer
    t.StopTimer();
    EXPECT_EQ(result.load(), -1);
}

TEST(MSTimer, LateCallbackDropsMissedTicksInsteadOfBursting)
{
    TickCounter c;
    CMSTimer t;
    ASSERT_EQ(t.StartTimer(5, [&] {
        if (c.Count() == 0) std::this_thread::sleep_for(60ms);  // at least 12 periods
        c.Tick();
    }), 5);
    ASSERT_TRUE(c.WaitFor(2));
    t.StopTimer();
    // The expiries during the slow call were dropped, not delivered back to back.
    EXPECT_GE(t.MissedTicks(), 10u);
}

TEST(MSTimer, RestartWhileRunningReplacesTheCallback)
{
    TickCounter first, second;
    CMSTimer t;
    ASSERT_EQ(t.StartTimer(1, [&] { first.Tick(); }), 1);
    ASSERT_TRUE(first.WaitFor(2));
    ASSERT_EQ(t.StartTimer(1, [&] { second.Tick(); }), 1);
    const int firstAtRestart = first.Count();
    ASSERT_TRUE(second.WaitFor(2));
    EXPECT_EQ(first.Count(), firstAtRestart);
    t.StopTimer();
}

TEST(MSTimer, DestructorStopsARunningTimer)
{
    TickCounter c;
    {
        CMSTimer t;
        ASSERT_EQ(t.StartTimer(1, [&] { c.Tick(); }), 1);
        ASSERT_TRUE(c.WaitFor(2));
    }
    const int atDestruction = c.Count();
    LetTicksPass();
    EXPECT_EQ(c.Count(), atDestruction);
}

TEST(MSTimer, DestructorJoinsAfterAStopFromInsideTheCallback)
{
    TickCounter c;
    {
        CMSTimer t;
        ASSERT_EQ(t.StartTimer(1, [&] {
            c.Tick();
            t.StopTimer();
        }), 1);
        ASSERT_TRUE(c.WaitFor(1));
    }  // must join the flagged thread, not leave it running
    LetTicksPass();
    EXPECT_EQ(c.Count(), 1);
}

TEST(MSTimer, CallbackRunsAtOrdinaryPriority)
{
    // A real-time callback that overran its period would keep every ordinary
    // thread of its CPU waiting; the timer must not ask for one, even where
    // the process may (as root).
    std::atomic<int> policy{-2};
    TickCounter c;
    CMSTimer t;
    ASSERT_EQ(t.StartTimer(1, [&] {
        policy = sched_getscheduler(0);
        c.Tick();
    }), 1);
    ASSERT_TRUE(c.WaitFor(1));
    t.StopTimer();
    EXPECT_EQ(policy.load(), SCHED_OTHER);
}
