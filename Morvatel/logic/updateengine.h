// The engine that moves an update image into the adapter, in the firmware
// and the device-software variant, through the library's update calls.
//
// A transfer has five steps: the start block (sent by StartUpdate on the
// caller's thread), the size block, the data blocks of up to 56 bytes, the
// checksum block and the finish block. A worker thread runs steps 1 to 5 and
// reports every phase to an observer, each event with a copy of the status
// text. The device-software adapter restarts after the start and the finish
// block, so that variant waits for it to come back and closes and reopens the
// library's connection itself; nobody else may call the library meanwhile
// (the owner takes the connection from the main window first).
//
// The engine reaches the outside world through three seams: the library's
// update, presence, close and open calls (IUpdateDevice), a sleeper that a
// stop cuts short (IUpdateSleeper) and the observer (IUpdateObserver).
//
// LoadFile, StartUpdate and StopUpdate belong to one thread (the owner's).
// Time-outs and pauses are part of the adapter's protocol, not settings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imagecipher.h"
#include "pexadrin.h"

enum class UpdateKind { Firmware, DeviceSoftware };

// The library calls of one transfer. Results are the library's.
class IUpdateDevice {
public:
    virtual ~IUpdateDevice() = default;
    // CAN_USB_TransmitFwUpdate or CAN_USB_TransmitSoftUpdate.
    virtual int TransmitUpdate(const tUpdatePacket& block, tUpdateReply& reply, int timeoutMs) = 0;
    virtual int GetStatus() = 0;  // 1 while the adapter is attached
    virtual int CloseDevice() = 0;
    virtual int OpenDevice() = 0;
};

// Pauses of the worker. Once Interrupt was called every Sleep returns at
// once, until Rearm.
class IUpdateSleeper {
public:
    virtual ~IUpdateSleeper() = default;
    virtual void Sleep(int ms) = 0;
    virtual void Interrupt() = 0;  // any thread
    virtual void Rearm() = 0;
};

// The sleeper of the program: a wait on a condition variable.
class CStopSleeper final : public IUpdateSleeper {
public:
    void Sleep(int ms) override;
    void Interrupt() override;
    void Rearm() override;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;
};

enum class UpdateEventKind {
    Started,        // step 1 done
    Status,         // the status text changed
    Progress,       // percent 1..100
    Aborted,        // a block was refused, or the adapter did not come back at the start
    Finished,
    RestartFailed,  // finished, but the connection could not be reopened (device software)
};

struct tUpdateEvent {
    UpdateEventKind kind = UpdateEventKind::Status;
    int percent = 0;         // Progress only
    std::string status;      // the status text when the event was raised
    uint32_t transfer = 0;   // number of the transfer (TransferNumber())
};

class IUpdateObserver {
public:
    virtual ~IUpdateObserver() = default;
    // The worker's thread (or the owner's, when the worker could not start).
    // Hands the event on and never waits for the user-interface thread.
    virtual void OnUpdateEvent(const tUpdateEvent& event) = 0;
    // The owner's thread: a message box.
    virtual void ShowUpdateMessage(const std::string& text) = 0;
};

// Update block time-outs and pauses, in milliseconds.
inline constexpr int kUpgStartTimeoutMs = 100;
inline constexpr int kUpgSizeTimeoutMs = 3000;
inline constexpr int kUpgDataTimeoutMs = 1000;
inline constexpr int kUpgChecksumTimeoutMs = 1000;
inline constexpr int kUpgFinishTimeoutMs = 100;
inline constexpr int kFwPauseAfterStartMs = 600;
inline constexpr int kFwPauseAfterFinishMs = 200;
inline constexpr int kReenumFirstWaitMs = 200;
inline constexpr int kReenumPolls = 30;
inline constexpr int kReenumPollPauseMs = 50;
inline constexpr int kSoftReopenPauseStartMs = 100;
inline constexpr int kSoftReopenPausesFinish = 4;
inline constexpr int kSoftReopenPauseFinishMs = 50;
inline constexpr uint32_t kFirmwareImageSize = 0x6000;
inline constexpr int kUpgChunkBytes = 56;
// Largest device-software image taken: far above any adapter's memory, and
// small enough to load at once and to show every row of it.
inline constexpr uint32_t kMaxDeviceImageBytes = 16u * 1024 * 1024;

