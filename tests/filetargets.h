// Targets a save may be given, for the tests of every writer that replaces
// a file: a plain file of a mode of its own, a link into a folder, a chain of
// links ending in an absolute one, and a link to a file that does not exist;
// names as long as a file system allows; and a writer in a process of its own
// that holds its temporary file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace filetargets
