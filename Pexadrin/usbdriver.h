// The library's one connection to the adapter: device matching, the command
// exchanges on endpoints 0x01/0x81 under one lock, and the receive thread that
// reads the frame stream of endpoint 0x82 into a bounded queue.
#ifndef PEXADRIN_USBDRIVER_H
#define PEXADRIN_USBDRIVER_H

#include "objqueue.h"

#include <usb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// One frame as it travels in the stream and sits in the queue: 15 bytes.
#pragma pack(push, 1)
struct Com_CanMsg {
    uint32_t ID;
    uint8_t IDE;
    uint8_t RTR;
    uint8_t DLC;
    uint8_t Data[8];
};
#pragma pack(pop)
static_assert(sizeof(Com_CanMsg) == 15, "stream frames are 15 bytes");

namespace pexadrin {

// Protocol constants of the adapter.
constexpr uint16_t kVendorId = 0xF3A7;
constexpr uint16_t kProductId = 0x0517;
constexpr int kConfiguration = 1;
constexpr int kInterface = 0;
constexpr int kEpCommand = 0x01;
constexpr int kEpReply = 0x81;
constexpr int kEpStream = 0x82;
constexpr int kCommandTimeoutMs = 50;
// A read that clears the reply endpoint of a late reply waits this long; a
// reply that has not come this long after its time-out is taken as lost.
// Clearing the endpoint ends at the first read that finds nothing, or after
// kMaxDrainReads replies.
constexpr int kDrainTimeoutMs = 1;
constexpr int kLateReplyWindowMs = 1000;
constexpr int kMaxRepliesOwed = 8;
constexpr int kMaxDrainReads = 32;
constexpr int kStreamTimeoutMs = 500;
static_assert(kCommandTimeoutMs > 0 && kDrainTimeoutMs > 0 && kStreamTimeoutMs > 0,
              "libusb 0.1 takes a time-out of 0 as none at all");
constexpr uint32_t kQueueCapacity = 10000;
constexpr int kFrameBytes = 15;

// A 32-bit little-endian value from four bytes.
inline uint32_t Le32(const uint8_t *b) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

// Decodes one 15-byte stream frame (identifier little-endian).
Com_CanMsg DecodeFrame(const uint8_t *bytes);

// The library's one user message: to the host's hook, else to stderr.
void ShowMessage(const char *utf8Text);

// For tests: the next start of a receive thread fails as if the system had no
// thread left to give.
void FailNextThreadStart();

// For tests: how long after its time-out a reply is still waited for
// (kLateReplyWindowMs until set), so that a test need not wait the window out.
void SetLateReplyWindow(int ms);

}  // namespace pexadrin

// Lock of the frame queue. It is held for one element copy at a time by the
// receive thread and by the pollers, so a short spin is cheaper than sleeping
// in the kernel; a holder that was preempted is waited for by yielding. Every
// thread that takes it runs under the ordinary time-sharing policy (the
// receive thread only lowers its nice value), where a yielding waiter lets a
// preempted holder run whatever their priorities; a real-time policy on one
// core could starve the holder and would call for a sleeping lock.
class CQueueLock {
public:
    void lock() noexcept {
        int spins = 0;
        while (m_locked.exchange(true, std::memory_order_acquire)) {
            while (m_locked.load(std::memory_order_relaxed)) {
                if (++spins < 100) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                    spins = 0;
                }
            }
        }
    }
    void unlock() noexcept { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked{false};
};

class CUSBDriver {
public:
    CUSBDriver() = default;
    CUSBDriver(const CUSBDriver &) = delete;
    CUSBDriver &operator=(const CUSBDriver &) = delete;
    virtual ~CUSBDriver() = default;

    int OpenDevice();
    int CloseDevice();
    int IsDeviceAttached();

    // The operations that take the caller's time-out refuse one of 0 or less
    // with -EINVAL, sending and reading nothing: libusb 0.1 takes 0 as no
    // time-out at all.
    int WriteCmd(const uint8_t *cmd, uint8_t length);
    int WriteCmdRead(const uint8_t *cmd, uint8_t length, uint8_t *out, uint8_t expected);
    int WriteCmdWait(const uint8_t *cmd, uint8_t length, uint8_t *out, uint8_t expected, int timeoutMs);
    int ReadData(uint8_t *buffer, uint16_t length, int timeoutMs);
    static int AsyncBulkXfer(usb_dev_handle *dev, uint8_t ep, uint8_t *buffer, int size, int timeoutMs);

    int StartRcvThread();
    int StopRcvThread();
    int GetRcvFrame(Com_CanMsg *out);
    static int RcvThreadProc(CUSBDriver *driver);
    static uint8_t CalcChecksum(const uint8_t *bytes, uint16_t count);

    bool IsOpen() const { return m_hDev.load() != nullptr; }
    bool IsReceiving() const { return m_running.load(); }

private:
    // All under the command lock. A reply read that timed out leaves a reply
    // owed: the adapter may still send it, and a later exchange would take it
    // for its own. Before the next write the reply endpoint is read until
    // nothing comes; owed replies are given up only after that, once the
    // late-reply window has passed. An open clears the endpoint too.
    void NoteReplyRead(int result);
    void DrainLateReplies(usb_dev_handle *handle);
    // Reads the reply endpoint until a read finds nothing (kMaxDrainReads
    // replies at most); returns how many it took.
    int ClearReplyEndpoint(usb_dev_handle *handle);
    // Reads an exchange's reply into m_reply: size bytes at most, within
    // timeoutMs. A reply that cannot be this exchange's is passed over and
    // the read goes on: one that overflows the read, one whose first bytes
    // differ from the echoLength bytes of echo, and, while a late reply is
    // owed, one shorter than ownLength. When its own reply does not come
    // after a reply that brought bytes was passed over, the result is 0 (as
    // for a reply too short), not the time-out.
    int ReadReply(usb_dev_handle *handle, int size, int timeoutMs, const uint8_t *echo, int echoLength, int ownLength);
    bool IsForeignReply(int result, const uint8_t *echo, int echoLength, int ownLength) const;
    int CloseLocked();

    // Waits up to ms, cut short by a stop request.
    void PauseUnlessStopped(int ms);
    void HandlePacket(const uint8_t *packet, int count);

    std::atomic<usb_dev_handle *> m_hDev{nullptr};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    CObjQueue<Com_CanMsg> m_queue;
    uint8_t m_reply[128] = {};
    int m_repliesOwed = 0;  // under m_cmdLock, as is m_lastMiss
    std::chrono::steady_clock::time_point m_lastMiss{};
    // Opening, closing and the bus scans are serialised by m_openLock; an
    // exchange holds m_cmdLock, which a close takes before it lets the handle
    // go (so m_openLock, then m_cmdLock).
    std::mutex m_openLock;
    std::mutex m_cmdLock;
    CQueueLock m_queueLock;
    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
};

#endif
