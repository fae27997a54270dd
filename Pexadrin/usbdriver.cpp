#include "usbdriver.h"

#include "asyncbulk.h"
#include "pexadrin.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace pexadrin {

namespace {
std::atomic<PexadrinMessageHook> g_hook{nullptr};
std::atomic<bool> g_failNextThread{false};
std::atomic<int> g_lateReplyWindowMs{kLateReplyWindowMs};
}  // namespace

Com_CanMsg DecodeFrame(const uint8_t *b) {
    Com_CanMsg m;
    m.ID = Le32(b);
    m.IDE = b[4];
    m.RTR = b[5];
    m.DLC = b[6];
    std::memcpy(m.Data, b + 7, 8);
    return m;
}

void ShowMessage(const char *utf8Text) {
    if (PexadrinMessageHook hook = g_hook.load())
        hook(utf8Text);
    else
        std::fprintf(stderr, "%s\n", utf8Text);
}

void SetMessageHook(PexadrinMessageHook hook) { g_hook.store(hook); }

void FailNextThreadStart() { g_failNextThread.store(true); }

void SetLateReplyWindow(int ms) { g_lateReplyWindowMs.store(ms); }

}  // namespace pexadrin

using namespace pexadrin;

namespace {

bool IsAdapter(const struct usb_device *dev) {
    return dev->descriptor.idVendor == kVendorId && dev->descriptor.idProduct == kProductId;
}

}  // namespace

// ---- open, close, presence ---------------------------------------------------

int CUSBDriver::OpenDevice() {
    std::lock_guard open(m_openLock);
    // A previous device is left completely first. One whose handle cannot be
    // closed stays held (open, without reception) and the open fails, so that
    // its handle is neither leaked nor left claimed behind a new one.
    if (m_hDev.load() && CloseLocked() != 1) return 0;

    usb_init();
    usb_find_busses();
    usb_find_devices();

    usb_dev_handle *handle = nullptr;
    for (struct usb_bus *bus = usb_get_busses(); bus && !handle; bus = bus->next) {
        for (struct usb_device *dev = bus->devices; dev; dev = dev->next) {
            if (!IsAdapter(dev)) continue;
            handle = usb_open(dev);
            if (handle) break;  // a unit that does not open is passed over
        }
    }
    if (!handle) return 0;

    if (usb_set_configuration(handle, kConfiguration) < 0 || usb_claim_interface(handle, kInterface) < 0) {
        usb_close(handle);
        return 0;
    }
    {
        std::lock_guard lock(m_cmdLock);
        // Closing a handle does not empty the adapter's reply endpoint: what
        // an exchange before the close left there is not this session's.
        ClearReplyEndpoint(handle);
        m_repliesOwed = 0;
        m_hDev.store(handle);
    }
    StartRcvThread();  // without a thread the device is still open
    return 1;
}

int CUSBDriver::CloseDevice() {
    std::lock_guard open(m_openLock);
    return CloseLocked();
}

int CUSBDriver::CloseLocked() {
    StopRcvThread();
    // An exchange in progress ends before the handle goes.
    std::lock_guard lock(m_cmdLock);
    usb_dev_handle *handle = m_hDev.load();
    if (!handle) return 0;
    usb_release_interface(handle, kInterface);
    if (usb_close(handle) != 0) return 0;  // handle stays; a later close may succeed
    m_hDev.store(nullptr);
    m_repliesOwed = 0;
    return 1;
}

int CUSBDriver::IsDeviceAttached() {
    // A scan rebuilds libusb's bus lists, which an open may be walking.
    std::lock_guard open(m_openLock);
    if (!m_hDev.load()) return 0;
    usb_find_busses();
    usb_find_devices();
    for (struct usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device *dev = bus->devices; dev; dev = dev->next)
            if (IsAdapter(dev)) return 1;
    return 0;
}

// ---- command exchanges ---------------------------------------------------------

void CUSBDriver::NoteReplyRead(int result) {
    if (result == -ETIMEDOUT) {
        m_repliesOwed = std::min(m_repliesOwed + 1, kMaxRepliesOwed);
        m_lastMiss = std::chrono::steady_clock::now();
    }
}

int CUSBDriver::ClearReplyEndpoint(usb_dev_handle *handle) {
    int cleared = 0;
    while (cleared < kMaxDrainReads) {
        const int n = usb_bulk_read(handle, kEpReply, reinterpret_cast<char *>(m_reply), sizeof m_reply, kDrainTimeoutMs);
        if (n < 0 && n != -EOVERFLOW) break;  // nothing waiting (or the device is gone)
        ++cleared;
    }
    return cleared;
}

