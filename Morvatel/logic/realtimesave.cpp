#include "realtimesave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

#include "morvateltexts.h"
#include "tracefileio.h"
#include "tracesave.h"
#include "workbookwriter.h"

namespace morvatel {

using namespace tracefile;

// ---- CMsgQueue ------------------------------------------------------------------

void CMsgQueue::InitQueue(uint32_t capacity)
{
    auto rows = capacity ? std::make_unique<CBUSTraceItem[]>(capacity) : nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    rows_ = std::move(rows);
    capacity_ = capacity;
    read_ = write_ = readAux_ = 0;
    empty_ = emptyAux_ = true;
    full_ = false;
}

bool CMsgQueue::PushMsg(const CBUSTraceItem& row)
{
    bool wake;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (full_ || capacity_ == 0) return false;
        rows_[write_] = row;
        write_ = write_ + 1 == capacity_ ? 0 : write_ + 1;
        wake = empty_ && waiting_;
        empty_ = emptyAux_ = false;
        if (write_ == read_) full_ = true;
    }
    if (wake) rowReady_.notify_one();
    return true;
}

bool CMsgQueue::PopMsg(CBUSTraceItem& out)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (empty_ || capacity_ == 0) return false;
    out = rows_[read_];
    read_ = read_ + 1 == capacity_ ? 0 : read_ + 1;
    full_ = false;
    if (read_ == write_) empty_ = true;
    return true;
}

bool CMsgQueue::PopMsgAux(CBUSTraceItem& out)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (emptyAux_ || capacity_ == 0) return false;
    out = rows_[readAux_];
    readAux_ = readAux_ + 1 == capacity_ ? 0 : readAux_ + 1;
    if (readAux_ == write_) emptyAux_ = true;
    return true;
}

std::size_t CMsgQueue::PopBatch(std::vector<CBUSTraceItem>& out, std::size_t max)
{
    out.resize(max);
    std::size_t n = 0;
    std::lock_guard<std::mutex> guard(lock_);
    while (n < max && !empty_ && capacity_ != 0) {
        out[n++] = rows_[read_];
        read_ = read_ + 1 == capacity_ ? 0 : read_ + 1;
        full_ = false;
        if (read_ == write_) empty_ = true;
    }
    return n;
}

void CMsgQueue::ResetQueue()
{
    std::unique_ptr<CBUSTraceItem[]> old;
    std::lock_guard<std::mutex> guard(lock_);
    old = std::move(rows_);
    capacity_ = read_ = write_ = readAux_ = 0;
    empty_ = emptyAux_ = true;
    full_ = false;
}

bool CMsgQueue::IsEmpty() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return empty_;
}

bool CMsgQueue::IsEmptyAux() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return emptyAux_;
}

bool CMsgQueue::IsFull() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return full_;
}

void CMsgQueue::WaitForRow(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(lock_);
    waiting_ = true;
    rowReady_.wait_until(guard, deadline, [this] { return !empty_ || woken_; });
    waiting_ = false;
    woken_ = false;
}

void CMsgQueue::Wake()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        woken_ = true;
    }
    rowReady_.notify_all();
}

// ---- Sinks: where the save thread puts rows ----------------------------------------

// The disk side of checkpoints: one job at a time on a thread of its own, so
// that the save thread goes on taking rows while a write or a sync waits for
// a busy disk.
class CDiskWorker {
public:
    explicit CDiskWorker(std::function<void()> done) : done_(std::move(done)), thread_([this] { Run(); }) {}
    ~CDiskWorker()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool Busy() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<bool>(job_);
    }
    // The job returns 0 or an errno. Call only when not busy.
    void Post(std::function<int()> job)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            job_ = std::move(job);
        }
        wake_.notify_all();
    }
    // Waits until no job runs; the first error of any job (0: none).
    int WaitIdle()
    {
        std::unique_lock<std::mutex> guard(lock_);
        idle_.wait(guard, [this] { return !job_; });
        return error_;
    }
    int Error() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return error_;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stop_ || job_; });
            if (!job_) return;  // stopped
            std::function<int()> job = job_;
            guard.unlock();
            const int err = job();
            guard.lock();
            if (err && !error_) error_ = err;
            job_ = nullptr;
            idle_.notify_all();
            guard.unlock();
            if (done_) done_();
            guard.lock();
        }
    }

    std::function<void()> done_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::function<int()> job_;
    int error_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

