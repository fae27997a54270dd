// The full save and the real-time save: count rules, limits, failures,
// claims on a target, and the queue between producers and the save thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "morvateltexts.h"
#include "realtimesave.h"
#include "tracefileformat.h"
#include "tracefileio.h"
#include "tracefiles_support.h"
#include "tracesave.h"
#include "../filetargets.h"

using namespace morvatel;
using namespace tracefile;
using namespace tftest;

namespace {

// Rows 0..total-1. The count starts at `initial` and each GetCount lets one
// more row arrive; rows in `vanished` cannot be read.
class GrowingSource final : public ITraceSource {
public:
    // The count starts at `initial`, and rows up to `total` exist to be read. With (5, 12), the
    // first GetCount returns 5, the next returns 6, and so on. Once 12 is reached it stays there,
    // so a save that asks once sees 5 rows and one that asks before every row sees all 12.
    GrowingSource(int initial, int total) : count_(initial), total_(total) {}
    // Returns the count before growing it, so the caller's first answer is `initial`. The
    // increment stops at total_, so every row GetItem can hand out stays inside the list.
    int GetCount() const override
    {
        const int now = count_;
        if (count_ < total_) ++count_;
        return now;
    }
    // Fails with -1 for an index outside 0..total-1 or one listed in `vanished`. Otherwise it
    // builds the same row TextFile builds for that index and returns the index, so expected files
    // can be computed without the source.
    int GetItem(int index, CBUSTraceItem& out) const override
    {
        if (index < 0 || index >= total_ || vanished.count(index)) return -1;
        out = Row(index, 0x100u + static_cast<uint32_t>(index), index % 9);
        return index;
    }
    // Only the presence of a key matters; GetItem and TextFile check count(), never the stored
    // bool.
    std::map<int, bool> vanished;

private:
    // Mutable because GetCount is const in the interface but must let one more row arrive on each
    // call.
    mutable int count_;
    int total_;
};

// The expected text or CSV file for rows from..to-1: the header first, then each row built with
// GrowingSource's arguments, leaving out the indices in `skip`. With from == to it is the header
// alone, which is what a recording writes before any row arrives.
std::string TextFile(int from, int to, bool csv, const std::map<int, bool>& skip = {})
{
    std::string s;
    // The header goes in before any row, so TextFile(0, 0, ...) is exactly the file a recording
    // holds right after it starts.
    csv ? AppendCsvHeader(s) : AppendTextHeader(s);
    for (int i = from; i < to; ++i) {
        if (skip.count(i)) continue;
        const CBUSTraceItem row = Row(i, 0x100u + static_cast<uint32_t>(i), i % 9);
        csv ? AppendCsvRow(s, row) : AppendTextRow(s, row);
    }
    return s;
}

// Arms COutFile's injected write failure (after `bytes` bytes, with errno `err`) for one scope.
// The destructor disarms it with (-1, 0), so a failing assertion that leaves the scope early does
// not leave later saves on a full disk.
struct InjectedFailure {
    InjectedFailure(int64_t bytes, int err) { COutFile::InjectWriteFailure(bytes, err); }
    ~InjectedFailure() { COutFile::InjectWriteFailure(-1, 0); }
};

}  // namespace

TEST(FullSave, TextReadsTheCountOnceCsvAndWorkbookFollowTheGrowingList)
{
    TempDir dir;
    {
        GrowingSource src(5, 12);
        // Text reads the count once: GetCount gives 5 and the file holds rows 0..4, even though
        // the list would have grown to 12.
        EXPECT_EQ(SaveTraceFile(src, {dir.File("t.txt"), Format::Text}), "");
        EXPECT_EQ(ReadAll(dir.File("t.txt")), TextFile(0, 5, false));
    }
    {
        GrowingSource src(5, 12);
        // CSV keeps asking for the count as it writes, so the list grows to its full 12 rows and
        // every one of them is written.
        EXPECT_EQ(SaveTraceFile(src, {dir.File("t.csv"), Format::Csv}), "");
        EXPECT_EQ(ReadAll(dir.File("t.csv")), TextFile(0, 12, true));
    }
    {
        GrowingSource src(5, 12);
        EXPECT_EQ(SaveTraceFile(src, {dir.File("t.xlsx"), Format::Workbook}), "");
        // ReadBook renders a workbook as text: a line "S\tSheet1" for the sheet, then kBookHeader,
        // then one BookLine per row.
        std::string expected = std::string("S\tSheet1\n") + kBookHeader;
        for (int i = 0; i < 12; ++i) expected += BookLine(Row(i, 0x100u + static_cast<uint32_t>(i), i % 9));
        EXPECT_EQ(ReadBook(dir.File("t.xlsx")), expected);
    }
    // Only the three targets remain afterwards, so none of the saves left a temporary or other
    // file behind in the folder.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"t.csv", "t.txt", "t.xlsx"}));
}

TEST(FullSave, AVanishedRowIsSkippedAndLeavesItsWorkbookRowEmpty)
{
    TempDir dir;
    GrowingSource src(4, 4);
    src.vanished[1] = true;
    // Row 1 fails to read, so the text file simply goes from row 0 to row 2. TextFile is given the
    // same `vanished` map, so it skips row 1 too.
    EXPECT_EQ(SaveTraceFile(src, {dir.File("v.txt"), Format::Text}), "");
    EXPECT_EQ(ReadAll(dir.File("v.txt")), TextFile(0, 4, false, src.vanished));
    EXPECT_EQ(SaveTraceFile(src, {dir.File("v.xlsx"), Format::Workbook}), "");
    // In the workbook the unreadable row still takes its place, as an "R" line with no cells, so
    // rows 2 and 3 stay at their own positions.
    EXPECT_EQ(ReadBook(dir.File("v.xlsx")), std::string("S\tSheet1\n") + kBookHeader + BookLine(Row(0, 0x100, 0)) +
                                                "R\n" + BookLine(Row(2, 0x102, 2)) + BookLine(Row(3, 0x103, 3)));
}

TEST(FullSave, FailuresLeaveTheTargetAsItWas)
{
    TempDir dir;
    GrowingSource src(100, 100);
    // A missing folder.
    EXPECT_EQ(SaveTraceFile(src, {dir.File("no/such.csv"), Format::Csv}), text::kCannotCreateFile);

    // A write that fails part-way: the old file stays, no temporary is left.
    const std::string target = dir.File("keep.csv");
    {
        // The old contents are written in their own block, so the ofstream is closed and flushed
        // before the save replaces the file.
        std::ofstream(target) << "old";
    }
    // Each format fails 1000 bytes into its write. The target still reads "old", and the folder
    // holds only keep.csv, so the save wrote beside the target and removed its partial temporary.
    // The injection ends with each pass.
    for (Format f : {Format::Text, Format::Csv, Format::Workbook}) {
        SCOPED_TRACE(ExtensionOf(f));
        // The error text is compared exactly, with the code the save puts into its message.
        InjectedFailure fail(1000, ENOSPC);
        EXPECT_EQ(SaveTraceFile(src, {target, f}), "文件操作失败的原因是:13");
        EXPECT_EQ(ReadAll(target), "old");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"keep.csv"});
    }
    // A target that did not exist is not left behind empty.
    InjectedFailure fail(10, EIO);
    // The target did not exist before: after a failure 10 bytes in, no new.txt appears, empty or
    // partial.
    EXPECT_EQ(SaveTraceFile(src, {dir.File("new.txt"), Format::Text}), "文件操作失败的原因是:10");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"keep.csv"});
}