void CUSBDriver::DrainLateReplies(usb_dev_handle *handle) {
    if (m_repliesOwed == 0) return;
    // A reply that has not come within the window after its time-out is lost,
    // not late; but whatever came is read first, so that no exchange takes it.
    const bool windowOver =
        std::chrono::steady_clock::now() - m_lastMiss > std::chrono::milliseconds(g_lateReplyWindowMs.load());
    const int cleared = ClearReplyEndpoint(handle);
    m_repliesOwed = windowOver ? 0 : std::max(0, m_repliesOwed - cleared);
}

bool CUSBDriver::IsForeignReply(int result, const uint8_t *echo, int echoLength, int ownLength) const {
    // Longer than this exchange's reply, or not echoing its command: another
    // exchange's, whatever is owed.
    if (result == -EOVERFLOW) return true;
    if (result < 0) return false;
    if (std::memcmp(m_reply, echo, static_cast<size_t>(std::min(result, echoLength))) != 0) return true;
    // While a late reply is owed, one too short for this exchange is taken
    // for it.
    return m_repliesOwed > 0 && result < ownLength;
}

int CUSBDriver::ReadReply(usb_dev_handle *handle, int size, int timeoutMs, const uint8_t *echo, int echoLength,
                          int ownLength) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result;
    bool answered = false;  // a read brought bytes, though not this exchange's
    for (;;) {
        result = usb_bulk_read(handle, kEpReply, reinterpret_cast<char *>(m_reply), size, timeoutMs);
        if (!IsForeignReply(result, echo, echoLength, ownLength)) break;
        // Passed over: this exchange's own reply is still to come.
        if (result >= 0) answered = true;
        if (m_repliesOwed > 0) --m_repliesOwed;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result = -ETIMEDOUT;
            break;
        }
        timeoutMs = static_cast<int>(left.count());
    }
    NoteReplyRead(result);
    // The adapter did answer, only not with a reply this exchange can take:
    // that ends as a reply too short would, with nothing read, rather than as
    // a failed transfer (which callers take for a lost adapter).
    if (answered && result == -ETIMEDOUT) return 0;
    return result;
}

int CUSBDriver::WriteCmd(const uint8_t *cmd, uint8_t length) {
    if (!m_hDev.load()) return -1;
    std::lock_guard lock(m_cmdLock);
    usb_dev_handle *handle = m_hDev.load();
    if (!handle) return -1;  // closed while this waited for the lock
    DrainLateReplies(handle);
    const int result =
        usb_bulk_write(handle, kEpCommand, reinterpret_cast<const char *>(cmd), length, kCommandTimeoutMs);
    if (result <= 0) return result;
    return ReadReply(handle, 2, kCommandTimeoutMs, cmd, 0, 1);  // an acknowledgement of any content
}

int CUSBDriver::WriteCmdRead(const uint8_t *cmd, uint8_t length, uint8_t *out, uint8_t expected) {
    if (!m_hDev.load()) return -1;
    std::lock_guard lock(m_cmdLock);
    usb_dev_handle *handle = m_hDev.load();
    if (!handle) return -1;
    DrainLateReplies(handle);
    const int written =
        usb_bulk_write(handle, kEpCommand, reinterpret_cast<const char *>(cmd), length, kCommandTimeoutMs);
    if (written <= 0) return written;
    // The adapter echoes the command, then sends the data. A reply that
    // would not fit the reply buffer can never be complete.
    const int whole = length + expected;
    const int size = std::min<int>(whole, sizeof m_reply);
    const int result = ReadReply(handle, size, kCommandTimeoutMs, cmd, length, whole);
    if (result == whole) std::memcpy(out, m_reply + length, expected);
    return result;
}

int CUSBDriver::WriteCmdWait(const uint8_t *cmd, uint8_t length, uint8_t *out, uint8_t expected, int timeoutMs) {
    if (!m_hDev.load()) return -1;
    if (timeoutMs <= 0) return -EINVAL;  // libusb 0.1 would wait without end, under the command lock
    std::lock_guard lock(m_cmdLock);
    usb_dev_handle *handle = m_hDev.load();
    if (!handle) return -1;
    DrainLateReplies(handle);
    const int written =
        usb_bulk_write(handle, kEpCommand, reinterpret_cast<const char *>(cmd), length, kCommandTimeoutMs);
    if (written < 1) return 0;
    const int size = std::min<int>(expected, sizeof m_reply);
    const int result = ReadReply(handle, size, timeoutMs, cmd, 0, expected);
    if (result >= expected && expected <= size) std::memcpy(out, m_reply, expected);
    return result;
}

