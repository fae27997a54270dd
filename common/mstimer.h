// Periodic timer for the send dialog's 10 ms tick.
//
// A dedicated thread waits on a timerfd (CLOCK_MONOTONIC) armed with the
// period as its interval, so the ticks stay phase-locked to the start and do
// not drift. One callback runs per expiry, on the timer's thread. When the
// callback (or the machine) is late and several expiries pass, the callback
// still runs once; the extra expiries are dropped and counted in
// MissedTicks(), so the timer never bursts to catch up.
//
// The timer thread asks for no timer slack, so that its wake-ups come on
// time, and runs at ordinary priority: a callback that takes longer than the
// period cannot starve the other threads of its CPU. Keep callbacks short all
// the same; a late one only costs dropped ticks.
//
// Unlike the system timer service of the Windows version there is no global
// timer resolution to request and restore: the timerfd fires at the period
// directly, so no resolution is clamped, requested or ended.
//
// Threads: StartTimer and StopTimer are called from one controlling thread
// (the user-interface thread); StopTimer may also be called from inside the
// callback. Never destroy the timer from inside its own callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CMSTimer {
public:
    using Callback = std::function<void()>;

    CMSTimer();
    virtual ~CMSTimer();  // stops and joins like StopTimer
    CMSTimer(const CMSTimer&) = delete;
    CMSTimer& operator=(const CMSTimer&) = delete;

    // Starts calling `callback` every `delayMs` milliseconds; the first call
    // comes one period after the start. Returns delayMs when running, 0 when
    // delayMs is 0 (nothing started), -1 when the timer could not be created
    // (also when called from inside the callback, or for a delay above
    // INT32_MAX, which the result could not carry). Callers treat a result
    // below 1 as failure. A timer still running is stopped first.
    int StartTimer(uint32_t delayMs, Callback callback);

    // Stops the timer. Called from another thread it waits for a running
    // callback to finish: once it returns, no further callback runs. Called
    // from inside the callback it only flags the stop (no further callback
    // runs after the current one) and the thread is joined by the next
    // StartTimer, StopTimer or the destructor. Idempotent.
    void StopTimer();

    // True between a successful start and the stop (or a stop flagged from
    // inside the callback).
    bool IsRunning() const { return running_.load(); }

    // The period given to the last successful start, 0 before any.
    uint32_t Delay() const { return delay_; }

    // Expiries dropped since the last start because a callback was late.
    uint64_t MissedTicks() const { return missed_.load(); }

private:
    void Run(int timerFd, int stopFd);
    void JoinAndClose();

    std::mutex control_;  // serialises StartTimer / StopTimer from outside the callback
    std::thread thread_;
    Callback callback_;
    int timerFd_ = -1;
    int stopFd_ = -1;
    uint32_t delay_ = 0;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> missed_{0};
};
