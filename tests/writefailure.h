// A settings folder on which every write fails while reading still works, as
// on a full disk, also for root (whom a read-only mode does not stop): while
// a FilesCannotGrow lives, the process may not make any file larger than 0
// bytes, so writing a replacement fails with EFBIG and the file it was to
// replace stays as it was. Files already there are read as usual, and a
// store that leaves a file as it stands still succeeds.
//
// The limit is the whole process's: hold it only around the stores under
// test, in tests that are run one per process (discovered GoogleTest tests
// and the window tests each run alone in their process).
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>

namespace writefailure {

class FilesCannotGrow {
public:
    FilesCannotGrow()
    {
        // Past the limit a write fails with EFBIG instead of ending the process.
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit none = old_;
        none.rlim_cur = 0;
        ok_ = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FilesCannotGrow()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FilesCannotGrow(const FilesCannotGrow&) = delete;
    FilesCannotGrow& operator=(const FilesCannotGrow&) = delete;

    bool Active() const { return ok_; }
    // What the system says about the failed writes.
    static std::string Reason() { return std::strerror(EFBIG); }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
    bool ok_ = false;
};

}  // namespace writefailure
