// Fakes of the update suites: a device that logs every call and answers as
// the test says, a sleeper that logs its pauses into the same log (and can
// hold the worker in one of them until a stop), an observer that records the
// events, and a folder with the key settings of the published test vector.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "imagecipher.h"
#include "settingsstore.h"
#include "updateengine.h"

// Key bytes 0..5 of the published key 4F4E4D494B52 in the transform's order,
// its serial number and vector.
inline tImageCipherKey TestVectorKey()
{
    tImageCipherKey k;
    k.Key = {0x4D, 0x49, 0x4B, 0x52, 0x4F, 0x4E};
    k.Serial = {0x49, 0x43, 0x57, 0x69};
    k.Vector = {0x65, 0x6E, 0x45, 0x72};
    return k;
}

class UpdateTempDir {
public:
    UpdateTempDir()
    {
        char tmpl[] = "/tmp/mvupdXXXXXX";
        dir_ = mkdtemp(tmpl);
        std::filesystem::create_directories(dir_ / "AppInfo");
        const tImageCipherKey k = TestVectorKey();
        WriteProfileRecord(KeyFile(), kImageKeySection, kImageKeyKey, k.Key);
        WriteProfileRecord(KeyFile(), kImageKeySection, kImageKeySerial, k.Serial);
        WriteProfileRecord(KeyFile(), kImageKeySection, kImageKeyVector, k.Vector);
    }
    ~UpdateTempDir() { std::filesystem::remove_all(dir_); }
    std::filesystem::path Dir() const { return dir_; }
    std::string KeyFile() const { return (dir_ / "AppInfo" / kImageKeyFile).string(); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = (dir_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path dir_;
};

// Bytes 0, 1, 2, ... (mod 251, so no chunk repeats the one before).
inline std::vector<uint8_t> PatternBytes(std::size_t n, uint8_t seed = 7)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 13 + seed) % 251);
    return v;
}

// The image as the engine must send it: `size` bytes of the file (zero
// padded), header transformed with the test vector's key.
inline std::vector<uint8_t> ImageAsSent(std::vector<uint8_t> file, std::size_t size)
{
    file.resize(std::max<std::size_t>(size, kImageHeaderBytes), 0);
    ApplyImageCipher(file.data(), file.data(), TestVectorKey());
    file.resize(size);
    return file;
}

class UpdateLog {
public:
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> lock(m_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return lines_;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

inline std::string TxLine(int step, uint32_t value, int len, int timeout)
{
    char t[96];
    std::snprintf(t, sizeof t, "tx %d v=%u len=%d t=%d", step, value, len, timeout);
    return t;
}

class FakeUpdateDevice : public IUpdateDevice {
public:
    explicit FakeUpdateDevice(UpdateLog& log) : log_(log) {}

    // Answer of a block: {result, status}; `n` counts the blocks of that step
    // sent so far in this transfer (0 for the first). Default: {3, 1}.
    std::function<std::pair<int, int>(const tUpdatePacket&, int n)> answer;
    // The poll (1-based) of the re-enumeration wait after step 1 / step 5 at
    // which the adapter is back; 0: never.
    int seenAtPoll[6] = {0, 1, 0, 0, 0, 1};
    int closeResult[6] = {1, 1, 1, 1, 1, 1};  // by the last step sent
    int openResult[6] = {1, 1, 1, 1, 1, 1};

    int TransmitUpdate(const tUpdatePacket& block, tUpdateReply& reply, int timeoutMs) override
    {
        std::lock_guard<std::mutex> lock(m_);
        blocks.push_back(block);
        log_.Add(TxLine(block.Step, block.Value, block.Len, timeoutMs));
        if (block.Step == 1)
            std::fill(std::begin(perStep_), std::end(perStep_), 0);
        lastStep_ = block.Step;
        polls_ = 0;
        const int n = perStep_[block.Step % 6]++;
        const auto a = answer ? answer(block, n) : std::pair<int, int>{3, 1};
        if (a.first > 2) {
            reply.Step = block.Step;
            reply.Status = static_cast<uint8_t>(a.second);
        }
        return a.first;
    }
    int GetStatus() override
    {
        std::lock_guard<std::mutex> lock(m_);
        log_.Add("status");
        ++polls_;
        const int at = seenAtPoll[lastStep_ % 6];
        return at != 0 && polls_ >= at ? 1 : 0;
    }
    int CloseDevice() override
    {
        log_.Add("close");
        return closeResult[lastStep_ % 6];
    }
    int OpenDevice() override
    {
        log_.Add("open");
        return openResult[lastStep_ % 6];
    }

    std::vector<tUpdatePacket> Blocks()
    {
        std::lock_guard<std::mutex> lock(m_);
        return blocks;
    }

    std::vector<tUpdatePacket> blocks;

private:
    UpdateLog& log_;
    std::mutex m_;
    int perStep_[6] = {};
    int lastStep_ = 0;
    int polls_ = 0;
};

// Logs "sleep <ms>" and returns at once; the `holdAt`-th sleep (1-based)
// waits until Interrupt.
class RecordingSleeper : public IUpdateSleeper {
public:
    explicit RecordingSleeper(UpdateLog& log) : log_(log) {}
    int holdAt = 0;

    void Sleep(int ms) override
    {
        std::unique_lock<std::mutex> lock(m_);
        log_.Add("sleep " + std::to_string(ms));
        if (++count_ == holdAt && !interrupted_) {
            holding_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return interrupted_; });
        }
    }
    void Interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_);
        interrupted_ = true;
        cv_.notify_all();
    }
    void Rearm() override
    {
        std::lock_guard<std::mutex> lock(m_);
        interrupted_ = false;
    }
    bool WaitHolding(int ms = 60000)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return holding_; });
    }

private:
    UpdateLog& log_;
    std::mutex m_;
    std::condition_variable cv_;
    int count_ = 0;
    bool interrupted_ = false;
    bool holding_ = false;
};

class RecordingObserver : public IUpdateObserver {
public:
    void OnUpdateEvent(const tUpdateEvent& ev) override
    {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(ev);
        cv_.notify_all();
    }
    void ShowUpdateMessage(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_);
        messages.push_back(text);
    }
    // Waits for the n-th end event (aborted, finished, restart failed).
    bool WaitEnd(int n = 1, int ms = 60000)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Ends() >= n; });
    }
    std::vector<tUpdateEvent> Events()
    {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }
    std::vector<std::string> messages;

private:
    int Ends() const
    {
        int n = 0;
        for (const auto& e : events_)
            if (e.kind == UpdateEventKind::Aborted || e.kind == UpdateEventKind::Finished ||
                e.kind == UpdateEventKind::RestartFailed)
                ++n;
        return n;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<tUpdateEvent> events_;
};
