// The appendable workbook writer, read back by openpyxl at every checkpoint,
// after closing and after the writing process was killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tracefileformat.h"
#include "tracefiles_support.h"
#include "workbookwriter.h"

using namespace tracefile;
using namespace tftest;

namespace {

// Fills sheet row 1 with the caption of each trace column. ASSERT_TRUE in a void helper returns
// only from the helper, so a failed SetRow is recorded but the calling test carries on.
void WriteHeader(CWorkbookWriter& book)
{
    std::string_view cells[kColumnCount];
    for (int k = 0; k < kColumnCount; ++k) cells[k] = kTraceColumns[k].caption;
    ASSERT_TRUE(book.SetRow(1, cells, kColumnCount));
}

// Writes the text of every column of one trace item into the sheet row the caller chose; rows must
// be given in rising order.
void WriteRow(CWorkbookWriter& book, uint32_t sheetRow, const CBUSTraceItem& row)
{
    std::string_view cells[kColumnCount];
    for (int k = 0; k < kColumnCount; ++k) cells[k] = row.Text(k);
    ASSERT_TRUE(book.SetRow(sheetRow, cells, kColumnCount));
}

}  // namespace

TEST(WorkbookWriter, EveryCheckpointIsACompleteWorkbook)
{
    TempDir dir;
    const std::string path = dir.File("live.xlsx");
    CWorkbookWriter book;
    ASSERT_TRUE(book.Open(path));
    ASSERT_TRUE(book.BeginSheet());
    WriteHeader(book);
    ASSERT_TRUE(book.Checkpoint());
    // The reader prints each worksheet as a line "S\t<name>" followed by one line per row, so the
    // header alone already makes a complete sheet.
    std::string sheet1 = std::string("S\tSheet1\n") + kBookHeader;
    EXPECT_EQ(ReadBook(path), sheet1);

    // Rows come in steps; each checkpoint shows all of them. The third step
    // moves to a second worksheet, which has its own header.
    int index = 0;
    std::string sheet2;
    for (int step = 0; step < 4; ++step) {
        for (int i = 0; i < 3; ++i) {
            const CBUSTraceItem row = Row(index, 0x100 + static_cast<uint32_t>(index), index % 9);
            ++index;
            if (step < 2) {
                // The first sheet takes steps 0 and 1 at rows 2..7, below the header in row 1; for
                // example, step 1, i 2 gives 1*3+2+2 = 7.
                WriteRow(book, static_cast<uint32_t>(step * 3 + i + 2), row);
                sheet1 += BookLine(row);
            } else {
                // The second sheet starts again at row 2: step 2 gives rows 2..4 and step 3 gives
                // rows 5..7.
                WriteRow(book, static_cast<uint32_t>((step - 2) * 3 + i + 2), row);
                sheet2 += BookLine(row);
            }
        }
        ASSERT_TRUE(book.Checkpoint());
        SCOPED_TRACE(step);
        EXPECT_EQ(ReadBook(path), sheet1 + sheet2);
        // BeginSheet and the new header are held back until the next checkpoint, so the file still
        // reads as the first sheet alone.
        if (step == 1) {
            // Nothing of the new worksheet reaches the file before the next checkpoint.
            ASSERT_TRUE(book.BeginSheet());
            WriteHeader(book);
            // Seeded with its sheet line and header, so the rows of steps 2 and 3 are appended
            // after them.
            sheet2 = std::string("S\tSheet2\n") + kBookHeader;
            EXPECT_EQ(ReadBook(path), sheet1);
        }
    }
    ASSERT_TRUE(book.Close());
    EXPECT_EQ(ReadBook(path), sheet1 + sheet2);
    EXPECT_EQ(book.SheetCount(), 2);
}

