/*
 * Runs a pass function on a thread of its own, waiting on a condition variable between passes so
 * that Stop can cut a pause short.
 */
#include "pollthread.h"

#include <system_error>
#include <utility>

bool CPollThread::Start(std::function<void()> pass, std::chrono::milliseconds pause)
{
    if (thread_.joinable())
        return false;
    if (failNext_) {
        failNext_ = false;
        return false;
    }
    stop_.store(false);
    try {
        thread_ = std::thread(&CPollThread::Run, this, std::move(pass), pause);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CPollThread::Stop()
{
    if (!thread_.joinable())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the mutex so it cannot change between Run's predicate check and
        // its wait; otherwise the notify could be lost.
        stop_.store(true);
    }
    wake_.notify_all();
    thread_.join();
    // The flag is cleared after the join so a later Start begins unstopped.
    stop_.store(false);
    return true;
}

void CPollThread::Run(std::function<void()> pass, std::chrono::milliseconds pause)
{
    while (!stop_.load()) {
        pass();
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, pause, [this] { return stop_.load(); }))
            break;
    }
}