// CFullSave runs each save on its own thread and reports through two callbacks: one for a message,
// one for the end. The message callback runs off the test thread, so it takes `lock`.
TEST(FullSave, TheThreadClearsItsMarkAndReportsOnce)
{
    TempDir dir;
    GrowingSource src(3, 3);
    std::mutex lock;
    std::vector<std::string> messages;
    std::atomic<int> ended{0};
    CFullSave save(src, [&](const std::string& m) {
        std::lock_guard<std::mutex> g(lock);
        messages.push_back(m);
    }, [&] { ++ended; });
    // WaitFor(1000) is repeated until it reports the end. The second Start follows only after the
    // first save has ended and is then reused.
    ASSERT_TRUE(save.Start({dir.File("a.txt"), Format::Text}));
    while (!save.WaitFor(1000)) {}
    ASSERT_TRUE(save.Start({dir.File("missing/a.txt"), Format::Text}));
    while (!save.WaitFor(1000)) {}
    save.Join();
    // Each of the two runs signals its end once; only the save into a missing folder sends a
    // message.
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(messages, std::vector<std::string>{text::kCannotCreateFile});
    EXPECT_EQ(ReadAll(dir.File("a.txt")), TextFile(0, 3, false));
    // Once the hook forces the thread start to fail, Start returns false and nothing is left
    // running, so the window can tell the user at once.
    save.FailNextStartForTesting();
    EXPECT_FALSE(save.Start({dir.File("b.txt"), Format::Text}));
    EXPECT_FALSE(save.IsRunning());
}

// ---- Queue ------------------------------------------------------------------------

TEST(MsgQueue, EverySlotIsUsedAndAFullQueueRefuses)
{
    // The queue has no slots until InitQueue. With capacity 3 it takes exactly three rows, so
    // every slot holds a row, and the fourth is refused.
    CMsgQueue q;
    CBUSTraceItem out;
    EXPECT_FALSE(q.PushMsg(Row(0, 0, 0)));  // no slots before InitQueue
    q.InitQueue(3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.PushMsg(Row(i, 0, 0)));
    EXPECT_TRUE(q.IsFull());
    EXPECT_FALSE(q.PushMsg(Row(3, 0, 0)));
    // One pop frees a slot for row 4. The rows come out first in, first out, across the
    // wrap-around: 1, 2, 4.
    ASSERT_TRUE(q.PopMsg(out));
    EXPECT_EQ(out.Index, "0");
    EXPECT_TRUE(q.PushMsg(Row(4, 0, 0)));
    for (const char* want : {"1", "2", "4"}) {
        ASSERT_TRUE(q.PopMsg(out));
        EXPECT_EQ(out.Index, want);
    }
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.PopMsg(out));
    // ResetQueue takes the slots away again, so a push afterwards is refused as before InitQueue.
    q.ResetQueue();
    EXPECT_FALSE(q.PushMsg(Row(5, 0, 0)));
}

// Each producer tags its rows with its number in Msg.ID and its own sequence in Index. The
// consumer checks that each producer's rows arrive in order and that none are lost or repeated.
TEST(MsgQueue, ThreeProducersAndOneConsumerLoseAndRepeatNothing)
{
    CMsgQueue q;
    // 64 slots for 150000 rows keeps the queue full most of the time, so pushes are often refused
    // and retried by yielding.
    q.InitQueue(64);
    constexpr int kPerProducer = 50000;
    std::atomic<int> producing{3};
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                CBUSTraceItem row = Row(i, static_cast<uint32_t>(p), 0);
                while (!q.PushMsg(row)) std::this_thread::yield();
            }
            // The count drops only after a producer's last push has succeeded. So once it reads 0
            // and the queue is empty, every row has been popped.
            --producing;
        });
    }
    int next[3] = {0, 0, 0};
    bool inOrder = true;
    std::vector<CBUSTraceItem> batch;
    // PopBatch moves up to 16 rows into `batch` and returns how many it moved. It may return 0
    // while producers are still working, and the loop then polls again.
    while (producing.load() > 0 || !q.IsEmpty()) {
        const std::size_t n = q.PopBatch(batch, 16);
        for (std::size_t i = 0; i < n; ++i) {
            const int p = static_cast<int>(batch[i].Msg.ID);
            // Kept as one flag rather than an EXPECT per row, so a broken queue reports one
            // failure instead of thousands.
            inOrder = inOrder && batch[i].Index == std::to_string(next[p]);
            ++next[p];
        }
    }
    // All threads are joined before the checks, so the counts in `next` are final when they are
    // compared.
    for (auto& t : producers) t.join();
    EXPECT_TRUE(inOrder);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(next[p], kPerProducer);
}

// ---- Real-time save -------------------------------------------------------------------

namespace {

// Collects what a save reports. Both callbacks run on the save thread, so messages are appended
// under `lock` and the end count is atomic.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> messages;
    std::atomic<int> ended{0};
    std::function<void(const std::string&)> Message()
    {
        return [this](const std::string& m) {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(m);
        };
    }
    std::function<void()> Ended()
    {
        return [this] { ++ended; };
    }
};

// A clock that moves only when the test says so.
struct ManualClock {
    // Atomic because the save thread reads the time while the test moves it forward.
    std::atomic<int64_t> ms{0};
    std::function<CRealTimeSaver::Clock::time_point()> Fn()
    {
        // Each call gives the clock's epoch plus the current `ms`, so time passes for the saver
        // only when the test adds to `ms`.
        return [this] { return CRealTimeSaver::Clock::time_point(std::chrono::milliseconds(ms.load())); };
    }
};

// Waits in one-second steps until the saver reports its end, then joins its thread. A saver can
// then be started again or destroyed.
void WaitEnded(CRealTimeSaver& saver)
{
    while (!saver.WaitFor(1000)) {}
    saver.Join();
}

