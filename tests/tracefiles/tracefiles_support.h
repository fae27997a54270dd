// Shared pieces of the trace-file tests: rows, temporary folders and the
// independent workbook reader.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bustraceitem.h"
#include "tracefileio.h"

namespace tftest {

inline CBUSTraceItem Row(int index, uint32_t id, int dlc, TraceDirection dir = TraceDirection::Received,
                         uint8_t ide = 4, uint8_t rtr = 0)
{
    tCanMsg msg{};
    msg.ID = id;
    msg.IDE = ide;
    msg.RTR = rtr;
    msg.DLC = static_cast<uint8_t>(dlc);
    for (int i = 0; i < 8; ++i) msg.Data[i] = static_cast<uint8_t>(i + 1);
    CBUSTraceItem row = MakeTraceItem(msg, dir);
    row.Index = std::to_string(index);
    row.Time = "10:20:30:456";
    return row;
}

// A folder of its own under the build's temporary area, removed at the end.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/tracefiles-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The names in a folder, sorted (hidden ones included).
inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string RunReader(const std::string& args)
{
    const std::string cmd = std::string("/usr/bin/python3 ") + TRACEFILES_READBOOK + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The workbook as openpyxl reads it (see readbook.py).
inline std::string ReadBook(const std::string& path, bool countOnly = false)
{
    return RunReader("'" + path + "'" + (countOnly ? " --count" : ""));
}

// Several workbooks read by one reader process, in order.
inline std::vector<std::string> ReadBooks(const std::vector<std::string>& paths)
{
    std::string args;
    for (const std::string& p : paths) args += " '" + p + "'";
    const std::string out = RunReader(args);
    std::vector<std::string> books;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find("\x1c\n", start)) != std::string::npos; start = end + 2)
        books.push_back(out.substr(start, end - start));
    if (books.size() != paths.size()) books.assign(paths.size(), "reader failed: " + out.substr(start));
    return books;
}

// The reader's line of one row: "R" and the eight texts (trailing blanks of
// the data text kept).
inline std::string BookLine(const CBUSTraceItem& row)
{
    int last = CBUSTraceItem::kTextCount;
    while (last > 0 && row.Text(last - 1).empty()) --last;
    std::string line = "R";
    for (int k = 0; k < last; ++k) line += "\t" + std::string(row.Text(k));
    return line + "\n";
}

// A row whose texts deflate poorly (identifier, time and data from a hash of
// `n`), so that a few thousand of them make tens of kilobytes of workbook.
inline CBUSTraceItem NoisyRow(uint32_t n)
{
    uint64_t h = (n + 1) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    tCanMsg msg{};
    msg.ID = static_cast<uint32_t>(h) & 0x1FFFFFFF;
    msg.IDE = 4;
    msg.DLC = 8;
    for (int i = 0; i < 8; ++i) msg.Data[i] = static_cast<uint8_t>(h >> (8 * i));
    CBUSTraceItem row = MakeTraceItem(msg, TraceDirection::Received);
    row.Index = std::to_string(n);
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u:%03u", static_cast<unsigned>(h >> 40) % 24,
                  static_cast<unsigned>(h >> 44) % 60, static_cast<unsigned>(h >> 50) % 60,
                  static_cast<unsigned>(h >> 20) % 1000);
    row.Time = time;
    return row;
}

// Waits until `pred` holds, polling; false only after a deadline that a
// working program never comes near.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::seconds deadline = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The disk as the tests want it: the system calls of every COutFile, with
// one failure armed at a time (the calls after it succeed, so that what the
// writer puts back reaches the file) and syncs that can be held.
class ScriptedDisk {
public:
    enum class Fail {
        None,
        Write,       // the write reaching byte `at` stops there, then fails with `err`
        ShortWrite,  // the write reaching byte `at` stops there, then takes nothing
        Reserve,     // fallocate fails with `err`
        Truncate,    // ftruncate fails with `err`
        Sync,        // fdatasync fails with `err`
    };

    ScriptedDisk()
    {
        calls_.pwrite = [this](int fd, const void* data, std::size_t n, off_t offset) {
            return Pwrite(fd, data, n, offset);
        };
        calls_.fallocate = [this](int fd, int mode, off_t offset, off_t length) {
            return Armed(Fail::Reserve) ? -1 : ::fallocate(fd, mode, offset, length);
        };
        calls_.ftruncate = [this](int fd, off_t size) { return Armed(Fail::Truncate) ? -1 : ::ftruncate(fd, size); };
        calls_.fdatasync = [this](int fd) {
            {
                std::unique_lock<std::mutex> guard(lock_);
                ++heldSyncs_;
                changed_.notify_all();
                changed_.wait(guard, [this] { return !hold_; });
                --heldSyncs_;
            }
            return Armed(Fail::Sync) ? -1 : ::fdatasync(fd);
        };
        tracefile::COutFile::SetSystemCallsForTesting(&calls_);
    }
    ~ScriptedDisk()
    {
        Release();
        tracefile::COutFile::SetSystemCallsForTesting(nullptr);
    }
    ScriptedDisk(const ScriptedDisk&) = delete;
    ScriptedDisk& operator=(const ScriptedDisk&) = delete;

    // `at`: bytes still written before the failure (writes only).
    void Arm(Fail fail, int err, int64_t at = 0)
    {
        err_.store(err);
        left_.store(at);
        fail_.store(fail);
    }
    bool Fired() const { return fail_.load() == Fail::None; }
    // Bytes written through the seam so far.
    int64_t Written() const { return written_.load(); }

    // Syncs wait from Hold until Release; WaitHeld: until one waits.
    void Hold()
    {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = true;
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [this] { return heldSyncs_ > 0; });
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            hold_ = false;
        }
        changed_.notify_all();
    }

private:
    // True (with errno set) when the armed failure is `kind`: it fires once.
    bool Armed(Fail kind)
    {
        Fail expected = kind;
        if (!fail_.compare_exchange_strong(expected, Fail::None)) return false;
        errno = err_.load();
        return true;
    }

    ssize_t Pwrite(int fd, const void* data, std::size_t n, off_t offset)
    {
        const Fail fail = fail_.load();
        if (fail == Fail::Write || fail == Fail::ShortWrite) {
            const int64_t left = left_.load();
            if (static_cast<int64_t>(n) > left) {
                if (left > 0) {
                    // Part of it, reported as a short write; the rest fails.
                    const ssize_t r = ::pwrite(fd, data, static_cast<std::size_t>(left), offset);
                    if (r > 0) {
                        left_ -= r;
                        written_ += r;
                    }
                    return r;
                }
                fail_.store(Fail::None);
                if (fail == Fail::ShortWrite) return 0;
                errno = err_.load();
                return -1;
            }
            left_ -= static_cast<int64_t>(n);
        }
        const ssize_t r = ::pwrite(fd, data, n, offset);
        if (r > 0) written_ += r;
        return r;
    }

    tracefile::COutFile::SystemCalls calls_;
    std::atomic<Fail> fail_{Fail::None};
    std::atomic<int> err_{0};
    std::atomic<int64_t> left_{0};
    std::atomic<int64_t> written_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    bool hold_ = false;
    int heldSyncs_ = 0;
};

inline const char* kBookHeader = "R\t序号\t时间\t传输方向\t帧ID\t帧类型\t帧格式\t数据长度\t数据\n";

}  // namespace tftest
