// A workbook (.xlsx, Office Open XML) written row by row and readable at
// every checkpoint, also while it is still being written.
//
// The file is a zip archive. Styles and package relations are fixed entries
// at its start; then come the worksheets in order. Finished worksheets are
// fixed entries. The current worksheet is deflated with a sync flush at
// every checkpoint and ended by a small final stored block that holds its
// closing tags; behind it stand the parts that list the worksheets, the
// central directory and the end record. Offsets from 4 GiB on are written as
// ZIP64 records.
//
// A checkpoint writes, in one write, the tail region: the new rows over the
// old closing block, then a new closing block, the listing parts, the
// central directory and the end record. It cuts the file there, corrects
// the checksum and sizes in the local headers of the current worksheet and
// of a worksheet finished since the last checkpoint, and syncs. What holds:
// - Nothing reaches the file between checkpoints: a process killed between
//   two checkpoints leaves the complete workbook of the first.
// - Before anything is overwritten, the bytes the checkpoint overwrites are
//   read and kept, and the space it adds beyond the end of the file is
//   reserved: a disk too full for the checkpoint fails it untouched (where
//   the file system cannot reserve, the failed write is undone as below).
// - Any failed write, cut or sync of a checkpoint cuts the file back to its
//   former length and puts the kept bytes back, so the file is the workbook
//   of the last checkpoint, byte for byte. On a file system that overwrites
//   in place, putting back needs no new space.
// - A kill can leave a file no reader opens only during the write of the
//   tail region, or while a failed checkpoint is being put back. From the
//   end of the tail region's write until the local-header corrections right
//   after it (12 bytes each), the central directory already describes the
//   new checkpoint while those local headers still hold the last one's
//   checksum and sizes: readers that go by the central directory (Python's
//   zipfile, and so openpyxl) read the new checkpoint, a reader that
//   compares the two may call it damaged.
// - A power loss keeps what the sync of the last finished checkpoint made
//   durable; within a checkpoint the disk may hold any mix of old and new.
//
// Every column and every written cell has the text format "@"; cells are
// inline strings. Cell text is UTF-8 and always written valid: bytes that
// are not UTF-8 become U+FFFD; control characters (tab and line feed stay),
// CR, U+FFFE and U+FFFF become the format's escape "_xHHHH_", and a literal
// "_xHHHH_" has its "_" escaped so that it reads back as written; a text
// longer than a cell holds (32,767 characters, counted in UTF-16 units) is
// cut at a character boundary. Rows are written in increasing order, cells
// of a row in increasing column order; a checkpoint ends the row being
// written.
//
// One thread uses a writer. Every call returns false once a call failed;
// Error() has the errno.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tracefileio.h"

namespace tracefile {

class CWorkbookWriter {
public:
    struct Options {
        // Offsets at or above this are written as ZIP64 records (tests lower it).
        uint64_t zip64From = 0xFFFFFFFFull;
        // zlib level of the worksheets.
        int level = 1;
        // Widths of the first columns in characters (0: the default width).
        std::vector<double> columnWidths;
    };

    CWorkbookWriter();
    explicit CWorkbookWriter(Options options);
    ~CWorkbookWriter();
    CWorkbookWriter(const CWorkbookWriter&) = delete;
    CWorkbookWriter& operator=(const CWorkbookWriter&) = delete;

    // Creates or empties the file at `path`, or writes through a descriptor
    // that stays the caller's (it is duplicated). Nothing reaches the file
    // before the first checkpoint.
    bool Open(const std::string& path);
    bool OpenFd(int fd);

    // Starts the next worksheet, "Sheet1", "Sheet2", ...; the current one is
    // finished.
    bool BeginSheet();
    // Text of the cell at (row, column) of the current worksheet, both
    // counted from 1. Rows only go forward; within a row columns only go
    // forward. A row or column going back fails with EINVAL.
    bool SetCell(uint32_t row, uint32_t column, std::string_view text);
    // Cells 1..n of `row`.
    bool SetRow(uint32_t row, const std::string_view* texts, int n);

    // Makes the file the complete workbook of everything written so far.
    bool Checkpoint();

    // A checkpoint in two steps, so that the disk work can run on another
    // thread while rows go on: PrepareCheckpoint builds the bytes and their
    // places (the writer then counts them as written), Apply writes them,
    // cuts the file and syncs it, and returns 0 or the errno of the step
    // that failed, after putting back what the file held (see the top).
    // Apply one job before preparing the next, on the file of File(); report
    // its failure with NoteDiskFailure.
    struct DiskJob {
        std::vector<std::pair<uint64_t, std::string>> writes;
        uint64_t truncateTo = 0;
        std::vector<std::pair<uint64_t, std::string>> patches;  // after the cut
        int Apply(COutFile& file) const;
    };
    bool PrepareCheckpoint(DiskJob& job);
    COutFile& File() { return file_; }
    void NoteDiskFailure(int err);
    // Finishes the workbook and closes the file.
    bool Close();

    bool IsOpen() const { return file_.IsOpen(); }
    int Error() const { return error_; }
    int SheetCount() const { return static_cast<int>(sheetCount_); }
    // Rows started on the current worksheet (its last row number).
    uint32_t LastRow() const { return lastRow_; }

private:
    struct Entry {
        std::string name;
        uint64_t offset = 0;  // of the local header
        uint32_t crc = 0;
        uint64_t csize = 0;
        uint64_t usize = 0;
        uint16_t method = 0;
        bool headerDirty = false;  // the local header on disk lacks crc and sizes
    };

    bool Fail(int err);
    bool StartFile();
    void AddStoredEntry(std::string& out, uint64_t offset, const std::string& name, std::string_view data,
                        std::vector<Entry>& list);
    void PutLocalHeader(std::string& out, const Entry& e) const;
    bool Feed(std::string& xml, int flush);
    bool FinishSheet();
    void CloseRow();
    std::string ListingTail(uint64_t at, std::vector<Entry>& listing) const;
    void PutCentralDirectory(std::string& out, uint64_t at, const std::vector<Entry>& all) const;
    bool PrepareTail(DiskJob& job);

    Options options_;
    COutFile file_;
    int error_ = 0;
    uint16_t dosTime_ = 0;
    uint16_t dosDate_ = 0;

    std::vector<Entry> entries_;  // fixed entries and worksheets, in file order
    uint64_t stableEnd_ = 0;      // the file is final below this offset
    std::string pending_;         // bytes that follow stableEnd_, not written yet

    // The current worksheet.
    bool inSheet_ = false;
    uint32_t sheetCount_ = 0;
    z_stream zs_{};
    bool zsReady_ = false;
    std::string xml_;       // sheet text not yet deflated
    bool unflushed_ = false;  // text went into zlib since the last sync flush
    uint32_t crc_ = 0;      // of the sheet text deflated so far
    uint64_t raw_ = 0;      // bytes of sheet text deflated so far
    uint64_t deflated_ = 0; // deflate output of the sheet so far
    uint32_t lastRow_ = 0;
    uint32_t lastColumn_ = 0;
    bool rowOpen_ = false;
    bool rowEnded_ = false;  // a checkpoint ended row lastRow_
};

// "A", "B", ... "Z", "AA", ... for columns counted from 1.
std::string ColumnName(uint32_t column);

}  // namespace tracefile
