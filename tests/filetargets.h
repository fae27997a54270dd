// Targets a save may be given, for the tests of every writer that replaces
// a file: a plain file of a mode of its own, a link into a folder, a chain of
// links ending in an absolute one, and a link to a file that does not exist;
// names as long as a file system allows; a writer in a process of its own
// that holds its temporary file; and paths that name no file at all (a FIFO,
// a socket, a folder, a device), with a way to run an operation on them that
// cannot hang the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace filetargets {

namespace fs = std::filesystem;

inline mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The mode a new file gets.
inline mode_t NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

inline std::string LinkText(const std::string& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path)) ? fs::read_symlink(path, ec).string() : "";
}

struct TargetCase {
    const char* what;
    std::string path;      // what the writer is given
    std::string file;      // the file that must hold the new contents
    std::string linkText;  // what the link must still say ("" : no link)
    mode_t mode;           // the file's mode afterwards
};

// Makes the four targets for file name `name` in `root` (and its folder
// "keep"), each existing file holding `old`.
inline std::vector<TargetCase> MakeTargets(const std::string& root, const std::string& name, const std::string& old)
{
    auto put = [&](const std::string& path, mode_t mode) {
        std::ofstream(path, std::ios::binary) << old;
        chmod(path.c_str(), mode);
    };
    fs::create_directories(root + "/keep");
    std::vector<TargetCase> cases;
    const std::string own = root + "/own-" + name;
    put(own, 0600);
    cases.push_back({"a file of mode 0600", own, own, "", 0600});

    const std::string real = root + "/keep/real-" + name;
    put(real, 0640);
    fs::create_symlink("keep/real-" + name, root + "/link-" + name);
    cases.push_back({"a relative link", root + "/link-" + name, real, "keep/real-" + name, 0640});

    const std::string chained = root + "/keep/chained-" + name;
    put(chained, 0604);
    fs::create_symlink(chained, root + "/keep/abs-" + name);
    fs::create_symlink("keep/abs-" + name, root + "/chain-" + name);
    cases.push_back({"a chain of links", root + "/chain-" + name, chained, "keep/abs-" + name, 0604});

    fs::create_symlink("keep/new-" + name, root + "/dangling-" + name);
    cases.push_back({"a link to a missing file", root + "/dangling-" + name, root + "/keep/new-" + name,
                     "keep/new-" + name, NewFileMode()});
    return cases;
}

// True when no hidden file (a temporary) stands in `folder`.
inline bool NoHiddenFiles(const std::string& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().front() == '.') return false;
    return true;
}

// File names of 244 to 255 bytes (the limit of the usual file systems)
// ending in `ext` (".csv"): Chinese ones of up to 84 characters, whose last
// character would be cut in two at a fixed byte count, and ASCII ones.
inline std::vector<std::string> LongNames(const std::string& ext)
{
    std::vector<std::string> names;
    for (std::size_t bytes : {244u, 247u, 250u, 253u, 254u, 255u}) {
        for (bool chinese : {true, false}) {
            std::string stem;
            while (chinese && stem.size() + 3 <= bytes - ext.size()) stem += "测";
            stem.append(bytes - ext.size() - stem.size(), 'n');
            names.push_back(stem + ext);
        }
    }
    return names;
}

// A writer in another process (for this process's sweep, one it cannot tell
// from a dead one by its id, as in another PID namespace or on another
// computer) that has made the temporary `path` with `content` and holds it
// locked, as a live writer does, until it commits it or is killed.
class HeldTemporary {
public:
    HeldTemporary(const std::string& path, const std::string& content, const std::string& target)
    {
        int ready[2];
        if (pipe(ready) != 0 || pipe(go_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go_[1]);
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
                write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
                _exit(2);
            char c = 0;
            if (write(ready[1], "r", 1) != 1 || read(go_[0], &c, 1) != 1) _exit(3);
            _exit(rename(path.c_str(), target.c_str()) == 0 ? 0 : 1);
        }
        close(ready[1]);
        close(go_[0]);
        char c = 0;
        holding_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~HeldTemporary() { Kill(); }
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

    bool Holding() const { return holding_; }
    pid_t Pid() const { return pid_; }
    // Renames the temporary over the target; true when that succeeded.
    bool Commit()
    {
        if (pid_ <= 0 || write(go_[1], "c", 1) != 1) return false;
        int status = 0;
        const bool ended = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        close(go_[1]);
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The writer dies without a word, its temporary left behind.
    void Kill()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        close(go_[1]);
    }

private:
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holding_ = false;
};

// A holder of a lease on the file `path`, in a process of its own, as a file
// server holds one for its client: a read lease (F_RDLCK) is broken by an
// open for writing, a write lease (F_WRLCK) by any open. The holder gives it
// back as soon as the kernel tells it that an open waits for it, and says so.
// Taking a lease needs the file's owner (or CAP_LEASE) and a file system that
// grants leases; Holding() is false otherwise.
class LeaseHolder {
public:
    LeaseHolder(const std::string& path, int type)
    {
        if (pipe2(tell_, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(tell_[0]);
            // The kernel's notice is SIGIO, which would end the process: the
            // lease's own state is watched instead.
            signal(SIGIO, SIG_IGN);
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || fcntl(fd, F_SETLEASE, type) != 0) _exit(2);
            if (write(tell_[1], "r", 1) != 1) _exit(3);
            int ms = 0;
            while (ms < 120000 && fcntl(fd, F_GETLEASE) == type) {
                usleep(1000);
                ++ms;
            }
            const bool asked = fcntl(fd, F_GETLEASE) != type;
            if (write(tell_[1], asked ? "b" : "t", 1) != 1) _exit(3);
            fcntl(fd, F_SETLEASE, F_UNLCK);
            _exit(0);
        }
        close(tell_[1]);
        tell_[1] = -1;
        char c = 0;
        holding_ = pid_ > 0 && read(tell_[0], &c, 1) == 1 && c == 'r';
    }
    ~LeaseHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (tell_[0] >= 0) close(tell_[0]);
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    bool Holding() const { return holding_; }
    // True when the holder was asked for the lease and gave it back. Asked
    // after an open that waited for the lease, it answers at once.
    bool GaveItBack()
    {
        if (pid_ <= 0) return false;
        pollfd p{tell_[0], POLLIN, 0};
        char c = 0;
        const bool broken = poll(&p, 1, 10000) == 1 && read(tell_[0], &c, 1) == 1 && c == 'b';
        if (!broken) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return broken && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int tell_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holding_ = false;
};

struct OddTarget {
    const char* what;
    std::string path;
};

// Paths in `root` for file name `name` that name no regular file: a FIFO, a
// link to it, a socket, a folder, and a character device like /dev/null
// where this process may make one. FifosOf lists the FIFOs among them.
inline std::vector<OddTarget> MakeOddTargets(const std::string& root, const std::string& name)
{
    fs::create_directories(root);
    std::vector<OddTarget> odd;
    const std::string fifo = root + "/fifo-" + name;
    if (mkfifo(fifo.c_str(), 0644) == 0) {
        odd.push_back({"a FIFO", fifo});
        fs::create_symlink("fifo-" + name, root + "/fifolink-" + name);
        odd.push_back({"a link to a FIFO", root + "/fifolink-" + name});
    }

    const std::string socketPath = root + "/socket-" + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && socketPath.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
        if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            odd.push_back({"a socket", socketPath});
    }
    if (s >= 0) close(s);  // the socket's name stays