// Waits until `pred` holds (the save thread works on its own).
template <class Pred>
bool Eventually(Pred pred)
{
    // Polls every 5 ms, 12000 times, so it gives up after 60 seconds. The last check after the
    // loop catches a condition that became true during the final sleep.
    for (int i = 0; i < 12000; ++i) {  // a minute, reached only when it never comes
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace

TEST(RealTimeSave, DefaultLimitsAreTheProgramsOwn)
{
    // A default-constructed RealTimeLimits holds the values the program itself records with; the
    // tests below override single fields of it.
    const RealTimeLimits limits;
    EXPECT_EQ(limits.queueCapacity, 10000u);
    EXPECT_EQ(limits.maxTextRows, 1000000u);
    EXPECT_EQ(limits.rowsPerSheet, 65535u);
    EXPECT_EQ(limits.checkpointInterval, std::chrono::milliseconds(2000));
}

TEST(RealTimeSave, TextHasItsHeaderAtOnceAndRowsAtEachCheckpoint)
{
    TempDir dir;
    const std::string path = dir.File("rt.txt");
    Recorder rec;
    ManualClock clock;
    CRealTimeSaver saver(rec.Message(), rec.Ended());
    saver.SetClockForTesting(clock.Fn());
    ASSERT_EQ(saver.Start({path, Format::Text}), CRealTimeSaver::StartResult::Started);
    // The header reaches the file right after the start, with no checkpoint needed.
    EXPECT_TRUE(Eventually([&] { return ReadAll(path) == TextFile(0, 0, false); }));
    // While a recording is active a second Start is refused with Busy; nothing is opened for
    // other.txt.
    EXPECT_EQ(saver.Start({dir.File("other.txt"), Format::Text}), CRealTimeSaver::StartResult::Busy);

    for (int i = 0; i < 3; ++i) saver.Queue(Row(i, 0x100u + static_cast<uint32_t>(i), i % 9));
    // RowsWritten counts rows the save thread has taken in. The file still shows only the header:
    // rows reach the disk only at a checkpoint.
    EXPECT_TRUE(Eventually([&] { return saver.RowsWritten() == 3; }));
    EXPECT_EQ(ReadAll(path), TextFile(0, 0, false));  // not before the checkpoint
    // Moving the clock by the 2000 ms interval and waking the thread makes a checkpoint due, which
    // puts rows 0..2 into the file.
    clock.ms += 2000;
    saver.WakeForTesting();
    EXPECT_TRUE(Eventually([&] { return ReadAll(path) == TextFile(0, 3, false); }));

    // Rows queued before the stop are all written.
    for (int i = 3; i < 9; ++i) saver.Queue(Row(i, 0x100u + static_cast<uint32_t>(i), i % 9));
    saver.Stop();
    // Rows queued after Stop are refused, so row 99 is neither written nor part of the nine rows.
    saver.Queue(Row(99, 0, 0));  // after the stop: not queued
    WaitEnded(saver);
    // If the count is short, the message shows how many rows the queue refused, which separates a
    // drop from a lost row.
    EXPECT_EQ(saver.RowsWritten(), 9u) << "dropped " << saver.RowsDropped();
    EXPECT_EQ(ReadAll(path), TextFile(0, 9, false));
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(rec.ended.load(), 1);
    EXPECT_FALSE(saver.IsActive());
    // The next recording may start once the last one has ended.
    ASSERT_EQ(saver.Start({path, Format::Csv}), CRealTimeSaver::StartResult::Started);
    saver.Stop();
    WaitEnded(saver);
    EXPECT_EQ(ReadAll(path), TextFile(0, 0, true));
}

TEST(RealTimeSave, TextAndCsvEndByThemselvesAtTheRowLimit)
{
    TempDir dir;
    Recorder rec;
    RealTimeLimits limits;
    // A limit of 5 rows lets the row-limit path be reached with 8 queued rows.
    limits.maxTextRows = 5;
    CRealTimeSaver saver(rec.Message(), rec.Ended(), limits);
    ASSERT_EQ(saver.Start({dir.File("lim.csv"), Format::Csv}), CRealTimeSaver::StartResult::Started);
    for (int i = 0; i < 8; ++i) saver.Queue(Row(i, 0x100u + static_cast<uint32_t>(i), i % 9));
    // WaitEnded returns without a Stop: the recording ended by itself once it reached 5 rows, and
    // the file holds rows 0..4 with no message.
    WaitEnded(saver);
    EXPECT_EQ(ReadAll(dir.File("lim.csv")), TextFile(0, 5, true));
    EXPECT_TRUE(rec.messages.empty());
}

TEST(RealTimeSave, WorkbookStartsAWorksheetWithItsHeaderEveryRowsPerSheet)
{
    TempDir dir;
    const std::string path = dir.File("rt.xlsx");
    Recorder rec;
    ManualClock clock;
    RealTimeLimits limits;
    // Three rows per sheet, so seven rows fill Sheet1 with rows 0..2 and Sheet2 with rows 3..5,
    // and put row 6 on Sheet3. Each sheet starts with its own header.
    limits.rowsPerSheet = 3;
    CRealTimeSaver saver(rec.Message(), rec.Ended(), limits);
    saver.SetClockForTesting(clock.Fn());
    ASSERT_EQ(saver.Start({path, Format::Workbook}), CRealTimeSaver::StartResult::Started);
    const std::string header = std::string("S\tSheet1\n") + kBookHeader;
    // A workbook shows its first sheet and header right after the start, as text does.
    EXPECT_TRUE(Eventually([&] { return Exists(path) && ReadBook(path) == header; }));

    std::string expected = header;
    for (int i = 0; i < 7; ++i) {
        const CBUSTraceItem row = Row(i, 0x100u + static_cast<uint32_t>(i), i % 9);
        saver.Queue(row);
        // For i = 3 this gives "Sheet2" (3/3 + 1) and for i = 6 "Sheet3", each followed by the
        // header.
        if (i % 3 == 0 && i > 0) expected += "S\tSheet" + std::to_string(i / 3 + 1) + "\n" + kBookHeader;
        expected += BookLine(row);
    }
    EXPECT_TRUE(Eventually([&] { return saver.RowsWritten() == 7; }));
    clock.ms += 2000;
    saver.WakeForTesting();
    // Before the clock moves, the rows have been taken in but not written out; the checkpoint
    // writes all three sheets.
    EXPECT_TRUE(Eventually([&] { return ReadBook(path) == expected; })) << ReadBook(path);
    saver.Stop();
    WaitEnded(saver);
    EXPECT_EQ(ReadBook(path), expected);
}

// With the default 65535 rows per sheet, rows 0..65534 fill Sheet1 below its header. Rows 65535
// and 65536 go to rows 2 and 3 of Sheet2.
TEST(RealTimeSave, TheRow65536GoesToRow2OfTheNextWorksheet)
{
    TempDir dir;
    const std::string path = dir.File("big.xlsx");
    Recorder rec;
    CRealTimeSaver saver(rec.Message(), rec.Ended());
    ASSERT_EQ(saver.Start({path, Format::Workbook}), CRealTimeSaver::StartResult::Started);
    for (int i = 0; i < 65537; ++i) {
        const CBUSTraceItem row = Row(i, static_cast<uint32_t>(i), 8);
        while (saver.RowsWritten() + 9000 < static_cast<uint64_t>(i)) std::this_thread::yield();
        saver.Queue(row);
    }
    saver.Stop();
    WaitEnded(saver);
    ASSERT_EQ(saver.RowsDropped(), 0u);
    // ReadBook with `true` also gives each sheet's "N" line with its row count, and marks the
    // final row by changing its first character to "L".
    const std::string book = ReadBook(path, true);
    // Sheet1 counts 65536 rows: its header plus 65535 trace rows.
    EXPECT_NE(book.find("N\tSheet1\t65536\n"), std::string::npos) << book;
    // Sheet2 counts 3 rows: its header and two trace rows. Row 65536 is the last row of the whole
    // recording.
    EXPECT_NE(book.find("N\tSheet2\t3\n" + BookLine(Row(65536, 65536, 8)).replace(0, 1, "L")), std::string::npos)
        << book;
    EXPECT_EQ(book.find("BAD"), std::string::npos);
}

TEST(RealTimeSave, StartAndWriteFailuresAreReportedAndEndTheRecording)
{
    TempDir dir;
    Recorder rec;
    ManualClock clock;
    CRealTimeSaver saver(rec.Message(), rec.Ended());
    saver.SetClockForTesting(clock.Fn());
    for (Format f : {Format::Text, Format::Workbook}) {
        // Start reports Started even into a missing folder: the failure to create the file is
        // found on the save thread, which reports it and ends the recording.
        ASSERT_EQ(saver.Start({dir.File(std::string("no/such.") + ExtensionOf(f)), f}),
                  CRealTimeSaver::StartResult::Started);
        WaitEnded(saver);
        EXPECT_FALSE(saver.IsActive());
    }
    {
        // The workbook's first checkpoint fails: the start ends like a failed create.
        InjectedFailure fail(0, ENOSPC);
        ASSERT_EQ(saver.Start({dir.File("first.xlsx"), Format::Workbook}), CRealTimeSaver::StartResult::Started);
        WaitEnded(saver);
    }
    EXPECT_EQ(rec.messages, (std::vector<std::string>{text::kCannotCreateFile, text::kCannotCreateFile,
                                                      text::kCannotCreateFile}));
    rec.messages.clear();

    const std::string path = dir.File("fail.csv");
    ASSERT_EQ(saver.Start({path, Format::Csv}), CRealTimeSaver::StartResult::Started);
    EXPECT_TRUE(Eventually([&] { return ReadAll(path) == TextFile(0, 0, true); }));
    // One row is taken in after the header has reached the file, so the next checkpoint has
    // something to write when the failure is armed.
    saver.Queue(Row(0, 0x100, 0));
    EXPECT_TRUE(Eventually([&] { return saver.RowsWritten() == 1; }));
    {
        // The CSV checkpoint fails 5 bytes in, and the recording ends by itself without a Stop.
        InjectedFailure fail(5, ENOSPC);
        clock.ms += 2000;
        saver.WakeForTesting();
        EXPECT_TRUE(Eventually([&] { return !saver.IsRunning(); }));
    }
    WaitEnded(saver);
    // The write failure is reported once, with the error text, and is the only message of this
    // recording.
    EXPECT_EQ(rec.messages, std::vector<std::string>{"文件操作失败的原因是:13"});

    saver.FailNextStartForTesting();
    // A failed thread start is returned to the caller at once. The saver is then neither active
    // nor running, so a later Start is not refused as Busy.
    EXPECT_EQ(saver.Start({path, Format::Csv}), CRealTimeSaver::StartResult::ThreadFailed);
    EXPECT_FALSE(saver.IsActive());
    EXPECT_FALSE(saver.IsRunning());
}

TEST(RealTimeSave, RowsRefusedByAFullQueueAreCountedAndReportedOnce)
{
    TempDir dir;
    Recorder rec;
    RealTimeLimits limits;
    // Four slots cannot keep up with 200000 rows queued in a tight loop, so rows are refused.
    limits.queueCapacity = 4;
    CRealTimeSaver saver(rec.Message(), rec.Ended(), limits);
    ASSERT_EQ(saver.Start({dir.File("drop.txt"), Format::Text}), CRealTimeSaver::StartResult::Started);
    constexpr int kRows = 200000;
    for (int i = 0; i < kRows; ++i) saver.Queue(Row(i, 0, 0));
    saver.Stop();
    WaitEnded(saver);
    // Every row is either written or counted as dropped, with none counted twice or lost.
    EXPECT_EQ(saver.RowsWritten() + saver.RowsDropped(), static_cast<uint64_t>(kRows));
    ASSERT_GT(saver.RowsDropped(), 0u);
    char expected[128];
    // The drops are reported in one message at the end, holding the total count, rather than once
    // per refused row.
    std::snprintf(expected, sizeof expected, text::kRowsDropped,
                  static_cast<unsigned long long>(saver.RowsDropped()));
    EXPECT_EQ(rec.messages, std::vector<std::string>{expected});
}

TEST(RealTimeSave, AFailedCheckpointLeavesTheFileOfTheLastOne)
{
    // A workbook is the last checkpoint; a text or CSV file ends in a whole line.
    struct Case {
        Format format;
        ScriptedDisk::Fail fail;
        int err;       // injected
        int reported;  // in the message
        // For a text or CSV case, -1 puts the failure just past the first line of the failing
        // checkpoint, so exactly one whole line reaches the file.
        int64_t at;    // bytes of the checkpoint written before the failure (-1: one whole line)
    };
    const Case cases[] = {
        {Format::Text, ScriptedDisk::Fail::Write, ENOSPC, ENOSPC, 0},
        {Format::Text, ScriptedDisk::Fail::Write, ENOSPC, ENOSPC, 1},
        {Format::Text, ScriptedDisk::Fail::Write, EIO, EIO, 4000},
        {Format::Text, ScriptedDisk::Fail::Write, ENOSPC, ENOSPC, -1},  // right after the first line
        {Format::Csv, ScriptedDisk::Fail::ShortWrite, 0, ENOSPC, 150},
        {Format::Csv, ScriptedDisk::Fail::Sync, EIO, EIO, 0},
        {Format::Workbook, ScriptedDisk::Fail::Write, ENOSPC, ENOSPC, 1},
        {Format::Workbook, ScriptedDisk::Fail::Write, EIO, EIO, 1000},
        {Format::Workbook, ScriptedDisk::Fail::ShortWrite, 0, ENOSPC, 3000},
        {Format::Workbook, ScriptedDisk::Fail::Reserve, ENOSPC, ENOSPC, 0},
        {Format::Workbook, ScriptedDisk::Fail::Sync, EIO, EIO, 0},
    };
    // The first checkpoint holds 60 rows and must be what survives.
    constexpr uint32_t kKept = 60;    // rows of the last good checkpoint
    // The next 200 rows go to the checkpoint that fails.
    constexpr uint32_t kLost = 200;   // rows of the failing one
    TempDir dir;
    ScriptedDisk disk;
    std::vector<std::string> books;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ExtensionOf(c.format) << " failure " << static_cast<int>(c.fail)
                                        << " errno " << c.err << " at byte " << c.at);
        // Each case writes its own file, named by how many workbooks have been collected so far.
        const std::string path = dir.File("rt" + std::to_string(books.size()) + "." + ExtensionOf(c.format));
        Recorder rec;
        ManualClock clock;
        CRealTimeSaver saver(rec.Message(), rec.Ended());
        saver.SetClockForTesting(clock.Fn());
        ASSERT_EQ(saver.Start({path, c.format}), CRealTimeSaver::StartResult::Started);
        for (uint32_t i = 0; i < kKept; ++i) saver.Queue(NoisyRow(i));
        // The clock is moved only after all 60 rows have been taken in, so they all go into the
        // first checkpoint.
        ASSERT_TRUE(WaitUntil([&] { return saver.RowsWritten() == kKept; }));
        clock.ms += 2000;
        saver.WakeForTesting();
        // The header and the rows are on disk; nothing else is written now.
        ASSERT_TRUE(WaitUntil([&] { return saver.RowsCheckpointed() == kKept; }));
        // A snapshot of the file after the good checkpoint, used as the baseline for what a
        // failure may leave.
        const std::string lastGood = ReadAll(path);

        for (uint32_t i = kKept; i < kKept + kLost; ++i) saver.Queue(NoisyRow(i));
        ASSERT_TRUE(WaitUntil([&] { return saver.RowsWritten() == kKept + kLost; }));
        // The text or CSV bytes the failing checkpoint tries to append. They are used to work out
        // which whole lines may reach the file before the failure.
        std::string lines;  // of the failing checkpoint, for text and CSV
        for (uint32_t i = kKept; i < kKept + kLost; ++i) {
            if (c.format == Format::Text) AppendTextRow(lines, NoisyRow(i));
            if (c.format == Format::Csv) AppendCsvRow(lines, NoisyRow(i));
        }
        // With -1 the offset is the first newline's position plus one, so the failure falls right
        // after line one.
        const int64_t at = c.at >= 0 ? c.at : static_cast<int64_t>(lines.find('\n') + 1);
        // The disk fails at the chosen offset of the checkpoint's write, in the chosen way.
        disk.Arm(c.fail, c.err, at);
        clock.ms += 2000;
        saver.WakeForTesting();
        ASSERT_TRUE(WaitUntil([&] { return !saver.IsRunning(); }));
        WaitEnded(saver);
        EXPECT_TRUE(disk.Fired());
        // Disarmed before the checks, so the next case's first checkpoint succeeds.
        disk.Arm(ScriptedDisk::Fail::None, 0);

        // One message with the code the save is expected to report. A short write injects no errno
        // of its own and is reported as ENOSPC.
        EXPECT_EQ(rec.messages, std::vector<std::string>{FileErrorMessage(c.reported)});
        EXPECT_EQ(saver.RowsCheckpointed(), kKept);
        if (c.format == Format::Workbook) {
            // A workbook is rewritten whole at each checkpoint, so after a failure its bytes equal
            // the last good checkpoint.
            EXPECT_TRUE(ReadAll(path) == lastGood) << "the file is not the last checkpoint";
            books.push_back(path);
        } else {
            // The last checkpoint, then the whole lines of the failed write
            // that reached the file.
            if (c.fail != ScriptedDisk::Fail::Sync) {
                // The last newline within the first `at` bytes ends the last whole line that
                // reached the disk. For `at` = 150 only lines ending before byte 150 stay. For
                // `at` = 0, or when no newline falls in range, nothing is kept.
                const std::size_t end = at > 0 ? lines.rfind('\n', static_cast<std::size_t>(at - 1)) : std::string::npos;
                // A failed sync comes after the write succeeded, so in that case all 200 lines
                // stay in the expected contents.
                lines.erase(end == std::string::npos ? 0 : end + 1);
            }
            EXPECT_TRUE(ReadAll(path) == lastGood + lines) << "not the last checkpoint and the whole lines after it";
        }
    }
    // Every workbook, whatever its failure, must read back as the header and the 60 kept rows.
    std::string expected = std::string("S\tSheet1\n") + kBookHeader;
    for (uint32_t i = 0; i < kKept; ++i) expected += BookLine(NoisyRow(i));
    // ReadBooks reads all collected workbooks in one call and returns their renderings in the same
    // order.
    const std::vector<std::string> read = ReadBooks(books);
    for (std::size_t i = 0; i < books.size(); ++i) EXPECT_EQ(read[i], expected) << books[i];
}

