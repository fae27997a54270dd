// A real FTP server for the download tests: pyftpdlib in a child process on
// a free loopback port, stopped by its process id.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ftptest {

namespace fs = std::filesystem;

const std::string kUser = "updater";
const std::string kPassword = "KPmov5270#";

inline std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Deterministic bytes that are not a simple pattern.
inline std::string RandomishBytes(size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    uint32_t x = 2463534242u ^ seed;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return s;
}

// Waits until `done` holds, polling; false only after a deadline that a
// working downloader never comes near.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A pyftpdlib server in a child process, stopped by its process id.
class FtpServer {
public:
    explicit FtpServer(const fs::path& root, std::vector<std::string> extra = {}) : log_(root.parent_path() / "server.log")
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> args = {"/usr/bin/python3", FTPSERVER_SCRIPT, "--root", root.string(), "--user",
                                         kUser, "--password", kPassword, "--log", log_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        port_ = static_cast<uint16_t>(std::stoi(line));
    }
    ~FtpServer()
    {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    uint16_t Port() const { return port_; }
    std::string Log() const { return ReadFile(log_); }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    fs::path log_;
};


}  // namespace ftptest
