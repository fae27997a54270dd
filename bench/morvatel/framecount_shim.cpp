// Preloaded into Morvatel by the whole-program benchmark (LD_PRELOAD), in
// front of the device library and the emulated libusb. It counts the frames
// the program receives and the frames missing between them (the emulated
// adapter numbers its generated frames: a 64-bit little-endian counter in
// the data bytes), and notes which thread reads the stream endpoint (the
// library's receive thread), which takes frames from the library (the
// program's receive thread) and which polls the status (the status thread).
// Every quarter of a second it writes one line to $FRAMECOUNT_FILE:
//   received <n> lost <n> libreceive <tid> receive <tid> status <tid>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pexadrin.h"

struct usb_dev_handle;

namespace {

constexpr int kStreamEndpoint = 0x82;

std::atomic<long> g_received{0};
std::atomic<long> g_lost{0};
std::atomic<long> g_libReceiveTid{0};
std::atomic<long> g_receiveTid{0};
std::atomic<long> g_statusTid{0};
std::atomic<long long> g_nextWriteMs{0};
// Only the program's receive thread takes frames, so these need no lock.
bool g_haveLast = false;
uint64_t g_last = 0;

long Tid()
{
    return static_cast<long>(syscall(SYS_gettid));
}

void Note(std::atomic<long>& slot)
{
    if (slot.load(std::memory_order_relaxed) == 0)
        slot.store(Tid(), std::memory_order_relaxed);
}

template <class Fn>
Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void WriteReport()
{
    const char* path = std::getenv("FRAMECOUNT_FILE");
    if (!path)
        return;
    const std::string tmp = std::string(path) + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "received %ld lost %ld libreceive %ld receive %ld status %ld\n", g_received.load(),
                     g_lost.load(), g_libReceiveTid.load(), g_receiveTid.load(), g_statusTid.load());
        std::fclose(f);
        std::rename(tmp.c_str(), path);
    }
}

void MaybeWriteReport()
{
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    long long due = g_nextWriteMs.load();
    if (now >= due && g_nextWriteMs.compare_exchange_strong(due, now + 250))
        WriteReport();
}

struct FinalReport {
    ~FinalReport() { WriteReport(); }
} g_finalReport;

}  // namespace

extern "C" int CAN_USB_Receive(tCanMsg* msgs, int max)
{
    static const auto next = Next<int (*)(tCanMsg*, int)>("CAN_USB_Receive");
    const int n = next ? next(msgs, max) : 0;
    Note(g_receiveTid);
    for (int i = 0; i < n; ++i) {
        uint64_t counter = 0;
        for (int b = 0; b < 8; ++b)
            counter |= static_cast<uint64_t>(msgs[i].Data[b]) << (8 * b);
        if (g_haveLast && counter > g_last + 1)
            g_lost.fetch_add(static_cast<long>(counter - g_last - 1), std::memory_order_relaxed);
        g_last = counter;
        g_haveLast = true;
    }
    if (n > 0)
        g_received.fetch_add(n, std::memory_order_relaxed);
    MaybeWriteReport();
    return n;
}

extern "C" int CAN_USB_ReadStatus(tCanStatus* status)
{
    static const auto next = Next<int (*)(tCanStatus*)>("CAN_USB_ReadStatus");
    Note(g_statusTid);
    return next ? next(status) : 0;
}

extern "C" int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout)
{
    static const auto next = Next<int (*)(usb_dev_handle*, int, char*, int, int)>("usb_bulk_read");
    if ((ep & 0xFF) == kStreamEndpoint)
        Note(g_libReceiveTid);
    return next ? next(dev, ep, bytes, size, timeout) : -1;
}