class CRealTimeSaver::Sink {
public:
    enum class Added { Ok, Limit, Failed };
    virtual ~Sink() = default;
    // Empty when the file is claimed and emptied, its header waiting for the
    // first checkpoint; the message otherwise.
    virtual std::string Open(const std::string& path) = 0;
    // The message when the first checkpoint, the header, fails with `err`.
    virtual std::string StartFailure(int err) const = 0;
    virtual Added Add(const CBUSTraceItem& row) = 0;
    // Builds the disk work of a checkpoint of the rows added so far. The work
    // returns 0 or an errno; when it fails it leaves no less than the last
    // checkpoint (a workbook exactly that, a text or CSV file ending in a
    // whole line). False when building failed (see Error).
    virtual bool PrepareCheckpoint(std::function<int()>& work) = 0;
    // A checkpoint reached the file: the file stays whatever follows.
    virtual void Keep() = 0;
    // Writes what is left and closes the file (after the last disk work
    // ended); with `abandon` only closes it, as the last checkpoint left it.
    virtual bool Finish(bool abandon) = 0;
    virtual int Error() const = 0;

    // 0 while the file has a name in some folder; ENOENT once its last one
    // is gone (the file or its folder was deleted): what is written to it
    // then is lost with the descriptor. A file moved or renamed, or its
    // folder, is still the recording's and is written on. Any thread, after
    // Open succeeded.
    int Unlinked() const
    {
        struct stat st{};
        if (::fstat(claim_->Fd(), &st) != 0) return errno;
        return st.st_nlink == 0 ? ENOENT : 0;
    }

protected:
    std::unique_ptr<CTargetClaim> claim_;
};

class CRealTimeSaver::LineSink final : public Sink {
public:
    LineSink(Format format, uint32_t maxRows) : format_(format), maxRows_(maxRows) {}

    std::string Open(const std::string& path) override
    {
        int err = 0;
        claim_ = CTargetClaim::Acquire(path, true, &err);
        if (!claim_) return text::kCannotCreateFile;
        const int fd = ::dup(claim_->Fd());
        if (fd < 0) return text::kCannotCreateFile;
        file_.Adopt(fd);
        if (!file_.Truncate(0)) return text::kCannotCreateFile;
        if (format_ == Format::Text)
            buffer_.AppendTextHeader();
        else
            buffer_.AppendCsvHeader();
        return std::string();
    }

    std::string StartFailure(int err) const override { return FileErrorMessage(err); }

    Added Add(const CBUSTraceItem& row) override
    {
        if (rows_ >= maxRows_) return Added::Limit;
        if (format_ == Format::Text)
            buffer_.AppendTextRow(row);
        else
            buffer_.AppendCsvRow(row);
        ++rows_;
        return Added::Ok;
    }

    bool PrepareCheckpoint(std::function<int()>& work) override
    {
        // The lines go to the disk thread; new lines gather in the other buffer.
        std::swap(buffer_, writing_);
        buffer_.clear();
        work = [this] {
            const int err = WriteLines(writing_);
            writing_.clear();
            return err;
        };
        return true;
    }

    void Keep() override { claim_->Commit(); }

    bool Finish(bool abandon) override
    {
        const bool ok = abandon || WriteLines(buffer_) == 0;
        return file_.Close() && ok;
    }

    int Error() const override { return file_.Error(); }

private:
    // Appends whole lines and syncs; 0 or the errno. When the write fails
    // part-way, the file is cut back to the last whole line that reached it.
    int WriteLines(const CLineBuffer& lines)
    {
        const uint64_t start = file_.AppendPosition();
        if (!lines.empty() && !file_.Append(lines.view())) {
            const int err = file_.Error() ? file_.Error() : EIO;
            uint64_t size = start;
            if (!file_.Size(size) || size < start) size = start;
            const std::string_view reached = lines.view().substr(0, static_cast<std::size_t>(size - start));
            const std::size_t lastEnd = reached.rfind('\n');
            file_.Truncate(start + (lastEnd == std::string_view::npos ? 0 : lastEnd + 1));
            return err;
        }
        return file_.Sync() ? 0 : file_.Error();
    }

    Format format_;
    uint32_t maxRows_;
    uint32_t rows_ = 0;
    COutFile file_;
    CLineBuffer buffer_;
    CLineBuffer writing_;  // owned by the disk work while it runs
};

