#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int Refuse(mode_t type)
{
    errno = S_ISDIR(type) ? EISDIR : EINVAL;
    return -1;
}

}  // namespace

int OpenRegularFile(const char* path, int flags, mode_t mode)
{
    struct stat st {};
    // Not opened at all when it is no regular file now.
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return Refuse(st.st_mode);
    int fd;
    do {
        fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse(st.st_mode);
    }
    if (!(flags & O_NONBLOCK)) {
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
    }
    return fd;
}