TEST(WorkbookWriter, AKilledWriterLeavesTheWorkbookOfItsLastCheckpoint)
{
    TempDir dir;
    const std::string path = dir.File("killed.xlsx");
    int ready[2];
    // Through this pipe the child reports, with one byte, that it has finished writing.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CWorkbookWriter book;
        // Each call runs only if every earlier one succeeded, so ok is true only when the whole
        // sequence worked.
        bool ok = book.Open(path) && book.BeginSheet();
        std::string_view cells[kColumnCount];
        for (int k = 0; k < kColumnCount; ++k) cells[k] = kTraceColumns[k].caption;
        ok = ok && book.SetRow(1, cells, kColumnCount);
        // Writes 25 rows to sheet rows 2..26, with checkpoints after r 9 and r 14. The last ten
        // rows, r 15..24, exist only in memory when the child is killed.
        for (uint32_t r = 0; ok && r < 25; ++r) {
            const CBUSTraceItem row = Row(static_cast<int>(r), r, 8);
            for (int k = 0; k < kColumnCount; ++k) cells[k] = row.Text(k);
            ok = book.SetRow(r + 2, cells, kColumnCount);
            if (r == 9 || r == 14) ok = ok && book.Checkpoint();  // rows 0..14 are on disk
        }
        const char c = ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        // Keeps the child alive with its unsaved rows until the parent kills it. _exit skips
        // destructors and atexit handlers, so the child's copy of the test state is not torn down.
        pause();
        _exit(0);
    }
    // With its own write end closed, the parent's read returns 0 rather than blocking if the child
    // exits without writing.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so the writer gets no chance to flush or close. waitpid reaps the
    // child.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked only after the kill, because an earlier fatal assertion would leave the paused child
    // running.
    ASSERT_EQ(c, 'y');

    std::string expected = std::string("S\tSheet1\n") + kBookHeader;
    // Only the 15 rows up to the second checkpoint, r 0..14, are expected.
    for (uint32_t r = 0; r < 15; ++r) expected += BookLine(Row(static_cast<int>(r), r, 8));
    EXPECT_EQ(ReadBook(path), expected);
}

TEST(WorkbookWriter, Zip64RecordsAreReadable)
{
    TempDir dir;
    const std::string path = dir.File("zip64.xlsx");
    CWorkbookWriter::Options options;
    options.zip64From = 0;  // every offset as if it lay beyond 4 GiB
    CWorkbookWriter book(options);
    ASSERT_TRUE(book.Open(path));
    ASSERT_TRUE(book.BeginSheet());
    WriteHeader(book);
    WriteRow(book, 2, Row(0, 0x1, 2));
    ASSERT_TRUE(book.Checkpoint());
    std::string expected = std::string("S\tSheet1\n") + kBookHeader + BookLine(Row(0, 0x1, 2));
    EXPECT_EQ(ReadBook(path), expected);
    ASSERT_TRUE(book.BeginSheet());
    // The markup characters must come back exactly as they were set.
    ASSERT_TRUE(book.SetCell(1, 1, "a<b&c>"));
    ASSERT_TRUE(book.Close());
    // The second sheet has no header, so the reader shows only its single row.
    EXPECT_EQ(ReadBook(path), expected + "S\tSheet2\nR\ta<b&c>\n");
}

TEST(WorkbookWriter, SkippedRowsStayEmptyAndRowsNeverGoBack)
{
    TempDir dir;
    const std::string path = dir.File("gaps.xlsx");
    CWorkbookWriter book;
    ASSERT_TRUE(book.Open(path));
    ASSERT_TRUE(book.BeginSheet());
    ASSERT_TRUE(book.SetCell(1, 1, "x"));
    // Row 2 is skipped and stays empty, and column 2 of row 3 is set without column 1.
    ASSERT_TRUE(book.SetCell(3, 2, "y"));
    // Going back to row 2 after row 3 is refused with EINVAL.
    EXPECT_FALSE(book.SetCell(2, 1, "back"));
    EXPECT_EQ(book.Error(), EINVAL);
    // The error persists, so Close reports failure as well.
    EXPECT_FALSE(book.Close());
}

TEST(WorkbookWriter, AFailedWriteIsReportedWithItsErrno)
{
    TempDir dir;
    CWorkbookWriter book;
    ASSERT_TRUE(book.Open(dir.File("full.xlsx")));
    ASSERT_TRUE(book.BeginSheet());
    ASSERT_TRUE(book.SetCell(1, 1, "x"));
    COutFile::InjectWriteFailure(10, ENOSPC);
    EXPECT_FALSE(book.Checkpoint());
    COutFile::InjectWriteFailure(-1, 0);
    // The writer keeps the errno of the failed checkpoint after the injection is withdrawn.
    EXPECT_EQ(book.Error(), ENOSPC);
    // After a failure the writer refuses further cells.
    EXPECT_FALSE(book.SetCell(2, 1, "y"));
}

