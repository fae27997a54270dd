// Files of the trace saves: a plain file descriptor with positioned writes,
// the claim on a save target, and the test for a target open in a
// spreadsheet program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "replacefile.h"

namespace tracefile {

// An open file written by one save. Every call returns false on failure and
// keeps the errno in Error(). Not thread-safe: one save thread uses it.
class COutFile {
public:
    COutFile() = default;
    ~COutFile();
    COutFile(const COutFile&) = delete;
    COutFile& operator=(const COutFile&) = delete;

    // Creates the file or opens an existing one for reading and writing
    // (its contents stay until Truncate); anything but a regular file is
    // refused.
    bool Open(const std::string& path);
    // Takes over an open descriptor.
    void Adopt(int fd);
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    bool WriteAt(uint64_t offset, std::string_view data);
    // Reads `n` bytes at `offset` (fewer at the end of the file).
    bool ReadAt(uint64_t offset, std::size_t n, std::string& out);
    bool Size(uint64_t& size);
    // Makes sure of the disk blocks of `length` bytes from `offset` without
    // changing the file's size, so that writes into them cannot run out of
    // space. A file system that cannot reserve is left to its writes.
    bool Reserve(uint64_t offset, uint64_t length);
    // Writes at the end of what this object wrote last (Append after Open
    // starts at 0).
    bool Append(std::string_view data);
    bool Truncate(uint64_t size);
    bool Sync();
    bool Close();

    uint64_t AppendPosition() const { return appendAt_; }
    int Error() const { return error_; }

    // Test hook for the whole process: after `bytes` more bytes have been
    // written by any COutFile, the next write fails with `err`. bytes < 0
    // switches it off.
    static void InjectWriteFailure(int64_t bytes, int err);

    // Test seam for the whole process: the system calls through which every
    // COutFile changes its file, with the system's conventions (-1 and
    // errno). An empty member, or no table, is the system's own call. The
    // table must outlive its use.
    struct SystemCalls {
        std::function<ssize_t(int fd, const void* data, std::size_t n, off_t offset)> pwrite;
        std::function<int(int fd, int mode, off_t offset, off_t length)> fallocate;
        std::function<int(int fd, off_t size)> ftruncate;
        std::function<int(int fd)> fdatasync;
    };
    static void SetSystemCallsForTesting(const SystemCalls* calls);

private:
    bool Fail(int err);

    int fd_ = -1;
    uint64_t appendAt_ = 0;
    int error_ = 0;
};

// The claim of one save on its target file. While a claim is held no other
// save of this process or of another process that claims the same file can
// get one: the process keeps a registry of claimed files (a symbolic link
// counts as the file it names), and the claim holds an exclusive flock on
// the target when it exists. A claim for writing creates a missing target
// (removed again when the claim is let go without a Commit, if its name
// still names the file the claim made); any other claim
// leaves the folder alone, and its save replaces the target through a
// temporary (Replace).
class CTargetClaim {
public:
    ~CTargetClaim();
    CTargetClaim(const CTargetClaim&) = delete;
    CTargetClaim& operator=(const CTargetClaim&) = delete;

    // Null, with errno in *err, when the target is claimed already (EAGAIN),
    // is no regular file (a folder EISDIR; a FIFO, socket or device EINVAL:
    // refused without waiting), or cannot be opened or created (a missing
    // folder, no rights, ...).
    // `forWriting`: the claim's descriptor is opened for reading and
    // writing, so that the save writes through it (real-time saves).
    static std::unique_ptr<CTargetClaim> Acquire(const std::string& path, bool forWriting, int* err);

    const std::string& Path() const { return path_; }
    // The claim's descriptor; -1 for a target that did not exist.
    int Fd() const { return fd_; }
    // The file now holds what the save wrote: keep it when the claim goes.
    void Commit() { committed_ = true; }
    // Renames the finished temporary over the target. A target that did not
    // exist when it was claimed and has been made since by another program
    // is replaced only when no save holds it (else EAGAIN). False with errno
    // in *err.
    bool Replace(CReplacement& temporary, int* err);

private:
    CTargetClaim() = default;
    // Holds the flock on `fd` and keeps it; closes it when another save holds it.
    bool Lock(int fd, int* err);

    std::string path_;
    std::string file_;  // the file the path names (links followed)
    std::string key_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

// True when a spreadsheet program has the file open: LibreOffice keeps a lock
// file ".~lock.<name>#" beside every document it has open.
bool IsOpenInSpreadsheet(const std::string& path);

}  // namespace tracefile
