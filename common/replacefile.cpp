#include "replacefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

std::atomic<unsigned> g_tempCounter{0};

// Names of the temporaries this process's writes use now: a temporary of
// this process that is not among them was left by a write that died with an
// earlier process of the same id, and is stale.
std::mutex g_inUseLock;
std::set<std::string>& InUse()
{
    static std::set<std::string> names;
    return names;
}

bool IsInUse(const std::string& name)
{
    std::lock_guard<std::mutex> guard(g_inUseLock);
    return InUse().count(name) != 0;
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

// The writer's process id of a temporary's name ".<name>.tmp<pid>_<n>", or 0
// when the name is not one of a temporary.
pid_t TempOwner(std::string_view name)
{
    const std::size_t tmp = name.rfind(".tmp");
    if (name.empty() || name[0] != '.' || tmp == std::string_view::npos || tmp < 2) return 0;
    name.remove_prefix(tmp + 4);
    const std::size_t us = name.find('_');
    if (us == 0 || us == std::string_view::npos || us + 1 == name.size() || us > 9) return 0;
    pid_t pid = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == us) continue;
        if (name[i] < '0' || name[i] > '9') return 0;
        if (i < us) pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

void RemoveStaleIn(const std::string& folder)
{
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return;
    const pid_t self = getpid();
    while (const dirent* e = readdir(d)) {
        const pid_t owner = TempOwner(e->d_name);
        if (owner <= 0) continue;
        if (owner == self ? IsInUse(e->d_name) : !(kill(owner, 0) != 0 && errno == ESRCH)) continue;
        const std::string temp = folder + e->d_name;
        struct stat st {};
        if (lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(temp.c_str());
    }
    closedir(d);
}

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
    const std::string prefix = "." + NameOf(target_) + ".tmp" + std::to_string(getpid()) + "_";
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string name = prefix + std::to_string(g_tempCounter++);
        {
            std::lock_guard<std::mutex> guard(g_inUseLock);
            InUse().insert(name);
        }
        temp_ = folder + name;
        // Created with no more rights than the file it replaces.
        fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
        if (fd_ < 0) {
            const int err = errno;
            {
                std::lock_guard<std::mutex> guard(g_inUseLock);
                InUse().erase(name);
            }
            temp_.clear();
            if (err != EEXIST) return Fail(err);  // e.g. the folder is missing
        }
    }
    if (fd_ < 0) return Fail(EEXIST);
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
    {
        std::lock_guard<std::mutex> guard(g_inUseLock);
        InUse().erase(NameOf(temp_));
    }
    temp_.clear();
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
        unlink(temp_.c_str());
        std::lock_guard<std::mutex> guard(g_inUseLock);
        InUse().erase(NameOf(temp_));
        temp_.clear();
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