TEST(RealTimeSave, ARecordingWhoseFileLosesItsLastNameEndsWithTheFailure)
{
    // The folder or the file deleted while recording: what is written after
    // that is lost with the descriptor, so the recording ends with the
    // failure at its next checkpoint, or at its end. A file renamed, or its
    // folder, is still the recording's file: it goes on there.
    enum class Change {
        FolderDeleted,           // then a checkpoint is due: the recording ends by itself
        FileDeletedBeforeStop,   // after the last checkpoint, rows still to come
        FolderDeletedBeforeStop, // after the last checkpoint, no row since
        FolderRenamed,
    };
    struct Case {
        Format format;
        Change change;
    };
    const Case cases[] = {
        {Format::Text, Change::FolderDeleted},
        {Format::Csv, Change::FolderDeleted},
        {Format::Workbook, Change::FolderDeleted},
        {Format::Text, Change::FileDeletedBeforeStop},
        {Format::Csv, Change::FolderDeletedBeforeStop},
        {Format::Workbook, Change::FileDeletedBeforeStop},
        {Format::Workbook, Change::FolderDeletedBeforeStop},
        {Format::Text, Change::FolderRenamed},
        {Format::Workbook, Change::FolderRenamed},
    };
    constexpr int kKept = 20;  // rows of the last checkpoint
    constexpr int kMore = 30;  // rows after it
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ExtensionOf(c.format) << " change " << static_cast<int>(c.change));
        const std::string folder = dir.File("rec" + std::to_string(n++));
        // Each case records into its own new folder, so removing or renaming it touches only that
        // case's file.
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        const std::string path = folder + "/rt." + ExtensionOf(c.format);
        Recorder rec;
        ManualClock clock;
        CRealTimeSaver saver(rec.Message(), rec.Ended());
        saver.SetClockForTesting(clock.Fn());
        ASSERT_EQ(saver.Start({path, c.format}), CRealTimeSaver::StartResult::Started);
        for (int i = 0; i < kKept; ++i) saver.Queue(Row(i, 0x100u + static_cast<uint32_t>(i), i % 9));
        ASSERT_TRUE(WaitUntil([&] { return saver.RowsWritten() == kKept; }));
        clock.ms += 2000;
        saver.WakeForTesting();
        ASSERT_TRUE(WaitUntil([&] { return saver.RowsCheckpointed() == kKept; }));

        const std::string moved = folder + "-moved";
        switch (c.change) {
        case Change::FolderDeleted:
        // remove_all takes the folder and the recording's file with it. The open file lives on
        // through its descriptor but no longer has a name.
        case Change::FolderDeletedBeforeStop: std::filesystem::remove_all(folder); break;
        case Change::FileDeletedBeforeStop: ASSERT_EQ(::unlink(path.c_str()), 0); break;
        case Change::FolderRenamed: ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0); break;
        }
        // For FolderDeletedBeforeStop no row follows the removal, so the only write left is the
        // recording's end.
        const int total = c.change == Change::FolderDeletedBeforeStop ? kKept : kKept + kMore;
        for (int i = kKept; i < total; ++i) saver.Queue(Row(i, 0x100u + static_cast<uint32_t>(i), i % 9));
        // Only these two cases need a checkpoint after the change: FolderDeleted must end by
        // itself, and FolderRenamed must keep writing under the new name.
        if (c.change == Change::FolderDeleted || c.change == Change::FolderRenamed) {
            ASSERT_TRUE(WaitUntil([&] { return saver.RowsWritten() == static_cast<uint64_t>(total); }));
            clock.ms += 2000;
            saver.WakeForTesting();
        }
        if (c.change == Change::FolderDeleted) {
            EXPECT_TRUE(WaitUntil([&] { return !saver.IsRunning(); })) << "the recording goes on into no file";
        }
        if (c.change == Change::FolderRenamed) {
            // After a rename the checkpoint succeeds: all 50 rows are counted as checkpointed.
            EXPECT_TRUE(WaitUntil([&] { return saver.RowsCheckpointed() == static_cast<uint64_t>(total); }));
        }
        // Stop is safe to call even for a recording that has already ended itself, and WaitEnded
        // then returns at once.
        saver.Stop();
        WaitEnded(saver);
        EXPECT_FALSE(saver.IsActive());
        // Each recording ends once, whichever way the file was changed.
        EXPECT_EQ(rec.ended.load(), 1);

        if (c.change == Change::FolderRenamed) {
            // A rename keeps the recording's file. No failure is reported, and the moved folder
            // holds the header and all 50 rows.
            EXPECT_TRUE(rec.messages.empty()) << rec.messages.front();
            EXPECT_EQ(saver.RowsCheckpointed(), static_cast<uint64_t>(total));
            const std::string file = moved + "/rt." + ExtensionOf(c.format);
            if (c.format == Format::Workbook) {
                std::string expected = std::string("S\tSheet1\n") + kBookHeader;
                for (int i = 0; i < total; ++i) expected += BookLine(Row(i, 0x100u + static_cast<uint32_t>(i), i % 9));
                EXPECT_EQ(ReadBook(file), expected);
            } else {
                EXPECT_TRUE(ReadAll(file) == TextFile(0, total, c.format == Format::Csv));
            }
        } else {
            // A deleted name is reported as ENOENT. Only the 20 rows of the checkpoint before the
            // change count as checkpointed, and nothing is recreated at the old path.
            EXPECT_EQ(rec.messages, std::vector<std::string>{FileErrorMessage(ENOENT)});
            EXPECT_EQ(saver.RowsCheckpointed(), static_cast<uint64_t>(kKept));
            EXPECT_FALSE(Exists(path));
        }
    }
}

