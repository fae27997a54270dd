#include "replacefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

constexpr std::string_view kTempMark = ".pexadrin-tmp";

std::atomic<unsigned long> g_tempCounter{0};

// The sweep's lock attempt (flock's conventions); tests stand in for it.
std::atomic<int (*)(int, int)> g_sweepLock{nullptr};

int SweepLock(int fd, int operation)
{
    const auto lock = g_sweepLock.load();
    return lock ? lock(fd, operation) : flock(fd, operation);
}

// The names of the temporaries this process writes, from just before each
// is made until it is renamed or removed. The sweep passes them over before
// it opens or locks anything: where flock() is carried out by per-process
// record locks (NFS), a lock attempt of this process succeeds on a temporary
// that another of its threads holds, and closing the sweep's descriptor
// would even drop that thread's lock. A name holds this process's id and a
// number it never gives twice, so a name of another writer is never passed
// over unless it is the same as one of ours (then it stays for a later sweep).
std::mutex g_liveLock;

std::set<std::string, std::less<>>& LiveTemporaries()
{
    static std::set<std::string, std::less<>> live;
    return live;
}

void MarkLive(const std::string& name)
{
    std::lock_guard lock(g_liveLock);
    LiveTemporaries().insert(name);
}

void MarkGone(const std::string& name)
{
    std::lock_guard lock(g_liveLock);
    LiveTemporaries().erase(name);
}

bool IsLiveHere(std::string_view name)
{
    std::lock_guard lock(g_liveLock);
    return LiveTemporaries().count(name) != 0;
}

// The folder of `path` with its '/' ("" for the current folder) and the name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllDigits(std::string_view s)
{
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// True for a name ".<name>.<pid>-<n>.pexadrin-tmp".
bool IsTemporaryName(std::string_view name)
{
    if (name.size() <= kTempMark.size() || name[0] != '.' || name.substr(name.size() - kTempMark.size()) != kTempMark)
        return false;
    name.remove_suffix(kTempMark.size());
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || !AllDigits(name.substr(dash + 1))) return false;
    name.remove_suffix(name.size() - dash);
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && AllDigits(name.substr(dot + 1));
}

std::size_t NameMax(const std::string& folder)
{
    const long max = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : NAME_MAX;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes the temporary `name` of folder `dir` for its lock and removes it
// when no writer holds it. The lock is held until the name is gone, so a
// writer never loses a temporary it holds.
void RemoveIfAbandoned(int dir, const char* name)
{
    if (IsLiveHere(name)) return;
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;  // no device is opened
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(dir, name, O_RDONLY | flags);
    if (fd < 0) return;
    bool locked = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SweepLock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EBADF && S_ISREG(st.st_mode)) {
        // Where flock() is passed on as a byte-range lock (NFS), an exclusive
        // one needs a descriptor open for writing.
        close(fd);
        fd = openat(dir, name, O_WRONLY | flags);
        if (fd < 0) return;
        locked = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SweepLock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    struct stat now {};
    if (locked && fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, now)) unlinkat(dir, name, 0);
    close(fd);
}

void RemoveStaleIn(const std::string& folder)
{
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d))
        if (IsTemporaryName(e->d_name)) RemoveIfAbandoned(dirfd(d), e->d_name);
    closedir(d);
}

}  // namespace

std::string TemporaryName(std::string_view name, pid_t pid, unsigned long n, std::size_t nameMax)
{
    const std::string suffix = "." + std::to_string(pid) + "-" + std::to_string(n) + std::string(kTempMark);
    const std::size_t room = nameMax > suffix.size() + 1 ? nameMax - suffix.size() - 1 : 0;
    if (name.size() > room) {
        // Cut before the character that does not fit whole (UTF-8).
        std::size_t keep = room;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep);
    }
    return "." + std::string(name) + suffix;
}

