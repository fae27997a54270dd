// Trace-file writers side by side on the same frames, in one run:
//   ours: text and CSV lines (as the real-time save writes them: formatted
//         into a buffer, written in large blocks), and the workbook writer
//         (worksheets of 65,535 rows with their header, text format);
//   peers: python-can's CSVWriter and ASCWriter, can-utils' log2asc (from a
//         candump log of the same frames), libxlsxwriter (constant memory,
//         text format on every cell) and openpyxl's write-only mode.
// Files go to a scratch folder (default /tmp); writes reach the page cache,
// nobody syncs. Prints rows per second for each.
//
//   tracefiles_bench [rows (1000000)] [folder (/tmp)] [--no-python]
#include <xlsxwriter.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bustraceitem.h"
#include "tracefileformat.h"
#include "tracestore.h"
#include "workbookwriter.h"

using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock seconds from `since` to now, taken on the steady clock so that clock adjustments
// during a run do not change the result.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void Report(const char* what, long rows, double seconds)
{
    // One aligned line per writer with label, row count, seconds and throughput; for example,
    // 1,000,000 rows in 2.5 s prints 400000 rows/s.
    std::printf("%-46s %10ld rows %8.3f s %12.0f rows/s\n", what, rows, seconds, rows / seconds);
    // Flushing after each line shows every result as soon as it exists, even when stdout is a pipe
    // and slower writers are still running.
    std::fflush(stdout);
}

std::vector<CBUSTraceItem> MakeRows(long n)
{
    // Builds the single table that every writer formats: even rows get an extended identifier and
    // odd rows a standard one, and each row has eight data bytes that hold its row number.
    std::vector<CBUSTraceItem> rows(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
        tCanMsg msg{};
        const bool ext = i % 2 == 0;
        msg.ID = ext ? 0x18FF50E5 : 0x123;
        msg.IDE = ext ? 4 : 0;
        msg.DLC = 8;
        const uint64_t seq = static_cast<uint64_t>(i);
        // The 64-bit row number is copied as the eight data bytes in machine byte order; the
        // candump log below uses the same copy, so both inputs carry the same bytes.
        std::memcpy(msg.Data, &seq, 8);
        BuildTraceItem(rows[static_cast<std::size_t>(i)], msg, TraceDirection::Received);
        // The index wraps at 60000, so row 60000 is numbered 0 again and the index text stays
        // short.
        tracestore_detail::WriteIndex(rows[static_cast<std::size_t>(i)].Index, static_cast<int>(i % 60000));
        tracestore_detail::StampLocalTime(rows[static_cast<std::size_t>(i)].Time);
    }
    return rows;
}

// Times one line writer: `append` formats a row into the buffer, and the buffer goes to the file
// whenever it holds 4 MiB or more; the timing covers open, formatting, writes and close.
template <class Append>
double WriteLines(const std::vector<CBUSTraceItem>& rows, const std::string& path, Append append)
{
    const auto start = Clock::now();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    tracefile::CLineBuffer buffer;
    // The buffer is reserved at twice the 4 MiB flush threshold, leaving room for the row that
    // crosses the threshold.
    buffer.reserve(8 << 20);
    for (const CBUSTraceItem& r : rows) {
        append(buffer, r);
        if (buffer.size() >= (4 << 20)) {
            std::fwrite(buffer.view().data(), 1, buffer.size(), f);
            buffer.clear();
        }
    }
    // Writes the tail that is shorter than 4 MiB; with zero rows nothing is written and the file
    // is left empty.
    std::fwrite(buffer.view().data(), 1, buffer.size(), f);
    std::fclose(f);
    return Seconds(start);
}

double OurWorkbook(const std::vector<CBUSTraceItem>& rows, const std::string& path)
{
    const auto start = Clock::now();
    tracefile::CWorkbookWriter book;
    book.Open(path);
    std::string_view cells[8];
    // Starting the counter at the limit makes the first row open the first sheet.
    uint32_t sheetRows = 65535;
    for (const CBUSTraceItem& r : rows) {
        if (sheetRows == 65535) {
            book.BeginSheet();
            for (int k = 0; k < 8; ++k) cells[k] = tracefile::kTraceColumns[k].caption;
            // Rows here are 1-based: the caption row is row 1 and data start at row 2.
            book.SetRow(1, cells, 8);
            sheetRows = 0;
        }
        for (int k = 0; k < 8; ++k) cells[k] = r.Text(k);
        // Data row 0 of a sheet goes to row 2, and the 65,535th data row lands on row 65,536.
        book.SetRow(sheetRows + 2, cells, 8);
        ++sheetRows;
    }
    if (!book.Close()) return -1;
    return Seconds(start);
}