int CUSBDriver::ReadData(uint8_t *buffer, uint16_t length, int timeoutMs) {
    if (!m_hDev.load()) return -1;
    if (timeoutMs <= 0) return -EINVAL;  // as in WriteCmdWait
    std::lock_guard lock(m_cmdLock);
    usb_dev_handle *handle = m_hDev.load();
    if (!handle) return -1;
    return usb_bulk_read(handle, kEpReply, reinterpret_cast<char *>(buffer), length, timeoutMs);
}

int CUSBDriver::AsyncBulkXfer(usb_dev_handle *dev, uint8_t ep, uint8_t *buffer, int size, int timeoutMs) {
    void *context = nullptr;
    int result = usb_bulk_setup_async(dev, &context, ep);
    if (result < 0) return result;
    result = usb_submit_async(context, reinterpret_cast<char *>(buffer), size);
    if (result < 0) {
        usb_free_async(&context);
        return result;
    }
    result = usb_reap_async(context, timeoutMs);
    usb_free_async(&context);
    return result;
}

// ---- receive thread and queue ------------------------------------------------

int CUSBDriver::StartRcvThread() {
    if (m_thread.joinable()) return 0;
    m_stop.store(false);
    {
        std::lock_guard lock(m_queueLock);
        m_queue.InitQueue(kQueueCapacity);
    }
    try {
        if (g_failNextThread.exchange(false)) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_thread = std::thread(&CUSBDriver::RcvThreadProc, this);
    } catch (const std::system_error &) {
        {
            std::lock_guard lock(m_queueLock);
            m_queue.ResetQueue();
        }
        ShowMessage("无法创建接收数据线程！");
        return 0;
    }
    m_running.store(true);
    return 1;
}

int CUSBDriver::StopRcvThread() {
    if (!m_running.load()) return 0;
    {
        std::lock_guard lock(m_pauseLock);
        m_stop.store(true);
    }
    m_pauseWake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_running.store(false);
    m_stop.store(false);
    std::lock_guard lock(m_queueLock);
    m_queue.ResetQueue();  // frames not taken yet are discarded
    return 1;
}

int CUSBDriver::GetRcvFrame(Com_CanMsg *out) {
    if (!m_hDev.load()) return -1;
    Com_CanMsg frame;
    bool popped;
    {
        std::lock_guard lock(m_queueLock);
        popped = m_queue.PopMsg(frame);
    }
    if (!popped) return 0;
    *out = frame;
    return 1;
}

uint8_t CUSBDriver::CalcChecksum(const uint8_t *bytes, uint16_t count) {
    uint8_t sum = 0;
    for (uint16_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(sum ^ 0xFF);
}

void CUSBDriver::PauseUnlessStopped(int ms) {
    std::unique_lock lock(m_pauseLock);
    m_pauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void CUSBDriver::HandlePacket(const uint8_t *packet, int count) {
    // Used only when 1 to 255 bytes came, at least L + 3 of them, and the
    // checksum over the L payload bytes matches the byte after them.
    if (count < 3 || count > 255) return;  // too short for a length and a checksum
    const int length = packet[0] | (packet[1] << 8);
    if (count < length + 3) return;
    if (CalcChecksum(packet + 2, static_cast<uint16_t>(length)) != packet[2 + length]) return;
    for (int offset = 0; offset + kFrameBytes <= length; offset += kFrameBytes) {
        const Com_CanMsg frame = DecodeFrame(packet + 2 + offset);
        std::lock_guard lock(m_queueLock);
        m_queue.PushMsg(frame);  // a full queue drops the newest frame
    }
}

int CUSBDriver::RcvThreadProc(CUSBDriver *driver) {
    // Above normal priority where the system allows it (a lower nice value
    // needs privileges; without them the thread runs at normal priority).
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -2);
    pthread_setname_np(pthread_self(), "pexadrin rx");  // for tools that show threads

    uint8_t buffer[1024];
    if (usb_dev_handle *handle = driver->m_hDev.load())
        usb_bulk_read(handle, kEpStream, reinterpret_cast<char *>(buffer), 64, 1);  // flush stale data

    while (!driver->m_stop.load()) {
        usb_dev_handle *handle = driver->m_hDev.load();
        if (!handle) {
            driver->PauseUnlessStopped(5);
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        const int count =
            usb_bulk_read(handle, kEpStream, reinterpret_cast<char *>(buffer), sizeof buffer, kStreamTimeoutMs);
        if (count <= 0) {
            // A read that fails at once (the adapter was unplugged, for one)
            // would fail again at once: pause instead of spinning until the
            // device is closed.
            if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kStreamTimeoutMs / 2))
                driver->PauseUnlessStopped(5);
            continue;
        }
        driver->HandlePacket(buffer, count);
    }
    return 0;
}
