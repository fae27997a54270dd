// Targets a save may be given, for the tests of every writer that replaces
// a file: a plain file of a mode of its own, a link into a folder, a chain of
// links ending in an absolute one, and a link to a file that does not exist.
#pragma once

#include <sys/stat.h>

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

}  // namespace filetargets