TEST(RealTimeSave, AStalledDiskAtTheStartDropsNoRow)
{
    // While the first checkpoint (the header) waits for the disk, the save
    // thread goes on taking rows: a queue of 100 never refuses one.
    constexpr uint32_t kQueue = 100;
    constexpr uint32_t kRows = 1000;
    TempDir dir;
    for (Format format : {Format::Csv, Format::Workbook}) {
        SCOPED_TRACE(ExtensionOf(format));
        const std::string path = dir.File(std::string("stalled.") + ExtensionOf(format));
        ScriptedDisk disk;
        // The scripted disk holds back the saver's disk operations until Release; WaitHeld below
        // confirms the save thread is waiting on the disk.
        disk.Hold();
        Recorder rec;
        RealTimeLimits limits;
        limits.queueCapacity = kQueue;
        CRealTimeSaver saver(rec.Message(), rec.Ended(), limits);
        ASSERT_EQ(saver.Start({path, format}), CRealTimeSaver::StartResult::Started);
        ASSERT_TRUE(disk.WaitHeld());
        bool taken = true;
        for (uint32_t i = 0; i < kRows && taken; ++i) {
            // Before row i is queued, fewer than 100 rows may be outstanding, so a 100-slot queue
            // is never full. If the save thread stops taking rows, the wait times out and the loop
            // ends.
            taken = WaitUntil([&] { return saver.RowsWritten() + kQueue > i; });
            saver.Queue(NoisyRow(i));
        }
        EXPECT_TRUE(taken) << "the save thread took no rows while the disk was held";
        EXPECT_EQ(saver.RowsDropped(), 0u);
        // The disk is released before Stop, so the held header and every row after it can be
        // written.
        disk.Release();
        saver.Stop();
        WaitEnded(saver);
        EXPECT_TRUE(rec.messages.empty());
        EXPECT_EQ(saver.RowsWritten(), kRows);
        if (format == Format::Workbook) {
            const std::string book = ReadBook(path, true);
            // Sheet1 counts 1001 rows, its header plus 1000 trace rows, and ends with the last
            // queued row.
            EXPECT_NE(book.find("N\tSheet1\t" + std::to_string(kRows + 1) + "\n" +
                                BookLine(NoisyRow(kRows - 1)).replace(0, 1, "L")),
                      std::string::npos)
                << book;
        } else {
            std::string lines;
            AppendCsvHeader(lines);
            for (uint32_t i = 0; i < kRows; ++i) AppendCsvRow(lines, NoisyRow(i));
            // Compared with EXPECT_TRUE rather than EXPECT_EQ so a mismatch does not print two
            // large files.
            EXPECT_TRUE(ReadAll(path) == lines) << "not the header and every row";
        }
    }
}

