// A worker thread that polls at a fixed pause until it is told to stop.
//
// Stopping sets the stop flag, wakes the pause at once through a condition
// variable and joins without a time limit. A pass in progress is finished
// first; once Stop returns the body makes no further call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CPollThread {
public:
    CPollThread() = default;
    CPollThread(const CPollThread&) = delete;
    CPollThread& operator=(const CPollThread&) = delete;
    ~CPollThread() { Stop(); }

    // Runs `pass` again and again with `pause` between passes. False when a
    // thread already exists or the thread cannot be created.
    bool Start(std::function<void()> pass, std::chrono::milliseconds pause);
    // Stops and joins; false when no thread ran.
    bool Stop();
    bool Exists() const { return thread_.joinable(); }

    // Test hook: the next Start fails as if the system refused the thread.
    void FailNextStartForTesting() { failNext_ = true; }

private:
    void Run(std::function<void()> pass, std::chrono::milliseconds pause);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool failNext_ = false;
};
