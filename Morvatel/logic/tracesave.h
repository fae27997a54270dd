// Saving the whole trace list into a file: text, CSV or workbook.
//
// SaveTraceFile does the work on the calling thread; CFullSave runs it on a
// worker thread of lower priority so that the window and the reception go on.
// The rows are read through ITraceSource only (whole rows, any thread).
//
// Counting: a text save reads the row count once; CSV and workbook saves
// read it again before every row, so rows that arrive during the save are
// written too until the writer catches up. A row that vanished in the
// meantime (the list was cleared or wrapped) is skipped; in a workbook its
// row stays empty.
//
// The file is written beside the target under a temporary name and renamed
// over the target when complete (CReplacement: through a symbolic link to the
// file it names, with the mode of the file replaced), so a failed or killed
// save leaves the target as it was, and a missing target missing. While a
// save writes a target, no other save of this or another process can claim
// it (it gets "无法创建文件").
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bustraceitem.h"
#include "tracefileformat.h"

namespace morvatel {

class ITraceSource {
public:
    virtual ~ITraceSource() = default;
    virtual int GetCount() const = 0;
    // Copies row `index`; returns the index, or -1 when it is not below the count.
    virtual int GetItem(int index, CBUSTraceItem& out) const = 0;
};

// Column widths of trace workbooks, in characters.
std::vector<double> TraceWorkbookColumnWidths();

// Writes `source` into `target`. Returns the message for the user (UTF-8),
// empty when the save succeeded: "无法创建文件" when the target cannot be
// claimed or created, "文件操作失败的原因是:N" for a failed write.
std::string SaveTraceFile(const ITraceSource& source, const tracefile::Target& target);

// The full save on its own thread. Message and ended are called on the save
// thread and must only post (never wait for the user-interface thread).
class CFullSave {
public:
    CFullSave(const ITraceSource& source, std::function<void(const std::string&)> message,
              std::function<void()> ended);
    ~CFullSave();
    CFullSave(const CFullSave&) = delete;
    CFullSave& operator=(const CFullSave&) = delete;

    // Sets the running mark and starts the thread; false when a save still
    // runs or the thread could not be started (the mark is then clear).
    bool Start(const tracefile::Target& target);
    // The running mark: set from Start until the thread has finished.
    bool IsRunning() const { return running_.load(); }
    // Waits up to `ms` for the running mark to clear; true when clear.
    bool WaitFor(int ms);
    // Waits without a time limit and joins the thread.
    void Join();

    void FailNextStartForTesting() { failNext_ = true; }

private:
    void Run(tracefile::Target target);

    const ITraceSource& source_;
    std::function<void(const std::string&)> message_;
    std::function<void()> ended_;
    std::atomic<bool> running_{false};
    std::mutex lock_;
    std::condition_variable done_;
    std::thread thread_;
    bool failNext_ = false;
};

// Lowers the calling thread's scheduling priority below the window's and
// the receive thread's.
void LowerThreadPriority();

// "文件操作失败的原因是:N" for an errno value.
std::string FileErrorMessage(int err);

}  // namespace morvatel
