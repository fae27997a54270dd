// Trace files: the column table and the line formats of text and CSV files.
//
// Every trace file (text, CSV, workbook; saved at once or recorded while the
// bus runs) has the same eight columns: row number, time, direction,
// identifier, frame type, frame format, data length and data. The captions
// and the text-file widths live here, in one table.
//
// Files are UTF-8 without a byte-order mark, lines end in CR LF. Text columns
// are padded with blanks to their width counted in display cells (1 per
// ASCII character, 2 per other character), so the columns line up in a
// fixed-pitch font; a text as wide as its column or wider is written whole
// and gets no blank. CSV fields are joined by "," and never quoted: the row
// texts hold no comma.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "bustraceitem.h"

namespace tracefile {

inline constexpr int kColumnCount = CBUSTraceItem::kTextCount;

struct TraceColumn {
    const char* caption;  // UTF-8
    int textWidth;        // display cells in a text file, caption and blanks included
};

// Columns in file order.
extern const TraceColumn kTraceColumns[kColumnCount];

// Display cells of a UTF-8 text: 1 per ASCII character, 2 per other character.
std::size_t DisplayWidth(std::string_view text) noexcept;

// Longest line a row or the header can give, CR LF included.
inline constexpr std::size_t kMaxLineBytes = 256;

// Writes one line into `out` (at least kMaxLineBytes) and returns its length.
std::size_t FormatTextHeader(char* out) noexcept;
std::size_t FormatTextRow(const CBUSTraceItem& row, char* out) noexcept;
std::size_t FormatCsvHeader(char* out) noexcept;
std::size_t FormatCsvRow(const CBUSTraceItem& row, char* out) noexcept;

// The same, appended to a string.
void AppendTextHeader(std::string& out);
void AppendTextRow(std::string& out, const CBUSTraceItem& row);
void AppendCsvHeader(std::string& out);
void AppendCsvRow(std::string& out, const CBUSTraceItem& row);

// A growing buffer that lines are formatted into directly (no clearing of
// the room first), for writers that gather many lines per file write.
class CLineBuffer {
public:
    void AppendTextHeader() { Commit(FormatTextHeader(Room())); }
    void AppendTextRow(const CBUSTraceItem& row) { Commit(FormatTextRow(row, Room())); }
    void AppendCsvHeader() { Commit(FormatCsvHeader(Room())); }
    void AppendCsvRow(const CBUSTraceItem& row) { Commit(FormatCsvRow(row, Room())); }

    std::string_view view() const { return std::string_view(data_.get(), size_); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void reserve(std::size_t bytes);

private:
    // At least kMaxLineBytes of room after the end.
    char* Room()
    {
        if (cap_ - size_ < kMaxLineBytes) reserve(cap_ < (1u << 16) ? (1u << 17) : cap_ * 2);
        return data_.get() + size_;
    }
    void Commit(std::size_t n) { size_ += n; }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

// The three file formats.
enum class Format {
    Text,      // ".txt"
    Csv,       // ".csv"
    Workbook,  // ".xlsx"
};

// The extension written for a format, without the dot.
const char* ExtensionOf(Format format) noexcept;

// The target a save dialog's answer stands for. The extension of the file
// name is compared without regard to case: "txt", "csv" and "xlsx" choose
// their format; a name without an extension gets the extension of the
// selected filter appended and is written in its format; any other
// extension is kept and the file is written in the selected filter's format.
struct Target {
    std::string path;
    Format format = Format::Csv;
};
Target ResolveTarget(const std::string& chosenPath, Format selectedFilter);

// The cause number of the message "文件操作失败的原因是:%d" for an errno
// value: 0 none, 1 generic, 2 file not found, 3 bad path, 4 too many open
// files, 5 access denied, 6 invalid file, 7 removing the current directory,
// 8 directory full, 9 bad seek, 10 hardware I/O error, 11 sharing violation,
// 12 lock violation, 13 disk full, 14 end of file.
int FileErrorCause(int err) noexcept;

}  // namespace tracefile
