/*
 * Writes a trace to a file as text, CSV or a workbook, and can do so on a worker thread.
 * SaveTraceFile claims the target, writes into a temporary file and only then replaces the target
 * with it, so a failed write leaves the target as it was. Every result is an empty string on
 * success or a message for the user. CFullSave runs one such save at a time, reports its message
 * and end through callbacks, and shares running_ under lock_ with WaitFor.
 */
#include "tracesave.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

#include "morvateltexts.h"
#include "tracefileio.h"
#include "workbookwriter.h"

namespace morvatel {

using namespace tracefile;

void LowerThreadPriority()
{
    // On Linux the nice value belongs to the thread. One step below normal:
    // behind the window and the receive thread, yet a busy machine must not
    // starve the real-time save for longer than its queue lasts (10,000 rows,
    // half a second of a saturated bus).
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 1);
}

std::string FileErrorMessage(int err)
{
    char text[96];
    // The message is cut to fit the 96-byte buffer if the cause text is long.
    std::snprintf(text, sizeof text, text::kFileOpFailed, FileErrorCause(err));
    return text;
}

std::vector<double> TraceWorkbookColumnWidths()
{
    std::vector<double> widths;
    for (const TraceColumn& c : kTraceColumns) widths.push_back(c.textWidth + 1);
    return widths;
}

namespace {

std::string SaveLines(const ITraceSource& source, int fd, Format format)
{
    COutFile file;
    // Works on a duplicate of the descriptor, so closing it leaves the temporary file's own
    // descriptor open for the replacement.
    const int own = ::dup(fd);
    if (own < 0) return text::kCannotCreateFile;
    file.Adopt(own);
    CLineBuffer buffer;
    CBUSTraceItem row;
    if (format == Format::Text) {
        const int count = source.GetCount();
        // The text rows are gathered in one buffer, reserved up front from the row count, and
        // written with a single Append; a row that cannot be read is skipped.
        buffer.reserve(static_cast<std::size_t>(count + 1) * 92 + kMaxLineBytes);
        buffer.AppendTextHeader();
        for (int i = 0; i < count; ++i)
            if (source.GetItem(i, row) >= 0) buffer.AppendTextRow(row);
    } else {
        buffer.AppendCsvHeader();
        for (int i = 0; i < source.GetCount(); ++i)
            if (source.GetItem(i, row) >= 0) buffer.AppendCsvRow(row);
    }
    if (!file.Append(buffer.view()) || !file.Close()) return FileErrorMessage(file.Error());
    return std::string();
}

std::string SaveWorkbook(const ITraceSource& source, int fd)
{
    CWorkbookWriter::Options options;
    options.columnWidths = TraceWorkbookColumnWidths();
    CWorkbookWriter book(options);
    if (!book.OpenFd(fd) || !book.BeginSheet()) return text::kCannotCreateFile;
    std::string_view cells[kColumnCount];
    for (int k = 0; k < kColumnCount; ++k) cells[k] = kTraceColumns[k].caption;
    // Captions go in worksheet row 1, so item i lands in row i + 2.
    book.SetRow(1, cells, kColumnCount);
    CBUSTraceItem row;
    for (int i = 0; i < source.GetCount(); ++i) {
        if (source.GetItem(i, row) < 0) continue;  // its worksheet row stays empty
        for (int k = 0; k < kColumnCount; ++k) cells[k] = row.Text(k);
        // A row the writer refuses ends the loop; Close then reports the writer's error.
        if (!book.SetRow(static_cast<uint32_t>(i + 2), cells, kColumnCount)) break;
    }
    if (!book.Close()) return FileErrorMessage(book.Error());
    return std::string();
}

}  // namespace

std::string SaveTraceFile(const ITraceSource& source, const Target& target)
{
    int err = 0;
    auto claim = CTargetClaim::Acquire(target.path, false, &err);
    if (!claim) return text::kCannotCreateFile;
    // It is removed again unless Replace moves it over the target.
    CReplacement temporary;  // removed again unless it replaces the target
    if (!temporary.Begin(target.path)) return text::kCannotCreateFile;
    std::string message;
    try {
        message = target.format == Format::Workbook ? SaveWorkbook(source, temporary.Fd())
                                                    : SaveLines(source, temporary.Fd(), target.format);
    } catch (const std::bad_alloc&) {
        // Running out of memory while building the output becomes an ordinary failure message, and
        // the temporary file is not used.
        message = FileErrorMessage(ENOMEM);
    }
    if (message.empty() && !claim->Replace(temporary, &err)) message = FileErrorMessage(err);
    return message;
}

CFullSave::CFullSave(const ITraceSource& source, std::function<void(const std::string&)> message,
                     std::function<void()> ended)
    : source_(source), message_(std::move(message)), ended_(std::move(ended))
{
}

CFullSave::~CFullSave() { Join(); }

bool CFullSave::Start(const Target& target)
{
    // Only one save runs at a time; a thread that has already finished is joined before a new one
    // takes its place.
    if (running_.load()) return false;
    if (thread_.joinable()) thread_.join();  // a finished save
    running_.store(true);
    // A start marked to fail uses up the mark and returns false without starting a thread.
    if (failNext_) {
        failNext_ = false;
        running_.store(false);
        return false;
    }
    try {
        thread_ = std::thread(&CFullSave::Run, this, target);
    } catch (const std::system_error&) {
        running_.store(false);
        return false;
    }
    return true;
}

void CFullSave::Run(Target target)
{
    LowerThreadPriority();
    std::string message;
    try {
        message = SaveTraceFile(source_, target);
    } catch (...) {
        message = FileErrorMessage(EIO);
    }
    if (!message.empty() && message_) message_(message);
    {
        // running_ is cleared under lock_ so that WaitFor cannot miss the notification between
        // checking its predicate and waiting.
        std::lock_guard<std::mutex> guard(lock_);
        running_.store(false);
    }
    done_.notify_all();
    if (ended_) ended_();
}

bool CFullSave::WaitFor(int ms)
{
    std::unique_lock<std::mutex> guard(lock_);
    // True when the save ended within ms milliseconds; false when it is still running.
    return done_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !running_.load(); });
}

void CFullSave::Join()
{
    if (thread_.joinable()) thread_.join();
}

}  // namespace morvatel