    fs::create_directory(root + "/folder-" + name);
    odd.push_back({"a folder", root + "/folder-" + name});

    const std::string device = root + "/device-" + name;
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) odd.push_back({"a device", device});
    return odd;
}

inline std::vector<std::string> FifosOf(const std::vector<OddTarget>& odd)
{
    std::vector<std::string> fifos;
    for (const OddTarget& t : odd) {
        struct stat st {};
        if (lstat(t.path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) fifos.push_back(t.path);
    }
    return fifos;
}

// What stands at `path` (a link: "link to" what it names), to see that a
// refused operation left it alone.
inline std::string KindOf(const std::string& path)
{
    auto kind = [](const struct stat& st) -> std::string {
        if (S_ISREG(st.st_mode)) return "file";
        if (S_ISDIR(st.st_mode)) return "folder";
        if (S_ISFIFO(st.st_mode)) return "FIFO";
        if (S_ISSOCK(st.st_mode)) return "socket";
        if (S_ISCHR(st.st_mode)) return "device";
        return "other";
    };
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (!S_ISLNK(st.st_mode)) return kind(st);
    return stat(path.c_str(), &st) == 0 ? "link to " + kind(st) : "dangling link";
}

// Opens and closes the other end of each FIFO: an open of one that waits for
// it goes on.
inline void OpenOtherEnds(const std::vector<std::string>& fifos)
{
    for (const std::string& f : fifos) {
        const int fd = open(f.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    }
}

// Runs operations that must end by themselves although their path may be a
// FIFO, whose open waits for a program at its other end. Each run goes on a
// thread of its own; one that has not ended by the deadline is stuck, and
// Run returns false after freeing it: the other end of each FIFO is opened
// and closed until it goes on. Once a run was stuck the test has failed, and
// later runs wait only briefly, so that it ends soon.
class BoundedRuns {
public:
    explicit BoundedRuns(std::vector<std::string> fifos, std::chrono::seconds deadline = std::chrono::seconds(30))
        : fifos_(std::move(fifos)), deadline_(deadline)
    {
    }

    bool Run(const std::function<void()>& op)
    {
        struct Done {
            std::mutex lock;
            std::condition_variable cv;
            bool done = false;
        };
        auto state = std::make_shared<Done>();
        std::thread runner([state, &op] {
            op();
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->done = true;
            }
            state->cv.notify_all();
        });
        auto waitFor = [&](std::chrono::milliseconds ms) {
            std::unique_lock<std::mutex> guard(state->lock);
            return state->cv.wait_for(guard, ms, [&] { return state->done; });
        };
        using std::chrono::milliseconds;
        const bool ended = waitFor(stuck_ ? milliseconds(1000) : milliseconds(deadline_));
        if (!ended) {
            stuck_ = true;
            const auto giveUp = std::chrono::steady_clock::now() + deadline_;
            do {
                OpenOtherEnds(fifos_);
            } while (!waitFor(milliseconds(100)) && std::chrono::steady_clock::now() < giveUp);
            if (!waitFor(milliseconds(0))) {
                std::fprintf(stderr, "an operation stays stuck although its FIFO was opened: giving up\n");
                std::abort();
            }
        }
        runner.join();
        return ended;
    }

private:
    std::vector<std::string> fifos_;
    std::chrono::seconds deadline_;
    bool stuck_ = false;
};

}  // namespace filetargets
