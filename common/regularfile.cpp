#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

int Refuse(mode_t type)
{
    errno = S_ISDIR(type) ? EISDIR : EINVAL;
    return -1;
}

int CloseKeepingErrno(int fd)
{
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
}

int OpenRetrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A regular file that another holder has a lease on (a file server's
// delegation or oplock) answers a non-blocking open with EWOULDBLOCK. The
// name is pinned with O_PATH, which neither breaks the lease nor blocks on
// anything; once that is seen to be a regular file, the same file is opened
// through /proc/self/fd. That open waits, as any program's does, until the
// holder gives the lease back, at most the kernel's lease-break time. A name
// replaced meanwhile by a FIFO or device never reaches the blocking open.
int OpenLeased(const char* path, int flags)
{
    const int pinned = OpenRetrying(path, O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW), 0);
    if (pinned < 0) return -1;
    struct stat st {};
    if (::fstat(pinned, &st) != 0) return CloseKeepingErrno(pinned);
    if (!S_ISREG(st.st_mode)) {
        ::close(pinned);
        return Refuse(st.st_mode);
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", pinned);
    // The file exists: nothing to create; the link of /proc is followed.
    const int reopen = (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_NOCTTY | O_CLOEXEC;
    const int fd = OpenRetrying(self, reopen, 0);
    if (fd < 0) return CloseKeepingErrno(pinned);
    ::close(pinned);
    return fd;
}

}  // namespace

int OpenRegularFile(const char* path, int flags, mode_t mode)
{
    struct stat st {};
    // Not opened at all when it is no regular file now.
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return Refuse(st.st_mode);
    int fd = OpenRetrying(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0 && errno == EWOULDBLOCK && !(flags & O_NONBLOCK)) fd = OpenLeased(path, flags);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0) return CloseKeepingErrno(fd);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse(st.st_mode);
    }
    if (!(flags & O_NONBLOCK)) {
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) return CloseKeepingErrno(fd);
    }
    return fd;
}