// Uses the same sheet split and text format with libxlsxwriter in constant-memory mode, where rows
// are written in order; its rows are 0-based, so captions go in row 0 and data start at row 1.
double LibXlsxWriter(const std::vector<CBUSTraceItem>& rows, const std::string& path)
{
    const auto start = Clock::now();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_format* text = workbook_add_format(wb);
    // "@" is the spreadsheet Text number format, so the cells stay strings.
    format_set_num_format(text, "@");
    lxw_worksheet* ws = nullptr;
    uint32_t sheetRows = 65535;
    std::string cell;
    for (const CBUSTraceItem& r : rows) {
        if (sheetRows == 65535) {
            ws = workbook_add_worksheet(wb, nullptr);
            // Columns 0 to 7 are 12 wide and formatted as text.
            worksheet_set_column(ws, 0, 7, 12, text);
            for (int k = 0; k < 8; ++k) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(k), tracefile::kTraceColumns[k].caption, text);
            sheetRows = 0;
        }
        for (int k = 0; k < 8; ++k) {
            // The text is copied into a std::string because worksheet_write_string takes a
            // NUL-terminated C string, and the row's view is not known to end in one.
            cell.assign(r.Text(k));
            worksheet_write_string(ws, sheetRows + 1, static_cast<lxw_col_t>(k), cell.c_str(), text);
        }
        ++sheetRows;
    }
    if (workbook_close(wb) != LXW_NO_ERROR) return -1;
    return Seconds(start);
}

// candump's log format: "(sec.usec) can0 ID#DATA".
void WriteCandumpLog(long n, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    for (long i = 0; i < n; ++i) {
        const bool ext = i % 2 == 0;
        // Time stamps start at a fixed second and step by 1/20833 s, about 48 µs, which is the
        // spacing of 20,833 frames a second; %.6f prints them to the microsecond.
        const double t = 1700000000.0 + static_cast<double>(i) / 20833.0;
        const uint64_t seq = static_cast<uint64_t>(i);
        uint8_t d[8];
        std::memcpy(d, &seq, 8);
        // Writes the same identifiers and data bytes as MakeRows: the identifier in hex without
        // "0x", then '#' and the eight bytes as 16 hex digits.
        std::fprintf(f, "(%.6f) can0 %s#%02X%02X%02X%02X%02X%02X%02X%02X\n", t, ext ? "18FF50E5" : "123", d[0], d[1],
                     d[2], d[3], d[4], d[5], d[6], d[7]);
    }
    std::fclose(f);
}

void RunPython(const char* mode, long rows, const std::string& out, const char* label)
{
    // Runs the peer script whose path comes from the build, passing mode, row count and the quoted
    // output path.
    const std::string cmd = std::string("/usr/bin/python3 ") + TRACEFILES_PEERS + " " + mode + " " +
                            std::to_string(rows) + " '" + out + "'";
    FILE* p = popen(cmd.c_str(), "r");
    long n = 0;
    double s = 0;
    // A result counts only when the script prints a row count and a positive number of seconds;
    // anything else prints the command as failed.
    if (p && std::fscanf(p, "%ld %lf", &n, &s) == 2 && s > 0)
        Report(label, n, s);
    else
        std::printf("%-46s failed (%s)\n", label, cmd.c_str());
    if (p) pclose(p);
}

}  // namespace

int main(int argc, char** argv)
{
    long rows = 1000000;
    std::string dir = "/tmp";
    bool python = true;
    int pos = 0;
    // The first argument that is not --no-python is the row count and the second is the folder;
    // the flag may appear anywhere, and atol yields 0 for a non-number.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-python") == 0)
            python = false;
        else if (pos++ == 0)
            rows = std::atol(argv[i]);
        else
            dir = argv[i];
    }
    // A folder per process keeps parallel runs apart; it is listed and then removed at the end.
    dir += "/tracefiles-bench-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0777);
    std::printf("%ld frames, files in %s\n", rows, dir.c_str());
    // The table is built once, outside every timing, so each writer is measured only on formatting
    // and writing.
    const std::vector<CBUSTraceItem> table = MakeRows(rows);

    Report("ours: text", rows, WriteLines(table, dir + "/ours.txt", [](tracefile::CLineBuffer& b, const CBUSTraceItem& r) {
               b.AppendTextRow(r);
           }));
    Report("ours: CSV", rows, WriteLines(table, dir + "/ours.csv", [](tracefile::CLineBuffer& b, const CBUSTraceItem& r) {
               b.AppendCsvRow(r);
           }));
    if (python) {
        RunPython("csv", rows, dir + "/pycan.csv", "python-can CSVWriter");
        RunPython("asc", rows, dir + "/pycan.asc", "python-can ASCWriter");
    }
    WriteCandumpLog(rows, dir + "/in.log");
    {
        // Only the log2asc run is timed, and because it goes through the shell, shell start-up is
        // included; the candump log was written before the clock started.
        const auto start = Clock::now();
        const std::string cmd = "log2asc -I '" + dir + "/in.log' -O '" + dir + "/log2asc.asc' can0";
        if (std::system(cmd.c_str()) == 0)
            Report("can-utils log2asc", rows, Seconds(start));
        else
            std::printf("can-utils log2asc failed\n");
    }
    Report("ours: workbook (.xlsx)", rows, OurWorkbook(table, dir + "/ours.xlsx"));
    Report("libxlsxwriter (constant memory)", rows, LibXlsxWriter(table, dir + "/lxw.xlsx"));
    if (python) RunPython("openpyxl", rows, dir + "/openpyxl.xlsx", "openpyxl write-only");

    // Lists the output sizes for comparison; tail drops the "total" line that ls prints first.
    std::string cmd = "ls -l '" + dir + "' | tail -n +2";
    std::system(cmd.c_str());
    cmd = "rm -rf '" + dir + "'";
    std::system(cmd.c_str());
    return 0;
}
