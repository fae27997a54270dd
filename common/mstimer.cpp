#include "mstimer.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {
// The timer whose thread this is, so that a call from inside a callback is
// recognised without reading thread_ (which the controlling thread owns).
thread_local const CMSTimer* t_timerOfThisThread = nullptr;
}  // namespace

CMSTimer::CMSTimer() = default;

CMSTimer::~CMSTimer()
{
    std::lock_guard lock(control_);
    JoinAndClose();
}

void CMSTimer::JoinAndClose()
{
    // Called with control_ held, never on the timer thread.
    stopRequested_ = true;
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (timerFd_ >= 0) close(timerFd_);
    if (stopFd_ >= 0) close(stopFd_);
    timerFd_ = stopFd_ = -1;
    callback_ = nullptr;
    running_ = false;
}

int CMSTimer::StartTimer(uint32_t delayMs, Callback callback)
{
    // From inside the callback the running thread cannot be joined.
    if (t_timerOfThisThread == this) return -1;

    std::lock_guard lock(control_);
    JoinAndClose();
    if (delayMs == 0) return 0;
    delay_ = delayMs;
    // The result carries the delay as an int; a longer one could not be told
    // from a failure.
    if (delayMs > static_cast<uint32_t>(INT32_MAX)) return -1;

    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    itimerspec spec{};
    spec.it_interval.tv_sec = delayMs / 1000;
    spec.it_interval.tv_nsec = static_cast<long>(delayMs % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    if (timerFd_ < 0 || stopFd_ < 0 || !callback) {
        JoinAndClose();
        return -1;
    }

    callback_ = std::move(callback);
    stopRequested_ = false;
    missed_ = 0;
    // Arm before the thread exists so that the phase counts from this call.
    if (timerfd_settime(timerFd_, 0, &spec, nullptr) != 0) {
        JoinAndClose();
        return -1;
    }
    // Running before the thread exists: a callback that stops the timer may
    // come before this thread would get to set it afterwards, and the flag
    // would then say running for a timer that has stopped.
    running_ = true;
    try {
        thread_ = std::thread(&CMSTimer::Run, this, timerFd_, stopFd_);
    } catch (const std::system_error&) {
        JoinAndClose();
        return -1;
    }
    return static_cast<int>(delayMs);
}

void CMSTimer::StopTimer()
{
    if (t_timerOfThisThread == this) {
        // Inside the callback: flag only; the loop ends after this callback
        // and the next Start/Stop/destructor joins the thread.
        stopRequested_ = true;
        running_ = false;
        return;
    }
    std::lock_guard lock(control_);
    JoinAndClose();
}

void CMSTimer::Run(int timerFd, int stopFd)
{
    t_timerOfThisThread = this;
    // The default 50 us timer slack would be added to every tick; this thread
    // wants its wake-ups on time.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // The thread stays at ordinary priority on purpose. A real-time policy
    // would let a callback that runs longer than the period (a send tick
    // stuck in slow USB exchanges, say) hold its CPU ahead of every ordinary
    // thread, the user-interface thread included, with only the kernel's
    // real-time throttling (5 %) left for them. An idle machine wakes an
    // ordinary thread well within the tolerance of a 10 ms tick.
    pollfd fds[2] = {{timerFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    while (!stopRequested_.load()) {
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        uint64_t expirations = 0;
        const ssize_t n = read(timerFd, &expirations, sizeof expirations);
        if (n != static_cast<ssize_t>(sizeof expirations) || expirations == 0) continue;
        // One call however many periods passed: the rest are dropped.
        if (expirations > 1) missed_ += expirations - 1;
        if (stopRequested_.load()) break;
        callback_();
    }
}
