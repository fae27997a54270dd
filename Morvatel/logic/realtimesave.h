// Recording every new trace row into a file while the bus runs.
//
// The producers (receive thread, send paths) hand each row they added to the
// trace list to CRealTimeSaver::Queue, which copies it into a bounded queue
// and returns at once: a full queue drops the row (counted, reported once
// when the recording ends). One save thread takes the rows, formats them and
// writes the file: text and CSV lines are gathered in memory and written at
// every checkpoint; workbook rows go into the workbook, which is made
// complete on disk at every checkpoint, and a new worksheet with its own
// header row begins every `rowsPerSheet` rows. A checkpoint is due every
// `checkpointInterval` (2000 ms) when rows came in; the thread sleeps on a
// condition variable between rows and deadlines. Every checkpoint, the first
// (the header) included, is written and synced by a disk thread while the
// save thread goes on taking rows. A checkpoint that fails ends the
// recording with its message and leaves no less than the last checkpoint: a
// workbook exactly that, a text or CSV file also the whole lines of the
// failed write that reached it, cut after the last of them. A file that has
// lost its last name (it or its folder was deleted) takes whatever is
// written to it with it: every checkpoint and the end of the recording look
// at the descriptor's link count, and a file without a link fails like a
// write with ENOENT. A file renamed or moved is written on.
//
// Marks: active (the recording accepts rows; clearing it asks the thread to
// stop) and running (set from the start until the thread has finished).
// After a stop the thread writes the rows queued before it (within the row
// limit), finishes the file and clears the running mark. A text or CSV file
// ends by itself after `maxTextRows` rows.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bustraceitem.h"
#include "tracefileformat.h"

namespace morvatel {

// The ring of rows between the producers and the save thread. Every slot is
// used (a queue of capacity n holds n rows). One lock serialises all
// operations and is held for one row copy; pushes never wait.
class CMsgQueue {
public:
    CMsgQueue() = default;
    virtual ~CMsgQueue() = default;
    CMsgQueue(const CMsgQueue&) = delete;
    CMsgQueue& operator=(const CMsgQueue&) = delete;

    // Sizes the ring to `capacity` empty slots (allocated here, once).
    void InitQueue(uint32_t capacity);
    // Copies the row in; false (nothing stored) when full or without slots.
    bool PushMsg(const CBUSTraceItem& row);
    // Takes the oldest row; false when empty.
    bool PopMsg(CBUSTraceItem& out);
    // The second reader: reads without freeing slots.
    bool PopMsgAux(CBUSTraceItem& out);
    // Frees the slots: capacity 0, empty.
    void ResetQueue();
    bool IsEmpty() const;
    bool IsEmptyAux() const;
    bool IsFull() const;

    // Takes up to `max` rows into `out` under one lock; returns how many.
    std::size_t PopBatch(std::vector<CBUSTraceItem>& out, std::size_t max);
    // Sleeps until a row is queued, Wake is called or `deadline` passes.
    void WaitForRow(std::chrono::steady_clock::time_point deadline);
    void Wake();

private:
    mutable std::mutex lock_;
    std::condition_variable rowReady_;
    std::unique_ptr<CBUSTraceItem[]> rows_;
    uint32_t capacity_ = 0;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    uint32_t readAux_ = 0;
    bool empty_ = true;
    bool full_ = false;
    bool emptyAux_ = true;
    bool woken_ = false;
    bool waiting_ = false;
};

struct RealTimeLimits {
    uint32_t queueCapacity = 10000;
    uint32_t maxTextRows = 1000000;  // text and CSV files
    uint32_t rowsPerSheet = 65535;   // workbook rows per worksheet, header not counted
    std::chrono::milliseconds checkpointInterval{2000};
};

class CRealTimeSaver {
public:
    using Clock = std::chrono::steady_clock;

    // Message and ended are called on the save thread and must only post.
    CRealTimeSaver(std::function<void(const std::string&)> message, std::function<void()> ended,
                   RealTimeLimits limits = {});
    ~CRealTimeSaver();
    CRealTimeSaver(const CRealTimeSaver&) = delete;
    CRealTimeSaver& operator=(const CRealTimeSaver&) = delete;

    enum class StartResult {
        Started,
        Busy,          // a recording runs or still winds down
        ThreadFailed,  // the marks are clear again
    };
    StartResult Start(const tracefile::Target& target);
    // Clears the active mark (the stop request); the thread finishes alone.
    void Stop();
    bool IsActive() const { return active_.load(); }
    bool IsRunning() const { return running_.load(); }
    // Waits up to `ms` for the running mark to clear; true when clear.
    bool WaitFor(int ms);
    // Waits without a time limit and joins the thread.
    void Join();

    // Any thread: queues a copy of the row while the recording is active.
    void Queue(const CBUSTraceItem& row);

    // Rows of this or the last recording: written, refused by the full
    // queue, and in the file as of its last checkpoint.
    uint64_t RowsWritten() const { return written_.load(); }
    uint64_t RowsDropped() const { return dropped_.load(); }
    uint64_t RowsCheckpointed() const { return checkpointed_.load(); }

    // Tests: the clock deciding when a checkpoint is due (Wake after moving
    // it), and a failing thread start.
    void SetClockForTesting(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    void WakeForTesting() { queue_.Wake(); }
    void FailNextStartForTesting() { failNext_ = true; }

private:
    class Sink;
    class LineSink;
    class BookSink;

    void Run(tracefile::Target target);
    void Record(Sink& sink);
    void Report(const std::string& text);

    std::function<void(const std::string&)> message_;
    std::function<void()> ended_;
    RealTimeLimits limits_;
    std::function<Clock::time_point()> now_;

    CMsgQueue queue_;
    std::atomic<bool> active_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> checkpointed_{0};
    std::mutex lock_;
    std::condition_variable done_;
    std::thread thread_;
    bool failNext_ = false;
};

}  // namespace morvatel