namespace {

// Two lowercase digits per byte, for example "\xEF" gives "ef". The reader runs with --hex, so
// NUL, CR and LF inside a cell cannot break the line-by-line comparison.
std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

std::string Repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(WorkbookWriter, EveryCellReadsBackAsValidTextOfAtMost32767Characters)
{
    using namespace std::string_literals;
    // The UTF-8 encoding of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
    struct Case {
        const char* what;
        std::string text;
        std::string reads;  // as UTF-8
    };
    // The limit counts UTF-16 units. A character of two units that would end past 32,767 is
    // dropped whole, with everything after it: 32766 + 2 = 32768. An escaped CR counts as one, so
    // 32766 + 1 keeps one "\r". Each invalid byte becomes one U+FFFD, so 32,768 of them keep
    // 32,767.
    const Case cases[] = {
        {"plain and markup", "ID 0x18FF50E5 <a & b>", "ID 0x18FF50E5 <a & b>"},
        {"Chinese", "接收 扩展帧", "接收 扩展帧"},
        {"a stray byte", "A\xFF" "B", "A" + fffd + "B"},
        {"a cut sequence", "\xE4\xB8" "X\xE4", fffd + "X" + fffd},
        {"an overlong form", "\xC0\xAF", fffd + fffd},
        {"a surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"the noncharacters U+FFFE and U+FFFF", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF"},
        {"control characters", "a\x01" "b\x1F" "c\0d\x7F"s, "a\x01" "b\x1F" "c\0d\x7F"s},
        {"CR, CR LF, tab and LF", "\tone\r\ntwo\rthree\n", "\tone\r\ntwo\rthree\n"},
        {"text that looks like an escape", "_x000D_ __x0041__ _x005F_ _xFFFF_ _x12G4_ _X0041_ _x004",
         "_x000D_ __x0041__ _x005F_ _xFFFF_ _x12G4_ _X0041_ _x004"},
        {"exactly 32,767 characters", std::string(32767, 'a'), std::string(32767, 'a')},
        {"40,000 characters", std::string(40000, 'a'), std::string(32767, 'a')},
        {"40,000 Chinese characters", Repeat("中", 40000), Repeat("中", 32767)},
        {"a character of two units at the end", std::string(32765, 'a') + smile, std::string(32765, 'a') + smile},
        {"a character of two units over the end", std::string(32766, 'a') + smile + "b", std::string(32766, 'a')},
        {"escaped characters count as one", std::string(32766, 'a') + "\r\r", std::string(32766, 'a') + "\r"},
        {"invalid bytes count as one", Repeat("\xFF", 32768), Repeat(fffd, 32767)},
    };
    TempDir dir;
    const std::string path = dir.File("cells.xlsx");
    CWorkbookWriter book;
    ASSERT_TRUE(book.Open(path));
    ASSERT_TRUE(book.BeginSheet());
    std::string expected = "S\tSheet1\n";
    // Each case gets its own row in column 1, starting at row 1.
    uint32_t row = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(book.SetCell(row++, 1, c.text)) << c.what;
        expected += "R\t" + Hex(c.reads) + "\n";
    }
    ASSERT_TRUE(book.Close());
    const std::string got = RunReader("'" + path + "' --hex");
    EXPECT_EQ(got, expected);
    // Row by row, to name the case that differs.
    std::size_t at = got.find('\n') + 1;
    for (const Case& c : cases) {
        const std::size_t end = got.find('\n', at);
        // A shorter output has already failed the whole-string comparison above.
        if (end == std::string::npos) break;
        EXPECT_EQ(got.substr(at, end - at), "R\t" + Hex(c.reads)) << c.what;
        at = end + 1;
    }
}

namespace {

// A workbook whose last good checkpoint follows another (so that it wrote
// over a tail), then a checkpoint that carries 6,000 more rows and finishes
// the first worksheet (its local header is corrected) and begins a second.
struct TwoCheckpoints {
    std::string lastGood;  // the file after the last good checkpoint
    std::string expected;  // the reader's view of it
    bool ok = false;       // the result of the further checkpoint
    // The writer's Error() after the further checkpoint.
    int error = 0;
    int64_t bytes = 0;  // written by the further checkpoint

