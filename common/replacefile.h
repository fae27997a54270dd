// Replacing a file through a temporary file beside it: every file the
// programs write (settings, send lists, trace files) goes this way.
//
//   - A symbolic link is followed to the file it names (through every link,
//     also when that file does not exist yet): the temporary is made in the
//     real file's folder and renamed over the real file, so the link stays
//     and points at the new contents.
//   - The new file gets the mode of the file it replaces (the temporary has
//     it from its creation on, so the contents are never readable by more
//     users than before); a new file gets 0666 less the umask.
//   - The temporary is named ".<name>.<pid>-<n>.pexadrin-tmp", the name cut
//     short (at a character's boundary) where the whole would pass the
//     folder's limit for a name, so any name the target may have can be
//     replaced. Its writer holds an exclusive flock() on it for as long as it
//     lives. Before a temporary is made, the folder's temporaries that no
//     writer holds are removed: only names of that form, only regular files,
//     and only once this process holds the lock itself, so a live writer's
//     temporary stays wherever that writer runs (another PID namespace, or
//     another computer where the file system passes locks on, as NFS with
//     its lock service and SMB do). Where the file system offers no locks,
//     nothing is removed. The temporaries of this process are never opened
//     by its sweeps, whatever the file system makes of its locks: it keeps
//     their names from just before each is made until it is gone.
//   - A write that fails or is not committed removes its temporary; a
//     process killed while it writes leaves the target as it was, and its
//     temporary to the next write into that folder.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// One replacement. Not thread-safe; any number may run at once.
class CReplacement {
public:
    CReplacement() = default;
    ~CReplacement();
    CReplacement(const CReplacement&) = delete;
    CReplacement& operator=(const CReplacement&) = delete;

    // Resolves `path` and creates the temporary. False with the errno in
    // Error() (a missing folder, no rights, too many links).
    bool Begin(const std::string& path);
    // The temporary's descriptor (owned here; write through a duplicate or
    // directly), its name, and the file it will replace.
    int Fd() const { return fd_; }
    const std::string& TemporaryPath() const { return temp_; }
    const std::string& Target() const { return target_; }

    enum class Mode {
        Replace,     // whatever stands at the target
        OnlyIfNew,   // fails with EEXIST when a file has appeared at the target
    };
    // Syncs the temporary, renames it over the target and syncs the folder.
    // On failure the temporary is removed (except for EEXIST with OnlyIfNew,
    // after which Commit may be called again).
    bool Commit(Mode mode = Mode::Replace);
    // Removes the temporary (also done by the destructor without a Commit).
    void Discard();

    int Error() const { return error_; }

private:
    bool Fail(int err);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int lockFd_ = -1;  // holds the temporary's lock until it is renamed or removed
    int error_ = 0;
};

// The file `path` names: symbolic links followed (at most 40), a relative
// link taken from the link's folder. The last name of the chain need not
// exist. False with errno ELOOP when the chain does not end.
bool ResolveLinks(const std::string& path, std::string& resolved);

// Replaces a whole file: `content` goes to a temporary file that is renamed
// over `path` (see above). False, with the cause in errno, when the folder is
// missing or the write failed (the old file is then untouched).
bool ReplaceFileContents(const std::string& path, std::string_view content);

// Removes the temporaries in the folder of `path` that no writer holds (the
// file itself is not looked at).
void RemoveStaleTemporaries(const std::string& path);

// Test seam: the sweep's lock attempt, with flock()'s conventions (null:
// flock itself). A lock that always succeeds stands for a file system whose
// flock() is a per-process record lock (NFS).
void SetSweepLockForTesting(int (*lock)(int fd, int operation));

// The name a writer of process `pid` gives its temporary number `n` for a
// file named `name`, in a folder whose names may have `nameMax` bytes.
std::string TemporaryName(std::string_view name, pid_t pid, unsigned long n, std::size_t nameMax);