// Progress after `sent` of `size` bytes: sent * 99 / size + 1 (size > 0).
int UpgradeProgress(uint64_t sent, uint64_t size);

class CUpdateEngine {
public:
    // `dev` must outlive the engine; without a sleeper the engine uses its
    // own CStopSleeper.
    CUpdateEngine(UpdateKind kind, IUpdateDevice& dev, IUpdateSleeper* sleeper = nullptr);
    CUpdateEngine(const CUpdateEngine&) = delete;
    CUpdateEngine& operator=(const CUpdateEngine&) = delete;
    // Ends the worker (after the exchange in progress, without an end event).
    virtual ~CUpdateEngine();

    UpdateKind Kind() const { return kind_; }

    // Set while no worker runs; null: events are dropped (the text is kept).
    void SetNotifyWnd(IUpdateObserver* observer) { observer_ = observer; }
    // The settings file of the key material (default <appdir>AppInfo/ImageKey.ini).
    void SetKeyFile(std::string path) { keyFile_ = std::move(path); }

    // Loads an image and transforms its header. False while busy (nothing
    // changes), and when the key settings, the file or its reading fail, or a
    // device-software file is empty or larger than kMaxDeviceImageBytes (then
    // no image remains loaded). After a failure LoadError() is a text for the
    // user when the key settings were at fault or the file is too large,
    // empty otherwise.
    bool LoadFile(const std::string& path);
    const std::string& LoadError() const { return loadError_; }

    // Sends the start block and starts (or wakes) the worker. False without
    // an image or while busy. A worker that cannot be created shows
    // "无法创建读取状态线程！" and ends the transfer as aborted.
    bool StartUpdate();
    // Ends the worker: stop request, wait without a time limit. Called by the
    // owner after each end event; nothing when no worker exists.
    void StopUpdate();

    bool IsBusy() const { return busy_.load(); }
    std::string StatusText() const;
    // The image as sent (header transformed); valid while not busy or until
    // the next LoadFile.
    const uint8_t* Image() const { return image_.empty() ? nullptr : image_.data(); }
    uint32_t ImageSize() const { return size_; }
    // Number of the current (or last) transfer; events carry it.
    uint32_t TransferNumber() const { return transfer_.load(); }

    // Test hook: the next worker creation fails.
    void FailNextWorkerStartForTesting() { failNextWorker_ = true; }

private:
    void Run();
    void StartUpdateThread();
    void DoStep();
    bool Exchange(int timeoutMs);
    bool WaitReenumeration();
    void Park();
    void End(UpdateEventKind kind, const char* text);
    void SetStatus(const char* text);
    void Notify(UpdateEventKind kind, int percent = 0);

    const UpdateKind kind_;
    IUpdateDevice& dev_;
    std::unique_ptr<CStopSleeper> ownSleeper_;
    IUpdateSleeper& sleeper_;
    IUpdateObserver* observer_ = nullptr;
    std::string keyFile_;
    std::string loadError_;

    std::vector<uint8_t> image_;  // at least 16 bytes when loaded
    uint32_t size_ = 0;
    uint32_t sent_ = 0;
    uint32_t sum_ = 0;
    tUpdatePacket block_{};
    std::atomic<bool> busy_{false};
    std::atomic<uint32_t> transfer_{0};

    mutable std::mutex statusLock_;
    std::string status_;

    std::thread worker_;
    std::mutex workerLock_;
    std::condition_variable workerWake_;
    std::atomic<bool> stop_{false};
    bool parked_ = false;
    bool failNextWorker_ = false;
};
