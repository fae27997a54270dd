// Line formats of text and CSV trace files, target resolution and error causes.
#include <gtest/gtest.h>

#include <cerrno>

#include "tracefileformat.h"
#include "tracefiles_support.h"

using namespace tracefile;
using tftest::Row;

namespace {

// Returns the text line of one row exactly as AppendTextRow appends it to an empty string,
// including the trailing "\r\n".
std::string Text(const CBUSTraceItem& row)
{
    std::string s;
    AppendTextRow(s, row);
    return s;
}

// Same as Text, but returns the CSV line that AppendCsvRow writes.
std::string Csv(const CBUSTraceItem& row)
{
    std::string s;
    AppendCsvRow(s, row);
    return s;
}

}  // namespace

TEST(TraceLineFormat, HeadersAreTheCaptionsPaddedToTheColumnWidths)
{
    std::string text, csv;
    AppendTextHeader(text);
    AppendCsvHeader(csv);
    EXPECT_EQ(text,
              "序号    时间         传输方向 帧ID       帧类型 帧格式 数据长度 数据                    \r\n");
    // Drops the two-byte "\r\n" before measuring. The header's display width must be 88, the same
    // width every row is checked against below.
    EXPECT_EQ(DisplayWidth(text.substr(0, text.size() - 2)), 88u);
    EXPECT_EQ(csv, "序号,时间,传输方向,帧ID,帧类型,帧格式,数据长度,数据\r\n");
}

TEST(TraceLineFormat, RowsAreByteExact)
{
    struct Case {
        const char* what;
        CBUSTraceItem row;
        const char* text;
        const char* csv;
    };
    // Row fills the data bytes with 01..08 and the DLC decides how many appear. Its default ide of
    // 4 gives an extended frame, ide 0 gives a standard one, and rtr 2 gives a remote frame. In
    // CSV each data byte keeps its trailing blank, so a length of 0 leaves the last field empty.
    const Case cases[] = {
        {"received extended data frame, three bytes", Row(12, 0x18FF50E5, 3),
         "12      10:20:30:456 接收     0x18FF50E5 扩展帧 数据帧 3        01 02 03                \r\n",
         "12,10:20:30:456,接收,0x18FF50E5,扩展帧,数据帧,3,01 02 03 \r\n"},
        {"remote frame of length 0", Row(0, 0x123, 0, TraceDirection::Received, 0, 2),
         "0       10:20:30:456 接收     0x00000123 标准帧 远程帧 0                                \r\n",
         "0,10:20:30:456,接收,0x00000123,标准帧,远程帧,0,\r\n"},
        {"sent standard frame, eight bytes", Row(59999, 0x7FF, 8, TraceDirection::Sent, 0, 0),
         "59999   10:20:30:456 发送     0x000007FF 标准帧 数据帧 8        01 02 03 04 05 06 07 08 \r\n",
         "59999,10:20:30:456,发送,0x000007FF,标准帧,数据帧,8,01 02 03 04 05 06 07 08 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Text(c.row), c.text);
        EXPECT_EQ(Csv(c.row), c.csv);
        const std::string t = Text(c.row);
        // Every row, whatever its data length, pads out to the header's width of 88.
        EXPECT_EQ(DisplayWidth(t.substr(0, t.size() - 2)), 88u);
    }
}

TEST(TraceLineFormat, ATextWiderThanItsColumnIsWrittenWholeWithoutBlank)
{
    CBUSTraceItem row = Row(1, 0x1, 1);
    row.Index = "12345678901";  // 11 characters in a column of 8
    const std::string t = Text(row);
    // rfind(..., 0) == 0 checks the line's prefix. The 11-character index runs straight into the
    // time with no blank and no truncation.
    EXPECT_EQ(t.rfind("1234567890110:20:30:456 ", 0), 0u) << t;
}

TEST(TraceTarget, ExtensionsChooseTheFormatWithoutRegardToCase)
{
    struct Case {
        const char* chosen;
        Format filter;
        const char* path;
        Format format;
    };
    // A known extension in any case decides the format over the filter. A missing extension or a
    // bare trailing dot gets the filter's extension. A dot in a folder name or at the start of a
    // hidden name does not count. A path ending in .log or .xls is kept unchanged and takes the
    // filter's format.
    const Case cases[] = {
        {"/d/trace.TXT", Format::Csv, "/d/trace.TXT", Format::Text},
        {"/d/trace.Csv", Format::Workbook, "/d/trace.Csv", Format::Csv},
        {"/d/trace.XLSX", Format::Text, "/d/trace.XLSX", Format::Workbook},
        {"/d/trace", Format::Workbook, "/d/trace.xlsx", Format::Workbook},
        {"/d/trace.", Format::Text, "/d/trace.txt", Format::Text},
        {"/d.x/trace", Format::Csv, "/d.x/trace.csv", Format::Csv},
        {"/d/.hidden", Format::Text, "/d/.hidden.txt", Format::Text},
        {"/d/trace.log", Format::Text, "/d/trace.log", Format::Text},
        {"/d/trace.xls", Format::Workbook, "/d/trace.xls", Format::Workbook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const Target t = ResolveTarget(c.chosen, c.filter);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.format, c.format);
    }
}

TEST(TraceFileErrors, CausesFollowTheTable)
{
    // Zero maps to 0. An errno outside the table, such as EPIPE, maps to 1.
    EXPECT_EQ(FileErrorCause(0), 0);
    EXPECT_EQ(FileErrorCause(ENOENT), 2);
    EXPECT_EQ(FileErrorCause(ENOTDIR), 3);
    EXPECT_EQ(FileErrorCause(EMFILE), 4);
    EXPECT_EQ(FileErrorCause(EACCES), 5);
    EXPECT_EQ(FileErrorCause(EIO), 10);
    EXPECT_EQ(FileErrorCause(EAGAIN), 11);
    EXPECT_EQ(FileErrorCause(ENOSPC), 13);
    EXPECT_EQ(FileErrorCause(EPIPE), 1);
}