    // fail, err and at are handed to disk.Arm just before the further checkpoint, so only that
    // checkpoint meets the scripted failure.
    TwoCheckpoints(const std::string& path, ScriptedDisk& disk, ScriptedDisk::Fail fail, int err, int64_t at)
    {
        CWorkbookWriter book;
        EXPECT_TRUE(book.Open(path) && book.BeginSheet());
        WriteHeader(book);
        expected = std::string("S\tSheet1\n") + kBookHeader;
        uint32_t n = 0;
        // Two checkpoints of 1,000 rows each fill sheet rows 2..2001; the second one writes over
        // the tail the first one left.
        for (int step = 0; step < 2; ++step) {
            for (int i = 0; i < 1000; ++i, ++n) {
                WriteRow(book, n + 2, NoisyRow(n));
                expected += BookLine(NoisyRow(n));
            }
            EXPECT_TRUE(book.Checkpoint());
        }
        lastGood = ReadAll(path);
        // 3,000 more rows continue the first sheet at rows 2002..5001; n keeps counting so that
        // every row stays distinct.
        for (int i = 0; i < 3000; ++i, ++n) WriteRow(book, n + 2, NoisyRow(n));
        EXPECT_TRUE(book.BeginSheet());
        WriteHeader(book);
        // The new sheet restarts at row 2 and takes 3,000 rows, giving the 6,000 rows this
        // checkpoint carries.
        for (uint32_t r = 2; r < 3002; ++r, ++n) WriteRow(book, r, NoisyRow(n));
        const int64_t before = disk.Written();
        disk.Arm(fail, err, at);
        ok = book.Checkpoint();
        error = book.Error();
        bytes = disk.Written() - before;
        // Confirms that the scripted failure happened, so an offset beyond the checkpoint's writes
        // cannot pass unnoticed.
        EXPECT_TRUE(disk.Fired());
        // Disarmed so that later files are not affected.
        disk.Arm(ScriptedDisk::Fail::None, 0);
    }
};

}  // namespace

TEST(WorkbookWriter, AFailedCheckpointLeavesTheLastOneByteForByte)
{
    TempDir dir;
    ScriptedDisk disk;
    // A run with no failure measures the further checkpoint's byte count, so that failures can be
    // placed up to its last bytes.
    const TwoCheckpoints good(dir.File("good.xlsx"), disk, ScriptedDisk::Fail::None, 0, 0);
    ASSERT_TRUE(good.ok);
    const int64_t size = good.bytes;
    ASSERT_GT(size, 60000) << "the failing checkpoint must be long enough for the offsets below";

    struct Case {
        ScriptedDisk::Fail fail;
        int err;       // injected
        int reported;  // by the writer
        int64_t at;
    };
    std::vector<Case> cases;
    for (int64_t at : {int64_t{0}, int64_t{1}, int64_t{1000}, int64_t{30000}, int64_t{60000}, size - 13, size - 12,
                       size - 1}) {
        cases.push_back({ScriptedDisk::Fail::Write, ENOSPC, ENOSPC, at});
        cases.push_back({ScriptedDisk::Fail::Write, EIO, EIO, at});
        // A short write has no errno of its own, and the writer reports it as ENOSPC.
        cases.push_back({ScriptedDisk::Fail::ShortWrite, 0, ENOSPC, at});
    }
    cases.push_back({ScriptedDisk::Fail::Reserve, ENOSPC, ENOSPC, 0});
    cases.push_back({ScriptedDisk::Fail::Truncate, EIO, EIO, 0});
    cases.push_back({ScriptedDisk::Fail::Sync, EIO, EIO, 0});
    std::vector<std::string> paths;
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "failure " << static_cast<int>(c.fail) << " errno " << c.err << " at byte "
                                        << c.at);
        paths.push_back(dir.File("case" + std::to_string(paths.size()) + ".xlsx"));
        const TwoCheckpoints run(paths.back(), disk, c.fail, c.err, c.at);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, c.reported);
        // A plain == avoids printing two whole files when they differ.
        EXPECT_TRUE(ReadAll(paths.back()) == run.lastGood) << "the file is not the last checkpoint";
        // Every run writes the same rows, so any run's expected text serves for all files.
        expected = run.expected;
    }
    // Every row of the last checkpoint, as an independent reader sees it.
    const std::vector<std::string> books = ReadBooks(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(books[i], expected) << paths[i];
}

// Names are bijective base 26 with no zero digit: 27 gives "AA", and 16384 = 24*676 + 6*26 + 4
// gives X, F, D.
TEST(WorkbookWriter, ColumnNames)
{
    EXPECT_EQ(ColumnName(1), "A");
    EXPECT_EQ(ColumnName(8), "H");
    EXPECT_EQ(ColumnName(26), "Z");
    EXPECT_EQ(ColumnName(27), "AA");
    EXPECT_EQ(ColumnName(16384), "XFD");
}