class CRealTimeSaver::BookSink final : public Sink {
public:
    explicit BookSink(uint32_t rowsPerSheet) : rowsPerSheet_(rowsPerSheet ? rowsPerSheet : 1)
    {
        CWorkbookWriter::Options options;
        options.columnWidths = TraceWorkbookColumnWidths();
        book_ = std::make_unique<CWorkbookWriter>(options);
    }

    std::string Open(const std::string& path) override
    {
        int err = 0;
        claim_ = CTargetClaim::Acquire(path, true, &err);
        if (!claim_) return text::kCannotCreateFile;
        if (!book_->OpenFd(claim_->Fd()) || !BeginSheet()) return text::kCannotCreateFile;
        return std::string();
    }

    // A workbook that cannot be made complete on disk once does not start.
    std::string StartFailure(int) const override { return text::kCannotCreateFile; }

    Added Add(const CBUSTraceItem& row) override
    {
        if (sheetRows_ >= rowsPerSheet_ && !BeginSheet()) return Added::Failed;
        std::string_view cells[kColumnCount];
        for (int k = 0; k < kColumnCount; ++k) cells[k] = row.Text(k);
        if (!book_->SetRow(sheetRows_ + 2, cells, kColumnCount)) return Added::Failed;
        ++sheetRows_;
        return Added::Ok;
    }

    bool PrepareCheckpoint(std::function<int()>& work) override
    {
        auto job = std::make_shared<CWorkbookWriter::DiskJob>();
        if (!book_->PrepareCheckpoint(*job)) return false;
        work = [job, &file = book_->File()] { return job->Apply(file); };
        return true;
    }

    void Keep() override { claim_->Commit(); }

    bool Finish(bool abandon) override
    {
        if (abandon) {
            book_->NoteDiskFailure(EIO);
            book_->File().Close();
            return false;
        }
        return book_->Close();
    }
    int Error() const override { return book_->Error(); }

private:
    bool BeginSheet()
    {
        if (!book_->BeginSheet()) return false;
        std::string_view cells[kColumnCount];
        for (int k = 0; k < kColumnCount; ++k) cells[k] = kTraceColumns[k].caption;
        sheetRows_ = 0;
        return book_->SetRow(1, cells, kColumnCount);
    }

    uint32_t rowsPerSheet_;
    uint32_t sheetRows_ = 0;
    std::unique_ptr<CWorkbookWriter> book_;
};

// ---- CRealTimeSaver ------------------------------------------------------------------

CRealTimeSaver::CRealTimeSaver(std::function<void(const std::string&)> message, std::function<void()> ended,
                               RealTimeLimits limits)
    : message_(std::move(message)), ended_(std::move(ended)), limits_(limits), now_([] { return Clock::now(); })
{
}

CRealTimeSaver::~CRealTimeSaver()
{
    Stop();
    Join();
}

CRealTimeSaver::StartResult CRealTimeSaver::Start(const Target& target)
{
    if (running_.load()) return StartResult::Busy;
    if (thread_.joinable()) thread_.join();  // the previous recording has ended
    written_.store(0);
    dropped_.store(0);
    checkpointed_.store(0);
    queue_.InitQueue(limits_.queueCapacity);
    // Marks before the thread: no producer pushes into an unsized queue and
    // no stop request is lost to a thread that has not begun.
    running_.store(true);
    active_.store(true);
    bool started = !failNext_;
    failNext_ = false;
    if (started) {
        try {
            thread_ = std::thread(&CRealTimeSaver::Run, this, target);
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        active_.store(false);
        running_.store(false);
        queue_.ResetQueue();
        return StartResult::ThreadFailed;
    }
    return StartResult::Started;
}

void CRealTimeSaver::Stop()
{
    active_.store(false);
    queue_.Wake();
}

void CRealTimeSaver::Queue(const CBUSTraceItem& row)
{
    if (!active_.load(std::memory_order_relaxed)) return;
    if (!queue_.PushMsg(row) && active_.load()) dropped_.fetch_add(1, std::memory_order_relaxed);
}

bool CRealTimeSaver::WaitFor(int ms)
{
    std::unique_lock<std::mutex> guard(lock_);
    return done_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !running_.load(); });
}

void CRealTimeSaver::Join()
{
    if (thread_.joinable()) thread_.join();
}

void CRealTimeSaver::Report(const std::string& text)
{
    if (message_) message_(text);
}

