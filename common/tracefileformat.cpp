/*
 * Turns CBUSTraceItem rows and the column table into the bytes of text and CSV trace files. Each
 * Format* function writes one line straight into a caller's buffer of at least kMaxLineBytes and
 * returns its length. The Append* functions and CLineBuffer make that room, let a formatter fill
 * it and then keep only the length it returned. ResolveTarget turns a save dialog's answer into a
 * path and a format, and FileErrorCause turns an errno value into the cause number of the error
 * message.
 */
#include "tracefileformat.h"

#include <cerrno>
#include <cstring>

namespace tracefile {

const TraceColumn kTraceColumns[kColumnCount] = {
    {"序号", 8},  {"时间", 13},   {"传输方向", 9}, {"帧ID", 11},
    {"帧类型", 7}, {"帧格式", 7}, {"数据长度", 9}, {"数据", 24},
};

std::size_t DisplayWidth(std::string_view text) noexcept
{
    // Counting is per byte: an ASCII byte adds one cell, a lead byte adds two, and continuation
    // bytes add nothing. For example, "ab" followed by one three-byte character is 5 bytes and 4
    // cells.
    std::size_t cells = 0;
    for (unsigned char c : text) {
        if (c < 0x80)
            cells += 1;
        else if ((c & 0xC0) != 0x80)
            cells += 2;  // lead byte of a multi-byte character
    }
    return cells;
}

namespace {

// Longest field a row holds (ShortText capacities stay well below this).
constexpr std::size_t kMaxField = 28;

inline char* PutPadded(char* p, std::string_view text, int width) noexcept
{
    // The width is counted only on the bytes actually copied, so the padding matches what was
    // written. For example, a 5-cell "0x123" in an 11-cell column gets 6 blanks, while a text of
    // 11 cells or more gets none.
    const std::size_t n = text.size() < kMaxField ? text.size() : kMaxField;
    std::memcpy(p, text.data(), n);
    p += n;
    const std::size_t cells = DisplayWidth(text.substr(0, n));
    if (cells < static_cast<std::size_t>(width)) {
        const std::size_t pad = static_cast<std::size_t>(width) - cells;
        std::memset(p, ' ', pad);
        p += pad;
    }
    return p;
}

// A CSV field is copied as it is, up to kMaxField bytes, with no padding and no quoting.
inline char* PutField(char* p, std::string_view text) noexcept
{
    const std::size_t n = text.size() < kMaxField ? text.size() : kMaxField;
    std::memcpy(p, text.data(), n);
    return p + n;
}

inline char* PutCrLf(char* p) noexcept
{
    p[0] = '\r';
    p[1] = '\n';
    return p + 2;
}

template <class Fn>
void AppendLine(std::string& out, Fn format)
{
    // The string first grows by the longest possible line, so the formatter can write in place,
    // and is then cut back to the length the formatter returned. For example, 100 bytes of content
    // and a 90-byte line give a size of 356, then 190.
    const std::size_t at = out.size();
    out.resize(at + kMaxLineBytes);
    const std::size_t n = format(out.data() + at);
    out.resize(at + n);
}

}  // namespace

std::size_t FormatTextHeader(char* out) noexcept
{
    char* p = out;
    // The header takes its widths from the table, but FormatTextRow spells the same widths out
    // again, so the two must be kept equal for the columns to line up.
    for (const TraceColumn& c : kTraceColumns)
        p = PutPadded(p, c.caption, c.textWidth);
    return static_cast<std::size_t>(PutCrLf(p) - out);
}

std::size_t FormatTextRow(const CBUSTraceItem& row, char* out) noexcept
{
    char* p = out;
    p = PutPadded(p, row.Index, 8);
    p = PutPadded(p, row.Time, 13);
    p = PutPadded(p, row.Direction, 9);
    p = PutPadded(p, row.Id, 11);
    p = PutPadded(p, row.Type, 7);
    p = PutPadded(p, row.Format, 7);
    p = PutPadded(p, row.Dlc, 9);
    p = PutPadded(p, row.Data, 24);
    return static_cast<std::size_t>(PutCrLf(p) - out);
}

std::size_t FormatCsvHeader(char* out) noexcept
{
    char* p = out;
    // A comma goes before every field except the first, so eight fields give seven commas.
    for (int k = 0; k < kColumnCount; ++k) {
        if (k > 0) *p++ = ',';
        p = PutField(p, kTraceColumns[k].caption);
    }
    return static_cast<std::size_t>(PutCrLf(p) - out);
}

std::size_t FormatCsvRow(const CBUSTraceItem& row, char* out) noexcept
{
    char* p = out;
    p = PutField(p, row.Index);
    *p++ = ',';
    p = PutField(p, row.Time);
    *p++ = ',';
    p = PutField(p, row.Direction);
    *p++ = ',';
    p = PutField(p, row.Id);
    *p++ = ',';
    p = PutField(p, row.Type);
    *p++ = ',';
    p = PutField(p, row.Format);
    *p++ = ',';
    p = PutField(p, row.Dlc);
    *p++ = ',';
    p = PutField(p, row.Data);
    return static_cast<std::size_t>(PutCrLf(p) - out);
}

void AppendTextHeader(std::string& out) { AppendLine(out, [](char* p) { return FormatTextHeader(p); }); }
void AppendTextRow(std::string& out, const CBUSTraceItem& row)
{
    AppendLine(out, [&](char* p) { return FormatTextRow(row, p); });
}
void AppendCsvHeader(std::string& out) { AppendLine(out, [](char* p) { return FormatCsvHeader(p); }); }
void AppendCsvRow(std::string& out, const CBUSTraceItem& row)
{
    AppendLine(out, [&](char* p) { return FormatCsvRow(row, p); });
}

void CLineBuffer::reserve(std::size_t bytes)
{
    // The buffer never shrinks. Only the used bytes are copied into the new block, and the room
    // past size_ is left uncleared.
    if (bytes <= cap_) return;
    std::unique_ptr<char[]> grown(new char[bytes]);
    if (size_) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    cap_ = bytes;
}

const char* ExtensionOf(Format format) noexcept
{
    switch (format) {
    case Format::Text: return "txt";
    case Format::Csv: return "csv";
    case Format::Workbook: return "xlsx";
    }
    // This line is reached only for a value that is none of the enumerators.
    return "csv";
}

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    // Only ASCII letters are folded; every other byte, UTF-8 included, must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

Target ResolveTarget(const std::string& chosenPath, Format selectedFilter)
{
    Target t{chosenPath, selectedFilter};
    // Only the part after the last slash counts as the name. So "/a.b/trace" has its dot at 2,
    // before nameStart 5, and gets the filter's extension appended.
    const std::size_t slash = chosenPath.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = chosenPath.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= nameStart || dot + 1 == chosenPath.size()) {
        // A trailing dot counts as no extension and is not doubled: "log." with the Text filter
        // becomes "log.txt".
        if (!t.path.empty() && t.path.back() != '.') t.path += '.';
        t.path += ExtensionOf(selectedFilter);
        return t;
    }
    const std::string_view ext(chosenPath.data() + dot + 1, chosenPath.size() - dot - 1);
    // An unknown extension keeps both the path and the selected format. For example, "trace.TXT"
    // with the Csv filter gives Text, while "trace.log" stays Csv.
    for (Format f : {Format::Text, Format::Csv, Format::Workbook})
        if (EqualsNoCase(ext, ExtensionOf(f))) t.format = f;
    return t;
}

int FileErrorCause(int err) noexcept
{
    // Every errno value not listed gives the generic cause 1, and cause 14 is never returned here.
    switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return 5;
    case EBADF:
    case EINVAL: return 6;
    case EBUSY: return 7;
    case EMLINK: return 8;
    case ESPIPE: return 9;
    case EIO: return 10;
    case EAGAIN: return 11;
    case ENOLCK:
    case EDEADLK: return 12;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 13;
    default: return 1;
    }
}

}  // namespace tracefile