namespace {

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Locks a temporary just made at `path` and checks that the name is still
// its own: a sweep may have taken the file between its creation and the
// lock. Without locks on this file system it is kept unlocked (no sweep can
// take it either).
bool HoldAsOwn(int fd, const std::string& path)
{
    while (flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno != EWOULDBLOCK;
    struct stat own {}, named {};
    return fstat(fd, &own) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(own, named);
}

void SyncFolder(const std::string& folder)
{
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace

bool ResolveLinks(const std::string& path, std::string& resolved)
{
    std::string p = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (hops == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        char buf[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), buf, sizeof buf);
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) == sizeof buf) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string link(buf, static_cast<std::size_t>(n));
        p = link.front() == '/' ? link : FolderOf(p) + link;
    }
    resolved = std::move(p);
    return true;
}

void RemoveStaleTemporaries(const std::string& path)
{
    RemoveStaleIn(FolderOf(path));
}

void SetSweepLockForTesting(int (*lock)(int fd, int operation))
{
    g_sweepLock.store(lock);
}

CReplacement::~CReplacement() { Discard(); }

bool CReplacement::Fail(int err)
{
    error_ = err ? err : EIO;
    return false;
}

bool CReplacement::Begin(const std::string& path)
{
    Discard();
    error_ = 0;
    if (!ResolveLinks(path, target_)) return Fail(errno);
    struct stat st {};
    const bool keepMode = stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const mode_t mode = keepMode ? st.st_mode & 07777 : 0666;
    const std::string folder = FolderOf(target_);
    RemoveStaleIn(folder);
    const std::size_t nameMax = NameMax(folder);
    const std::string name = NameOf(target_);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string tempName = TemporaryName(name, getpid(), g_tempCounter++, nameMax);
        const std::string temp = folder + tempName;
        MarkLive(tempName);  // before it exists: no sweep of this process ever takes it
        // Created with no more rights than the file it replaces.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
        if (fd < 0) {
            const int err = errno;
            MarkGone(tempName);
            if (err != EEXIST) return Fail(err);  // e.g. the folder is missing
            continue;
        }
        if (!HoldAsOwn(fd, temp)) {
            close(fd);  // another process's sweep took it before the lock: it removes it
            MarkGone(tempName);
            continue;
        }
        fd_ = fd;
        temp_ = temp;
    }
    if (fd_ < 0) return Fail(EEXIST);
    lockFd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lockFd_ < 0) {
        const int err = errno;
        Discard();
        return Fail(err);
    }
    if (keepMode && fchmod(fd_, mode) != 0) {
        const int err = errno;
        Discard();
        return Fail(err);
    }
    return true;
}

bool CReplacement::Commit(Mode mode)
{
    if (temp_.empty()) return Fail(EBADF);
    if (fd_ >= 0) {
        const bool synced = fsync(fd_) == 0;
        const int err = errno;
        const int closed = close(fd_);
        fd_ = -1;
        if (!synced || closed != 0) {
            const int e = !synced ? err : errno;
            Discard();
            return Fail(e);
        }
    }
    int r;
    if (mode == Mode::OnlyIfNew) {
        r = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) r = rename(temp_.c_str(), target_.c_str());
        if (r != 0 && errno == EEXIST) return Fail(EEXIST);  // the temporary stays for another Commit
    } else {
        r = rename(temp_.c_str(), target_.c_str());
    }
    if (r != 0) {
        const int err = errno;
        Discard();
        return Fail(err);
    }
    MarkGone(NameOf(temp_));
    temp_.clear();
    close(lockFd_);
    lockFd_ = -1;
    SyncFolder(FolderOf(target_));
    return true;
}

void CReplacement::Discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());  // under the lock, so no sweep takes a file of that name meanwhile
        MarkGone(NameOf(temp_));
        temp_.clear();
    }
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
}

bool ReplaceFileContents(const std::string& path, std::string_view content)
{
    int err = 0;
    {
        CReplacement replacement;
        if (!replacement.Begin(path)) {
            err = replacement.Error();
        } else if (!WriteAll(replacement.Fd(), content)) {
            err = errno;
        } else if (!replacement.Commit()) {
            err = replacement.Error();
        } else {
            return true;
        }
    }
    // Set after the temporary is gone: its removal may change errno.
    errno = err != 0 ? err : EIO;
    return false;
}