void CRealTimeSaver::Run(Target target)
{
    LowerThreadPriority();
    try {
        std::unique_ptr<Sink> sink;
        if (target.format == Format::Workbook)
            sink = std::make_unique<BookSink>(limits_.rowsPerSheet);
        else
            sink = std::make_unique<LineSink>(target.format, limits_.maxTextRows);
        const std::string failed = sink->Open(target.path);
        if (!failed.empty()) {
            active_.store(false);
            Report(failed);
        } else {
            Record(*sink);
        }
    } catch (const std::bad_alloc&) {
        active_.store(false);
        Report(FileErrorMessage(ENOMEM));
    } catch (...) {
        active_.store(false);
        Report(FileErrorMessage(EIO));
    }
    active_.store(false);
    queue_.ResetQueue();
    if (const unsigned long long dropped = dropped_.load(); dropped > 0) {
        char text[128];
        std::snprintf(text, sizeof text, text::kRowsDropped, dropped);
        Report(text);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_.store(false);
    }
    done_.notify_all();
    if (ended_) ended_();
}

void CRealTimeSaver::Record(Sink& sink)
{
    const auto interval = limits_.checkpointInterval;
    auto deadline = now_() + interval;
    bool newRows = false;
    bool failed = false;
    int failure = 0;
    std::atomic<bool> onDisk{false};  // a checkpoint reached the file
    CDiskWorker disk([this] { queue_.Wake(); });
    // Hands a checkpoint of the rows added so far to the disk thread.
    auto checkpoint = [&] {
        std::function<int()> work;
        if (!sink.PrepareCheckpoint(work)) return false;
        disk.Post([this, &sink, &onDisk, work = std::move(work), rows = written_.load()] {
            int err = work();
            if (err == 0) err = sink.Unlinked();
            if (err == 0) {
                checkpointed_.store(rows);
                onDisk.store(true);
            }
            return err;
        });
        return true;
    };
    // The header is the first checkpoint and goes to the disk thread like
    // every other: rows are taken from the start, however slow the disk.
    if (!checkpoint()) {
        failed = true;
        failure = sink.Error();
    }
    std::vector<CBUSTraceItem> batch;
    while (!failed) {
        // Read before taking rows: once the stop is seen, every row pushed
        // before it is in the queue, so an empty take after it means done.
        const bool stopping = !active_.load();
        const std::size_t n = queue_.PopBatch(batch, 256);
        bool limit = false;
        for (std::size_t i = 0; i < n && !failed && !limit; ++i) {
            switch (sink.Add(batch[i])) {
            case Sink::Added::Ok:
                written_.fetch_add(1, std::memory_order_relaxed);
                newRows = true;
                break;
            case Sink::Added::Limit: limit = true; break;
            case Sink::Added::Failed: failed = true; break;
            }
        }
        if (failed) failure = sink.Error();
        if (limit) active_.store(false);  // the rest of the queue is not written
        if (!failed && (failure = disk.Error()) != 0) failed = true;
        // A checkpoint is due; while the disk still works on the last one,
        // rows go on and the checkpoint follows when the disk is done.
        bool waitingForDisk = false;
        if (!failed && !limit && now_() >= deadline) {
            if (!newRows) {
                deadline = now_() + interval;
            } else if (disk.Busy()) {
                waitingForDisk = true;
            } else if (!checkpoint()) {
                failed = true;
                failure = sink.Error();
            } else {
                newRows = false;
                deadline = now_() + interval;
            }
        }
        if (failed || limit) break;
        if (n == 0) {
            if (stopping) break;  // every row queued before the stop is written
            // The disk thread wakes the queue when it is done.
            const auto until = waitingForDisk ? Clock::now() + interval : Clock::now() + (deadline - now_());
            queue_.WaitForRow(until);
        }
    }
    if (const int err = disk.WaitIdle(); err && !failed) {
        failed = true;
        failure = err;
    }
    if (onDisk.load()) sink.Keep();
    if (failed) {
        active_.store(false);
        Report(onDisk.load() ? FileErrorMessage(failure) : sink.StartFailure(failure));
        sink.Finish(true);
        return;
    }
    if (!sink.Finish(false))
        Report(FileErrorMessage(sink.Error()));
    else if (const int err = sink.Unlinked(); err != 0)
        Report(FileErrorMessage(err));
    else
        checkpointed_.store(written_.load());
}

}  // namespace morvatel
