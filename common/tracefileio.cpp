/*
 * Holds the descriptor wrapper COutFile, the process-wide registry behind CTargetClaim, and the
 * test for a spreadsheet's lock file. COutFile sends its writes, reservations, truncations and
 * syncs through Sys* wrappers that use a test table when one is set. WriteAt first draws on a
 * process-wide budget of bytes for an injected failure. CTargetClaim::Acquire follows links,
 * registers a key in a set guarded by a mutex, opens or creates the target and takes a
 * non-blocking flock. Replace commits a CReplacement under that claim, and the destructor removes
 * an uncommitted file the claim made, then drops the key.
 */
#include "tracefileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include "regularfile.h"

namespace tracefile {

namespace {

// The table is loaded on every call, so a table set by SetSystemCallsForTesting applies from the
// next call of any COutFile. No table, or an empty member, falls back to the system call.
std::atomic<const COutFile::SystemCalls*> g_calls{nullptr};

ssize_t SysPwrite(int fd, const void* data, std::size_t n, off_t offset)
{
    const COutFile::SystemCalls* c = g_calls.load();
    return c && c->pwrite ? c->pwrite(fd, data, n, offset) : ::pwrite(fd, data, n, offset);
}
int SysFallocate(int fd, int mode, off_t offset, off_t length)
{
    const COutFile::SystemCalls* c = g_calls.load();
    return c && c->fallocate ? c->fallocate(fd, mode, offset, length) : ::fallocate(fd, mode, offset, length);
}
int SysFtruncate(int fd, off_t size)
{
    const COutFile::SystemCalls* c = g_calls.load();
    return c && c->ftruncate ? c->ftruncate(fd, size) : ::ftruncate(fd, size);
}
int SysFdatasync(int fd)
{
    const COutFile::SystemCalls* c = g_calls.load();
    return c && c->fdatasync ? c->fdatasync(fd) : ::fdatasync(fd);
}

// This holds the bytes still allowed before the injected failure; -1 means no failure is pending.
std::atomic<int64_t> g_failAfter{-1};
std::atomic<int> g_failErr{0};

// Applies a pending injected failure to a write of `bytes`: true when this
// write fails, after writing the first `bytes` (lowered) of it.
bool InjectedFailure(std::size_t& bytes, int& err)
{
    // The compare-exchange loop makes each concurrent write take its share of the budget exactly
    // once. For example, with a budget of 10, a 4-byte write leaves 6 and succeeds; a following
    // 8-byte write exceeds 6, writes 6 bytes, fails and sets the budget back to -1. A write of
    // exactly the remaining bytes still succeeds.
    int64_t left = g_failAfter.load();
    for (;;) {
        if (left < 0) return false;
        const int64_t n = static_cast<int64_t>(bytes);
        const bool hit = n > left;
        if (g_failAfter.compare_exchange_weak(left, hit ? -1 : left - n)) {
            if (!hit) return false;
            bytes = static_cast<std::size_t>(left);
            err = g_failErr.load();
            return true;
        }
    }
}

std::string DirOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // For example, "trace.csv" gives ".", "/trace.csv" gives "/" and "a/b.csv" gives "a".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The registry key of a target: its folder resolved, then its name.
std::string KeyOf(const std::string& file)
{
    char resolved[PATH_MAX];
    const std::string dir = DirOf(file);
    // Only the folder is resolved, so two spellings of one folder give the same key. When it
    // cannot be resolved, the path as given becomes the key.
    if (!realpath(dir.c_str(), resolved)) return file;
    return std::string(resolved) + "/" + NameOf(file);
}

std::mutex g_claimLock;
std::set<std::string>& Claimed()
{
    // This set is read and changed only while g_claimLock is held.
    static std::set<std::string> claimed;
    return claimed;
}

}  // namespace

void COutFile::InjectWriteFailure(int64_t bytes, int err)
{
    // The error is stored before the budget, so a write that sees the new budget also reads its
    // error.
    g_failErr.store(err);
    g_failAfter.store(bytes);
}

void COutFile::SetSystemCallsForTesting(const SystemCalls* calls) { g_calls.store(calls); }

COutFile::~COutFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool COutFile::Fail(int err)
{
    error_ = err;
    return false;
}

bool COutFile::Open(const std::string& path)
{
    if (fd_ >= 0) Close();
    const int fd = OpenRegularFile(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) return Fail(errno);
    Adopt(fd);
    return true;
}

void COutFile::Adopt(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    // A new descriptor starts appending at 0 whatever its size, and any earlier error is
    // forgotten.
    appendAt_ = 0;
    error_ = 0;
}

bool COutFile::WriteAt(uint64_t offset, std::string_view data)
{
    if (fd_ < 0) return Fail(EBADF);
    std::size_t allowed = data.size();
    int injected = 0;
    // With an injected failure, only the allowed prefix is written before the call fails with the
    // injected errno.
    const bool fail = InjectedFailure(allowed, injected);
    std::size_t done = 0;
    // pwrite may take fewer bytes than asked, so the loop goes on from done; EINTR retries the
    // same step.
    while (done < allowed) {
        const ssize_t n = SysPwrite(fd_, data.data() + done, allowed - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (n == 0) return Fail(ENOSPC);  // a write that takes nothing would take nothing forever
        done += static_cast<std::size_t>(n);
    }
    if (fail) return Fail(injected);
    return true;
}

bool COutFile::ReadAt(uint64_t offset, std::size_t n, std::string& out)
{
    if (fd_ < 0) return Fail(EBADF);
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        // Zero bytes means end of file: the call still succeeds, and out is cut to what was read.
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    out.resize(done);
    return true;
}

bool COutFile::Size(uint64_t& size)
{
    if (fd_ < 0) return Fail(EBADF);
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return Fail(errno);
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool COutFile::Reserve(uint64_t offset, uint64_t length)
{
    if (fd_ < 0) return Fail(EBADF);
    if (length == 0) return true;
    for (;;) {
        if (SysFallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0)
            return true;
        // Only EINTR is retried; every other errno ends the loop.
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP || errno == ENOSYS) return true;
        return Fail(errno);
    }
}

bool COutFile::Append(std::string_view data)
{
    if (!WriteAt(appendAt_, data)) return false;
    // The position moves only after all the data is written, so a failed Append can be retried at
    // the same offset.
    appendAt_ += data.size();
    return true;
}

bool COutFile::Truncate(uint64_t size)
{
    if (fd_ < 0) return Fail(EBADF);
    if (SysFtruncate(fd_, static_cast<off_t>(size)) != 0) return Fail(errno);
    // The append position is pulled back to the new size, so the next Append does not leave a gap
    // after the end.
    if (appendAt_ > size) appendAt_ = size;
    return true;
}

bool COutFile::Sync()
{
    if (fd_ < 0) return Fail(EBADF);
    if (SysFdatasync(fd_) != 0) return Fail(errno);
    return true;
}

bool COutFile::Close()
{
    if (fd_ < 0) return true;
    const int r = ::close(fd_);
    // fd_ is cleared before the result is checked, so neither a retry nor the destructor closes it
    // again.
    fd_ = -1;
    if (r != 0 && errno != EINTR) return Fail(errno);
    return true;
}

std::unique_ptr<CTargetClaim> CTargetClaim::Acquire(const std::string& path, bool forWriting, int* err)
{
    // On failure the half-made claim is dropped, and its destructor takes back any key it
    // registered.
    auto fail = [err](int e) {
        if (err) *err = e;
        return std::unique_ptr<CTargetClaim>();
    };
    std::unique_ptr<CTargetClaim> claim(new CTargetClaim);
    claim->path_ = path;
    if (!ResolveLinks(path, claim->file_)) return fail(errno);
    claim->key_ = KeyOf(claim->file_);
    {
        std::lock_guard<std::mutex> guard(g_claimLock);
        // A second claim of the same key in this process gets EAGAIN before any file is opened.
        // Its key_ is cleared so that its destructor does not erase the first claim's entry.
        if (!Claimed().insert(claim->key_).second) {
            claim->key_.clear();
            return fail(EAGAIN);
        }
    }
    // From here the destructor takes the key out of the registry again.
    // A recording writes in place; what dead saves left in the folder goes.
    if (forWriting) RemoveStaleTemporaries(claim->file_);
    const char* file = claim->file_.c_str();
    // A FIFO, socket, device or folder is refused here, before the save
    // starts: none of them is a file to save into, and a FIFO would hold the
    // open until a reader came.
    int fd = OpenRegularFile(file, forWriting ? O_RDWR : O_RDONLY);
    if (fd < 0 && errno == ENOENT) {
        if (!forWriting) return claim;  // nothing to lock: Replace makes it only if it is still missing
        // O_EXCL makes creation succeed only when no one made the file after the failed open;
        // created_ then marks it for removal unless it is committed.
        fd = OpenRegularFile(file, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) claim->created_ = true;
    }
    if (fd < 0) return fail(errno);
    // Lock has already set *err and closed fd at this point.
    if (!claim->Lock(fd, err)) return std::unique_ptr<CTargetClaim>();
    return claim;
}

bool CTargetClaim::Lock(int fd, int* err)
{
    // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK instead of
    // waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return true;
    }
    if (err) *err = errno == EWOULDBLOCK ? EAGAIN : errno;
    ::close(fd);  // the file is another save's
    return false;
}

bool CTargetClaim::Replace(CReplacement& temporary, int* err)
{
    // No descriptor means the target was missing when it was claimed for reading.
    if (fd_ < 0) {
        if (temporary.Commit(CReplacement::Mode::OnlyIfNew)) return true;
        if (temporary.Error() != EEXIST) {
            if (err) *err = temporary.Error();
            return false;
        }
        // Another program made the target meanwhile.
        const int fd = OpenRegularFile(file_.c_str(), O_RDONLY);
        if (fd < 0) {
            if (err) *err = errno;
            return false;
        }
        if (!Lock(fd, err)) return false;
    }
    if (temporary.Commit()) return true;
    if (err) *err = temporary.Error();
    return false;
}

CTargetClaim::~CTargetClaim()
{
    if (fd_ >= 0) {
        // Only the file this claim made goes: one put at its name since (the
        // file replaced, its folder deleted and made anew) is someone else's.
        struct stat made{}, named{};
        // The device and inode of the open file are compared with what the name now names. lstat
        // is used so that a link put at the name is not followed.
        if (created_ && !committed_ && ::fstat(fd_, &made) == 0 && ::lstat(file_.c_str(), &named) == 0 &&
            made.st_dev == named.st_dev && made.st_ino == named.st_ino)
            ::unlink(file_.c_str());
        ::close(fd_);
    }
    // An empty key means this claim never entered the registry.
    if (!key_.empty()) {
        std::lock_guard<std::mutex> guard(g_claimLock);
        Claimed().erase(key_);
    }
}

bool IsOpenInSpreadsheet(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // For example, "/d/trace.xlsx" gives "/d/.~lock.trace.xlsx#", and a bare name is looked up in
    // the current folder. Only the lock file's existence is tested; any stat failure counts as not
    // open.
    const std::string lock = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".~lock." +
                             NameOf(path) + "#";
    struct stat st{};
    return ::stat(lock.c_str(), &st) == 0;
}

}  // namespace tracefile
