// How the connection carries a saturated bus: the emulated adapter's traffic
// generator sends frames at a given rate, the device library receives them,
// and the connection's receive thread moves them into the trace store.
//
// Prints the frames per second that reached the store, the frames lost on
// the way (generated but never stored, or gaps in the generator's counter),
// and the receive thread's CPU time as a share of one core.
//
// Usage: connect_bench [seconds=30] [frames_per_second=20833] [inject|generator]
//
// "inject" (the default) puts the frames on the adapter's stream from a pacing
// thread here, 16 to a packet as the adapter sends them; "generator" uses the
// emulator's own traffic generator instead.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "connection.h"
#include "pexadrindevicecalls.h"
#include "tracestore.h"
#include "usbemu.h"

namespace {

class BenchHost : public IConnectionHost {
public:
    int RibbonWorkMode() override { return 0; }
    int RibbonBaudIndex() override { return 15; }
    int RibbonFrameType() override { return 0; }
    std::string RibbonFilterIdText() override { return "00000000"; }
    bool QuickFilterOn() override { return false; }
    int RibbonResistorIndex() override { return 0; }
    void SetRibbonResistorIndex(int) override {}
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
    void SetStatusPaneText(const std::string&) override {}
    void ClearStatusPaneText(const std::string&) override {}
    void SetTracePauseOff() override {}
    void PostDeviceLost(uint32_t) override { lost.store(true); }
    std::atomic<bool> lost{false};
};

// The trace store behind the trace list, plus a check of the generator's
// 64-bit frame counter carried in the data bytes.
class CountingSink : public ITraceSink {
public:
    void AddTrace(CBUSTraceItem& row) override
    {
        if (!threadKnown.load(std::memory_order_relaxed)) {
            thread = pthread_self();
            threadKnown.store(true);
        }
        store.AddItem(row);
        uint64_t counter = 0;
        std::memcpy(&counter, row.Msg.Data, sizeof counter);
        if (stored.load(std::memory_order_relaxed) > 0 && counter != next)
            gaps.fetch_add(counter > next ? counter - next : 1, std::memory_order_relaxed);
        next = counter + 1;
        stored.fetch_add(1, std::memory_order_relaxed);
    }
    CTraceStore store;
    std::atomic<uint64_t> stored{0};
    std::atomic<uint64_t> gaps{0};
    uint64_t next = 0;
    std::atomic<bool> threadKnown{false};
    pthread_t thread{};
};

class NoErrors : public IErrSink {
public:
    void AddErr(CBUSErrItem&) override {}
};

// Puts `fps` frames a second on the emulated adapter's stream, 16 to a
// packet, each carrying a 64-bit counter as the generator's frames do.
class Injector {
public:
    explicit Injector(double fps) : fps_(fps) {}
    void Start()
    {
        thread_ = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            uint64_t sent = 0;
            usbemu_frame frames[16];
            while (!stop_.load()) {
                const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const uint64_t due = static_cast<uint64_t>(elapsed * fps_);
                while (sent + 16 <= due) {
                    for (int i = 0; i < 16; ++i) {
                        frames[i] = usbemu_frame{0x123, 0, 0, 8, {}};
                        const uint64_t n = sent + static_cast<uint64_t>(i);
                        std::memcpy(frames[i].data, &n, sizeof n);
                    }
                    usbemu_inject_frames(0, frames, 16);
                    sent += 16;
                }
                count_.store(sent);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void Stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    long Count() const { return static_cast<long>(count_.load()); }

private:
    double fps_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> count_{0};
};

double ThreadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0)
        return -1;
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const double fps = argc > 2 ? std::atof(argv[2]) : 20833.0;
    const bool useGenerator = argc > 3 && std::strcmp(argv[3], "generator") == 0;

    usbemu_reset();
    PexadrinDeviceCalls dev;
    BenchHost host;
    CountingSink sink;
    NoErrors errs;
    std::atomic<bool> pause{false};
    CConnectionController conn(dev, host, sink, errs, pause);

    conn.OnConnectDevice();
    if (!conn.IsConnected()) {
        std::fprintf(stderr, "could not connect to the emulated adapter\n");
        return 1;
    }
    // Let the library's first stream read (which throws away what is pending)
    // pass before the traffic starts.
    const long reads = usbemu_stream_read_count(0);
    while (usbemu_stream_read_count(0) < reads + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    Injector injector(fps);
    auto generated = [&]() -> long { return useGenerator ? usbemu_traffic_count(0) : injector.Count(); };
    if (useGenerator)
        usbemu_set_traffic(0, fps, nullptr, 0);
    else
        injector.Start();
    while (!sink.threadKnown.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double cpu0 = ThreadCpuSeconds(sink.thread);
    const uint64_t stored0 = sink.stored.load();
    const long generated0 = generated();
    const auto t0 = std::chrono::steady_clock::now();

    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));

    const double cpu1 = ThreadCpuSeconds(sink.thread);
    const auto t1 = std::chrono::steady_clock::now();
    const uint64_t storedRun = sink.stored.load() - stored0;
    const long generatedRun = generated() - generated0;

    // Stop the generator, let what is in flight arrive, then count losses
    // over the whole run.
    if (useGenerator)
        usbemu_set_traffic(0, 0, nullptr, 0);
    else
        injector.Stop();
    const long generatedAll = generated();
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (static_cast<long>(sink.stored.load()) < generatedAll && std::chrono::steady_clock::now() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t storedAll = sink.stored.load();
    conn.Shutdown();

    const double wall = std::chrono::duration<double>(t1 - t0).count();
    const long lost = generatedAll - static_cast<long>(storedAll);
    std::printf("duration                 %.1f s\n", wall);
    std::printf("source                   %s\n", useGenerator ? "emulator traffic generator" : "injected packets");
    std::printf("offered                  %.0f frames/s\n", fps);
    std::printf("generated                %ld frames (%.0f frames/s)\n", generatedRun, generatedRun / wall);
    std::printf("carried into the store   %llu frames (%.0f frames/s)\n",
                static_cast<unsigned long long>(storedRun), storedRun / wall);
    std::printf("lost                     %ld frames (counter gaps %llu)\n", lost,
                static_cast<unsigned long long>(sink.gaps.load()));
    std::printf("receive thread CPU       %.2f s = %.2f %% of one core\n", cpu1 - cpu0,
                100.0 * (cpu1 - cpu0) / wall);
    return lost == 0 && sink.gaps.load() == 0 && !host.lost.load() ? 0 : 2;
}
