// Periodic sending of the send dialog against the emulated adapter.
//
//   send_bench [seconds=60] [period_ms=10] [--no-peer]
//
// The dialog's engine sends one frame every period (frame count 0, interval
// = period) through the real device library and the emulated adapter over
// the 10 ms tick, exactly as "立即发送" with the frame count 0 does. Each
// transmit is stamped on the monotonic clock when it is handed to the device
// library and when the library returns; frame k is due at start + k * period
// (frame 0 goes out at the press), so a dropped tick makes every later frame
// a period later. Prints the lateness (p50, p99, max), the
// drift (least-squares slope of lateness over the run), the lateness of the
// last frame, the ticks the timer dropped, the time a transmit takes, and the
// lateness against the tick a frame went out in (the timer's own wake-up
// lateness plus the tick's work, without the dropped ticks carried over).
//
// Then, in the same run and measured the same way, python-can's
// send_periodic on its virtual bus (python_periodic.py, Debian's
// python3-can under /usr/bin/python3).
//
// The emulated adapter's command log carries no time, so the stamps are
// taken in a device wrapper around the library's CAN_USB_Transmit.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pexadrindevicecalls.h"
#include "sendengine.h"
#include "tracestore.h"
#include "usbemu.h"

namespace {

int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class StampingDevice final : public PexadrinDeviceCalls {
public:
    explicit StampingDevice(const CMSSendTimer& timer) : timer_(timer) {}
    int Transmit(const tCanMsg& msg) override
    {
        const int64_t handed = NowNs();
        const int r = PexadrinDeviceCalls::Transmit(msg);
        const int64_t done = NowNs();
        std::lock_guard lock(m_);
        // The frame of the press is tick 0; every later one goes out in a
        // tick, numbered with the ticks the timer dropped.
        const uint64_t tick = handed_.empty() ? 0 : ++delivered_ + timer_.MissedTicks();
        handed_.push_back(handed);
        done_.push_back(done);
        ticks_.push_back(tick);
        return r;
    }
    std::vector<int64_t> handed_, done_;
    std::vector<uint64_t> ticks_;

private:
    const CMSSendTimer& timer_;
    uint64_t delivered_ = 0;
    std::mutex m_;
};

class StoreSink final : public ITraceSink {
public:
    CTraceStore store;
    void AddTrace(CBUSTraceItem& row) override { store.AddItem(row); }
};

class QuietHost final : public ISendEngineHost {
public:
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void SendingStateChanged() override {}
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size() - 1) + 0.5))];
}

double Slope(const std::vector<double>& xs, const std::vector<double>& ys)
{
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i];
        my += ys[i];
    }
    mx /= double(xs.size());
    my /= double(ys.size());
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - mx) * (ys[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    int periodMs = 10;
    bool peer = true;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-peer") == 0)
            peer = false;
        else if (positional++ == 0)
            seconds = std::atof(argv[i]);
        else
            periodMs = std::atoi(argv[i]);
    }
    if (seconds <= 0 || periodMs <= 0 || periodMs % 10 != 0) {
        std::fprintf(stderr, "usage: send_bench [seconds] [period_ms, a multiple of 10] [--no-peer]\n");
        return 2;
    }

    usbemu_reset();
    if (CAN_USB_OpenDevice() <= 0) {
        std::fprintf(stderr, "the emulated adapter did not open\n");
        return 1;
    }
    CMSSendTimer timer;
    StampingDevice dev(timer);
    StoreSink sink;
    std::atomic<bool> pause{false}, showSent{true};
    CFrameSender sender(dev, sink, pause, showSent);
    QuietHost host;
    CSendEngine engine(sender, timer, host);

    t_TxDataInfo rec;
    rec.Id = 0x123;
    rec.Dlc = 8;
    rec.Data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    rec.Frames = 0;
    rec.Interval = static_cast<uint32_t>(periodMs);
    rec.DataInc = 1;

    const int64_t start = NowNs();
    engine.SendNow(rec);
    const int64_t end = start + static_cast<int64_t>(seconds * 1e9) + 1000000;  // the last due frame included
    timespec until{static_cast<time_t>(end / 1000000000), static_cast<long>(end % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    engine.StopAllSending();
    const uint64_t dropped = timer.MissedTicks();
    CAN_USB_CloseDevice();

    const int64_t periodNs = int64_t(periodMs) * 1000000;
    std::vector<double> late, xs, took, tickLate;
    for (std::size_t k = 0; k < dev.handed_.size(); ++k) {
        const int64_t due = start + int64_t(k) * periodNs;
        late.push_back(double(dev.handed_[k] - due) / 1000.0);
        tickLate.push_back(double(dev.handed_[k] - (start + int64_t(dev.ticks_[k]) * periodNs)) / 1000.0);
        xs.push_back(double(due - start) / 1e9);
        took.push_back(double(dev.done_[k] - dev.handed_[k]) / 1000.0);
    }
    const std::size_t expected = static_cast<std::size_t>(seconds * 1000.0 / periodMs) + 1;
    std::printf("send dialog engine (CMSTimer, emulated adapter): frames %zu of %zu due, lateness p50 %.1f us, "
                "p99 %.1f us, max %.1f us, drift %.2f us/s, last frame %.1f us late, dropped ticks %llu; "
                "transmit p50 %.1f us, p99 %.1f us; trace rows %d\n"
                "  against the tick each frame went out in (dropped ticks not carried over): lateness p50 %.1f us, "
                "p99 %.1f us, max %.1f us\n",
                late.size(), expected, Percentile(late, 0.5), Percentile(late, 0.99),
                late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()), Slope(xs, late),
                late.empty() ? 0.0 : late.back(), static_cast<unsigned long long>(dropped), Percentile(took, 0.5),
                Percentile(took, 0.99), sink.store.GetCount(), Percentile(tickLate, 0.5), Percentile(tickLate, 0.99),
                tickLate.empty() ? 0.0 : *std::max_element(tickLate.begin(), tickLate.end()));
    std::fflush(stdout);

    if (peer) {
        const std::string cmd = std::string("/usr/bin/python3 ") + SEND_BENCH_PEER_SCRIPT + " " +
                                std::to_string(seconds) + " " + std::to_string(periodMs);
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "the python-can peer did not run (python3-can missing?)\n");
    }
    return 0;
}