TEST(TargetClaim, ATargetBeingWrittenCannotBeClaimedBySecondSave)
{
    TempDir dir;
    const std::string path = dir.File("same.csv");
    Recorder rec;
    CRealTimeSaver saver(rec.Message(), rec.Ended());
    ASSERT_EQ(saver.Start({path, Format::Csv}), CRealTimeSaver::StartResult::Started);
    // The header has reached the file, so the recording holds its claim on the path from here.
    EXPECT_TRUE(Eventually([&] { return ReadAll(path) == TextFile(0, 0, true); }));

    GrowingSource src(2, 2);
    // A full save into the claimed path is refused as if the file could not be created.
    EXPECT_EQ(SaveTraceFile(src, {path, Format::Csv}), text::kCannotCreateFile);
    // The claim covers the file, not the spelling of its path: "./same.csv" is refused as well, in
    // another format too.
    EXPECT_EQ(SaveTraceFile(src, {dir.File("./same.csv"), Format::Text}), text::kCannotCreateFile);
    Recorder rec2;
    CRealTimeSaver second(rec2.Message(), rec2.Ended());
    // A second recorder starts its thread, then fails to claim the path, reports the create
    // message and ends by itself.
    ASSERT_EQ(second.Start({path, Format::Csv}), CRealTimeSaver::StartResult::Started);
    WaitEnded(second);
    EXPECT_EQ(rec2.messages, std::vector<std::string>{text::kCannotCreateFile});

    // Another process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int err = 0;
        // The claim is checked from a forked process. Refusal with EAGAIN shows that another
        // process is kept out as well.
        auto claim = CTargetClaim::Acquire(path, false, &err);
        // _exit leaves the child without running the test framework's exit handlers; its exit
        // status carries the result.
        _exit(!claim && err == EAGAIN ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    saver.Stop();
    WaitEnded(saver);
    // The recording's header is all the file holds; none of the refused saves touched it.
    EXPECT_EQ(ReadAll(path), TextFile(0, 0, true));  // the refused saves changed nothing
    // Once the recording has ended its claim is gone, and a full save into the same path succeeds.
    EXPECT_EQ(SaveTraceFile(src, {path, Format::Csv}), "");
}

TEST(TargetClaim, ARecordingsNewFileGoesWithoutACheckpointOnlyWhileItsNameStillNamesIt)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        // Done to the folder and the file while the claim holds it.
        std::function<void(const std::string& folder, const std::string& path)> meanwhile;
        bool theirsStays;
    };
    const Case cases[] = {
        {"untouched", nullptr, false},
        {"deleted and made anew",
         [](const std::string&, const std::string& path) {
             fs::remove(path);
             std::ofstream(path) << "theirs";
         },
         true},
        {"replaced by a rename over it",
         [](const std::string& folder, const std::string& path) {
             std::ofstream(folder + "/edit.tmp") << "theirs";
             fs::rename(folder + "/edit.tmp", path);
         },
         true},
        {"its folder deleted and made anew",
         [](const std::string& folder, const std::string& path) {
             fs::remove_all(folder);
             fs::create_directory(folder);
             std::ofstream(path) << "theirs";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.File("rec");
        ASSERT_TRUE(fs::create_directory(folder));
        const std::string path = folder + "/new.csv";
        {
            int err = 0;
            // With `true` the claim creates the file itself, which the next assertion checks.
            auto claim = CTargetClaim::Acquire(path, true, &err);
            ASSERT_TRUE(claim) << err;
            ASSERT_TRUE(Exists(path));
            // The claim is dropped at the end of this block without Commit, as a recording does
            // when its header never reached the file.
            if (c.meanwhile) c.meanwhile(folder, path);
        }  // let go without a Commit, as by a recording whose header never reached the file
        // The file the claim made is removed only while its path still names it. A file someone
        // else put there, by recreating it, renaming over it or recreating its folder, is left
        // alone.
        if (c.theirsStays)
            EXPECT_EQ(ReadAll(path), "theirs");
        else
            EXPECT_FALSE(Exists(path));
    }
}

namespace {

// A list the save stops in: at row `stopAt` it tells the test through a pipe
// and waits there until it is killed.
class StoppingSource final : public ITraceSource {
public:
    // Used in a forked child. `tell` is the write end of a pipe that reports the save has reached
    // row `stopAt`.
    StoppingSource(int total, int stopAt, int tell) : total_(total), stopAt_(stopAt), tell_(tell) {}
    int GetCount() const override { return total_; }
    int GetItem(int index, CBUSTraceItem& out) const override
    {
        // Reached only from the save. One byte on the pipe says the save is at row stopAt. The
        // loop then waits in pause() until the test kills the process; the child exits with 2 if
        // the byte cannot be written.
        if (index == stopAt_) {
            if (write(tell_, "s", 1) != 1) _exit(2);
            for (;;) pause();
        }
        out = Row(index, 0x100u + static_cast<uint32_t>(index), index % 9);
        return index;
    }

private:
    int total_;
    int stopAt_;
    int tell_;
};

// Leaves out dot-names, where a killed save's temporary may remain, so only the names a user sees
// are compared.
std::vector<std::string> Visible(const std::vector<std::string>& names)
{
    std::vector<std::string> visible;
    for (const std::string& n : names)
        if (n.front() != '.') visible.push_back(n);
    return visible;
}

}  // namespace

TEST(FullSave, AKilledSaveLeavesTheFolderAsItWasAndTheNextSaveRemovesItsTemporary)
{
    for (Format f : {Format::Text, Format::Csv, Format::Workbook}) {
        for (bool existed : {false, true}) {
            SCOPED_TRACE(std::string(ExtensionOf(f)) + (existed ? " over a file" : " as a new file"));
            TempDir dir;
            const std::string target = dir.File(std::string("t.") + ExtensionOf(f));
            if (existed) std::ofstream(target) << "old";
            // The folder's names before the save, hidden ones included; used both for the visible
            // check and for the final one.
            std::vector<std::string> names = Names(dir.Path());

            int tell[2];
            ASSERT_EQ(pipe(tell), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            // The child saves 100 rows and stops at row 60, with its temporary made and partly
            // written.
            if (child == 0) {
                close(tell[0]);
                StoppingSource src(100, 60, tell[1]);
                SaveTraceFile(src, {target, f});
                // Reached only if the save got past row 60 without stopping, which exits with a
                // failing status.
                _exit(1);
            }
            close(tell[1]);
            char c = 0;
            const bool stopped = read(tell[0], &c, 1) == 1;  // the save runs and has made its temporary
            close(tell[0]);
            // SIGKILL ends the child without any cleanup, as a crash would, so its temporary stays
            // in the folder.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            ASSERT_TRUE(stopped);

            // The target is untouched: the old contents stay, or no file appears where none was.
            if (existed)
                EXPECT_EQ(ReadAll(target), "old");
            else
                EXPECT_FALSE(Exists(target));
            EXPECT_EQ(Visible(Names(dir.Path())), names);

            // The next save into the folder, a full one or a recording, removes
            // the dead save's temporary.
            const std::string next = dir.File("next.csv");
            // An existing target's case checks the full save's sweep, and a new target's case
            // checks the recording's. Together both save kinds are covered.
            if (existed) {
                GrowingSource src(3, 3);
                EXPECT_EQ(SaveTraceFile(src, {next, Format::Csv}), "");
            } else {
                Recorder rec;
                CRealTimeSaver saver(rec.Message(), rec.Ended());
                ASSERT_EQ(saver.Start({next, Format::Csv}), CRealTimeSaver::StartResult::Started);
                saver.Stop();
                WaitEnded(saver);
                EXPECT_TRUE(rec.messages.empty());
            }
            names.push_back("next.csv");
            std::sort(names.begin(), names.end());
            // All names, hidden ones included, are now the earlier ones plus next.csv, so the dead
            // save's temporary is gone.
            EXPECT_EQ(Names(dir.Path()), names);
        }
    }
}

// A folder this machine also serves to others: the file server holds a lease
// on a file its client has open, and gives it back when asked.
TEST(TargetClaim, ARecordingIntoAFileUnderALeaseStartsOnceTheLeaseIsGivenBack)
{
    TempDir dir;
    // One recording with no rows, stopped at once: it must start and end with no message. Returns
    // whether it started.
    auto record = [](const std::string& path) {
        Recorder rec;
        CRealTimeSaver saver(rec.Message(), rec.Ended());
        const bool started = saver.Start({path, Format::Csv}) == CRealTimeSaver::StartResult::Started;
        saver.Stop();
        WaitEnded(saver);
        EXPECT_TRUE(rec.messages.empty());
        return started;
    };
    const std::string fresh = dir.File("fresh.csv");
    ASSERT_TRUE(record(fresh));

    const std::string served = dir.File("served.csv");
    { std::ofstream(served, std::ios::binary) << "the client's old contents"; }
    // A read lease stands for a file server's client holding the file open. Skipped where the file
    // system or user cannot get one.
    filetargets::LeaseHolder holder(served, F_RDLCK);
    if (!holder.Holding()) GTEST_SKIP() << "this file system or user gets no lease";
    EXPECT_TRUE(record(served));
    // Starting the recording made the holder give the lease back rather than the start failing.
    EXPECT_TRUE(holder.GaveItBack());
    // The served file ends up with the same contents as a fresh recording, so its old contents
    // were fully replaced.
    EXPECT_EQ(ReadAll(served), ReadAll(fresh));
}

TEST(TargetClaim, ASaveOfANewFileDoesNotReplaceOneThatAnotherRecordingMadeMeanwhile)
{
    TempDir dir;
    const std::string path = dir.File("new.csv");
    int err = 0;
    // With `false` the claim reserves the path without creating a file.
    auto claim = CTargetClaim::Acquire(path, false, &err);
    ASSERT_TRUE(claim);
    EXPECT_FALSE(Exists(path));  // the claim makes nothing
    // A second claim on the same path is refused with EAGAIN while the first is held.
    EXPECT_FALSE(CTargetClaim::Acquire(path, false, &err));
    EXPECT_EQ(err, EAGAIN);
    // The refusal does not drop the existing claim: a later attempt, by another spelling and
    // asking to create the file, is refused too and creates nothing.
    EXPECT_FALSE(CTargetClaim::Acquire(dir.File("./new.csv"), true, &err));  // still claimed after a refusal
    EXPECT_EQ(err, EAGAIN);
    EXPECT_FALSE(Exists(path));

    // Another process starts recording into the same file while the save runs.
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What a recording's claim does in a process of its own.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || write(fd, "theirs", 6) != 6) _exit(1);
        char c;
        // The child keeps its lock until a byte on `stop` arrives or the pipe closes; exiting then
        // releases it.
        if (write(ready[1], "r", 1) != 1 || read(stop[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    char c = 0;
    // Waits until the child holds the lock, so the replacement below meets a file that is in use.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    {
        CReplacement temporary;
        ASSERT_TRUE(temporary.Begin(path));
        ASSERT_EQ(write(temporary.Fd(), "ours", 4), 4);
        // The temporary is not moved over the child's file. Replace fails with EAGAIN, and the
        // temporary is gone with `temporary`'s scope, as the name list shows.
        EXPECT_FALSE(claim->Replace(temporary, &err));
        EXPECT_EQ(err, EAGAIN);
    }
    EXPECT_EQ(ReadAll(path), "theirs");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.csv"});

    // Once that recording has ended, the save replaces the file.
    ASSERT_EQ(write(stop[1], "s", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(stop[1]);
    CReplacement temporary;
    ASSERT_TRUE(temporary.Begin(path));
    ASSERT_EQ(write(temporary.Fd(), "ours", 4), 4);
    // With the other writer gone, the same held claim now replaces the file.
    EXPECT_TRUE(claim->Replace(temporary, &err));
    EXPECT_EQ(ReadAll(path), "ours");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.csv"});
}

namespace {

// Three rows saved whole, or recorded, into `path`: what went wrong, or "".
std::string FullSaveOfThree(const std::string& path, Format f)
{
    GrowingSource src(3, 3);
    return SaveTraceFile(src, {path, f});
}

std::string RecordingOfThree(const std::string& path, Format f)
{
    Recorder rec;
    CRealTimeSaver saver(rec.Message(), rec.Ended());
    // "not started" is returned when the thread cannot be started; otherwise the result is the
    // first message, or an empty string when nothing went wrong.
    if (saver.Start({path, f}) != CRealTimeSaver::StartResult::Started) return "not started";
    for (int i = 0; i < 3; ++i) saver.Queue(Row(i, 0x100u + static_cast<uint32_t>(i), i % 9));
    saver.Stop();
    WaitEnded(saver);
    return rec.messages.empty() ? std::string() : rec.messages.front();
}

std::string TraceContents(const std::string& path, Format f)
{
    // Workbooks are compared by their rendering, text and CSV files by their bytes.
    return f == Format::Workbook ? ReadBook(path) : ReadAll(path);
}

}  // namespace

TEST(TraceSaves, ALinkKeepsPointingAtTheSavedFileAndTheModeIsKept)
{
    using namespace filetargets;
    TempDir dir;
    struct Save {
        const char* what;
        Format format;
        std::function<std::string(const std::string&, Format)> save;
    };
    const Save saves[] = {
        {"full save", Format::Text, FullSaveOfThree},      {"full save", Format::Csv, FullSaveOfThree},
        {"full save", Format::Workbook, FullSaveOfThree},  {"real-time save", Format::Csv, RecordingOfThree},
        {"real-time save", Format::Workbook, RecordingOfThree},
    };
    for (const Save& s : saves) {
        const std::string ext = ExtensionOf(s.format);
        // "full.<ext>" or "rt.<ext>", chosen by the first letter of the save's name.
        const std::string name = std::string(s.what[0] == 'f' ? "full" : "rt") + "." + ext;
        auto contents = [&](const std::string& path) { return TraceContents(path, s.format); };
        // What the save writes into a new plain file.
        const std::string plain = dir.File("plain-" + name);
        // The reference file every target case must match after its own save.
        ASSERT_EQ(s.save(plain, s.format), "");
        const std::string expected = contents(plain);
        // Each target case gives the path to save to (c.path), the file it should end in (c.file),
        // the link text that must stay, and the mode the file must keep.
        for (const TargetCase& c : MakeTargets(dir.Path(), name, "old")) {
            SCOPED_TRACE(std::string(s.what) + " " + ext + ": " + c.what);
            EXPECT_EQ(s.save(c.path, s.format), "");
            EXPECT_EQ(contents(c.file), expected);
            EXPECT_EQ(LinkText(c.path), c.linkText);
            EXPECT_EQ(ModeOf(c.file), c.mode);
        }
    }
    // No temporary is left beside the targets, in the folder or in its "keep" subfolder.
    EXPECT_TRUE(NoHiddenFiles(dir.Path()));
    EXPECT_TRUE(NoHiddenFiles(dir.File("keep")));
}

TEST(TraceSaves, ASaveRemovesOnlyTemporariesThatNoWriterHolds)
{
    const struct {
        const char* what;
        std::function<std::string(const std::string&, Format)> save;
    } saves[] = {{"full save", FullSaveOfThree}, {"real-time save", RecordingOfThree}};
    for (const auto& s : saves) {
        SCOPED_TRACE(s.what);
        TempDir dir;
        // A user's own files that look like temporaries.
        const std::vector<std::string> users{".notes.tmp99999_1", ".notes.tmp4194309_1", ".trace.csv.tmp4194309_0"};
        for (const std::string& n : users) std::ofstream(dir.File(n)) << "the user's";
        // A save of this program running in another PID namespace or on
        // another computer: its process id means nothing here.
        const std::string held = TemporaryName("trace.csv", 4194309, 1, NAME_MAX);
        // A temporary held open by a live writer, to be committed to trace.csv afterwards. The
        // save's sweep must leave it, even though its process id may match nothing here or
        // something else.
        filetargets::HeldTemporary writer(dir.File(held), "theirs", dir.File("trace.csv"));
        ASSERT_TRUE(writer.Holding());
        // Temporaries of saves that died: another process's, and one of an
        // earlier process of this id.
        for (const std::string& n : {TemporaryName("list.sl", 4194309, 2, NAME_MAX),
                                     TemporaryName("t.txt", getpid(), 99, NAME_MAX)})
            std::ofstream(dir.File(n)) << "part";

        // The save sweeps the folder as it writes mine.csv.
        EXPECT_EQ(s.save(dir.File("mine.csv"), Format::Csv), "");
        std::vector<std::string> expected = users;
        expected.push_back(held);
        expected.push_back("mine.csv");
        std::sort(expected.begin(), expected.end());
        // Only the two dead temporaries are gone: the user's look-alikes and the held one stay.
        EXPECT_EQ(Names(dir.Path()), expected);
        for (const std::string& n : users) EXPECT_EQ(ReadAll(dir.File(n)), "the user's");

        // The held writer still commits after the sweep, so trace.csv gets its contents.
        EXPECT_TRUE(writer.Commit());
        EXPECT_EQ(ReadAll(dir.File("trace.csv")), "theirs");
    }
}

TEST(TraceSaves, ANameAsLongAsTheFileSystemAllowsIsSaved)
{
    TempDir dir;
    const struct {
        const char* what;
        Format format;
        std::function<std::string(const std::string&, Format)> save;
    } saves[] = {
        {"full save", Format::Text, FullSaveOfThree},
        {"full save", Format::Csv, FullSaveOfThree},
        {"full save", Format::Workbook, FullSaveOfThree},
        {"real-time save", Format::Csv, RecordingOfThree},
    };
    for (const auto& s : saves) {
        const std::string ext = std::string(".") + ExtensionOf(s.format);
        ASSERT_EQ(s.save(dir.File("short" + ext), s.format), "");
        const std::string expected = TraceContents(dir.File("short" + ext), s.format);
        // Each long name is saved and compared with the short save's contents.
        for (const std::string& name : filetargets::LongNames(ext)) {
            SCOPED_TRACE(std::string(s.what) + ", " + std::to_string(name.size()) + " bytes: " + name);
            const std::string path = dir.File(name);
            EXPECT_EQ(s.save(path, s.format), "");
            EXPECT_EQ(TraceContents(path, s.format), expected);
            // Removed after each name so the folder stays small and the hidden-file check at the
            // end sees only what a save left.
            std::filesystem::remove(path);
        }
    }
    EXPECT_TRUE(filetargets::NoHiddenFiles(dir.Path()));
}

TEST(TraceSaves, ATargetThatIsNoFileIsRefusedAtOnce)
{
    using namespace filetargets;
    TempDir dir;
    struct Save {
        const char* what;
        Format format;
    };
    const Save saves[] = {
        {"full", Format::Text},      {"full", Format::Csv},      {"full", Format::Workbook},
        {"real-time", Format::Text}, {"real-time", Format::Csv}, {"real-time", Format::Workbook},
    };
    // All odd targets are made before any save runs, so every FIFO among them can be handed to
    // `runs` at once.
    std::vector<std::vector<OddTarget>> targets;
    std::vector<std::string> fifos;
    for (const Save& s : saves) {
        targets.push_back(MakeOddTargets(dir.Path(), std::string(s.what) + "." + ExtensionOf(s.format)));
        for (const std::string& f : FifosOf(targets.back())) fifos.push_back(f);
    }
    // `runs` is given every FIFO among the targets; a Run that returns false means the save inside
    // it did not end.
    BoundedRuns runs(fifos);
    for (std::size_t i = 0; i < std::size(saves); ++i) {
        const Save& s = saves[i];
        const std::string name = std::string(s.what) + "." + ExtensionOf(s.format);
        for (const OddTarget& t : targets[i]) {
            SCOPED_TRACE(name + " onto " + t.what);
            const std::string kind = KindOf(t.path);
            Recorder rec;
            GrowingSource src(3, 3);
            // As the window starts them; each must end by itself and say so.
            EXPECT_TRUE(runs.Run([&] {
                // The first letter of "full" or "real-time" picks the kind of save.
                if (s.what[0] == 'f') {
                    CFullSave save(src, rec.Message(), rec.Ended());
                    // If the thread cannot start there is nothing to wait for; the expectations
                    // below then fail on the missing message and end.
                    if (save.Start({t.path, s.format}))
                        while (!save.WaitFor(1000)) {}
                } else {
                    CRealTimeSaver saver(rec.Message(), rec.Ended());
                    if (saver.Start({t.path, s.format}) == CRealTimeSaver::StartResult::Started) WaitEnded(saver);
                }
            })) << "the save did not end";
            // Each save sends exactly one create message and ends once, and the target keeps the
            // kind of object it was.
            EXPECT_EQ(rec.messages, std::vector<std::string>{text::kCannotCreateFile});
            EXPECT_EQ(rec.ended.load(), 1);
            EXPECT_EQ(KindOf(t.path), kind);
        }
    }
    EXPECT_TRUE(NoHiddenFiles(dir.Path()));
}

TEST(SpreadsheetLock, ALibreOfficeLockFileMarksTheTargetOpen)
{
    TempDir dir;
    const std::string path = dir.File("t.csv");
    // No lock file yet, so the path does not count as open.
    EXPECT_FALSE(IsOpenInSpreadsheet(path));
    // A lock file named ".~lock.<name>#" in the same folder marks that name as open.
    std::ofstream(dir.File(".~lock.t.csv#")) << "x";
    EXPECT_TRUE(IsOpenInSpreadsheet(path));
    // The lock marks only its own name: t.xlsx beside it is not treated as open.
    EXPECT_FALSE(IsOpenInSpreadsheet(dir.File("t.xlsx")));
}
