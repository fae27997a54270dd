// What the library's receive thread costs under a busy bus: the emulated
// adapter's traffic generator reports frames at a steady rate, the library's
// receive thread reads the stream, and this thread polls CAN_USB_Receive as the
// main program's receive thread does (every 5 ms, 200 frames at a time, until
// the queue is empty). Prints, over the measured span, the stream packets read
// per second and the frames they carried, the receive thread's wake-ups per
// second (its voluntary context switches, from /proc) and its CPU time as a
// share of one core, and the frames lost (gaps in the generator's frame
// counter, frames produced but never received).
//
// Usage: bench_pexadrin_rxcost [seconds=10] [frames_per_second=20833]
#include "pexadrin.h"
#include "usbemu.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::set<long> ThreadIds() {
    std::set<long> ids;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *e = readdir(dir))
            if (e->d_name[0] != '.') ids.insert(std::atol(e->d_name));
        closedir(dir);
    }
    return ids;
}

struct ThreadUsage {
    double cpuSeconds = 0;
    long wakeups = 0;  // voluntary context switches: each one is a sleep
};

ThreadUsage Usage(long tid) {
    ThreadUsage u;
    const std::string base = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(base + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        // Fields after the parenthesised name; utime and stime are 14 and 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        u.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status(base + "/status");
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.wakeups = std::atol(line.c_str() + 24);
    return u;
}

// Takes every queued frame and checks the generator's 64-bit counter in the
// data bytes: each frame must follow the one before.
struct Receiver {
    long received = 0;
    long gaps = 0;  // frames missing between two received ones
    bool started = false;
    uint64_t next = 0;
    tCanMsg batch[200];

    void Poll() {
        for (;;) {
            const int n = CAN_USB_Receive(batch, 200);
            for (int i = 0; i < n; ++i) {
                uint64_t counter = 0;
                for (int b = 7; b >= 0; --b) counter = (counter << 8) | batch[i].Data[b];
                // The flush at the open may take the very first packet: the
                // count starts at the first frame seen.
                if (started && counter != next) gaps += counter > next ? static_cast<long>(counter - next) : 1;
                started = true;
                next = counter + 1;
            }
            received += n;
            if (n < 200) return;
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double fps = argc > 2 ? std::atof(argv[2]) : 20833.0;
    using Clock = std::chrono::steady_clock;

    usbemu_reset();
    const uint32_t ids[] = {0x123, 0x456, 0x18FF50E5};
    usbemu_set_traffic(0, fps, ids, 3);
    const std::set<long> before = ThreadIds();
    if (CAN_USB_OpenDevice() != 1) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    usbemu_wait_reader(0, 3000);
    long rxThread = -1;
    for (long tid : ThreadIds())
        if (!before.count(tid)) rxThread = tid;
    if (rxThread < 0) {
        std::fprintf(stderr, "the library's receive thread was not found\n");
        return 1;
    }

    Receiver rx;
    // A second of warm-up, then the measured span.
    const auto warm = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < warm) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rx.Poll();
    }
    const ThreadUsage u0 = Usage(rxThread);
    const long reads0 = usbemu_stream_read_count(0);
    const long received0 = rx.received;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rx.Poll();
    }
    const ThreadUsage u1 = Usage(rxThread);
    const long reads = usbemu_stream_read_count(0) - reads0;
    const long received = rx.received - received0;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    // Stop the generator, let the thread hand over what is left, take it.
    usbemu_set_traffic(0, 0, ids, 3);
    usbemu_wait_stream_idle(0, 3000);
    rx.Poll();
    const long produced = usbemu_traffic_count(0);
    CAN_USB_CloseDevice();
    // Frames produced before the first one seen went to the open's flush;
    // every later one must have arrived.
    const long lost = rx.gaps + (produced - static_cast<long>(rx.next));

    std::printf("generator %.0f frames/s for %.1f s: %.0f frames/s received\n", fps, elapsed,
                static_cast<double>(received) / elapsed);
    std::printf("stream packets read: %.0f/s, %.1f frames each\n", static_cast<double>(reads) / elapsed,
                reads > 0 ? static_cast<double>(received) / static_cast<double>(reads) : 0.0);
    std::printf("receive thread: %.0f wake-ups/s, %.1f%% of one core\n",
                static_cast<double>(u1.wakeups - u0.wakeups) / elapsed,
                100.0 * (u1.cpuSeconds - u0.cpuSeconds) / elapsed);
    std::printf("frames lost: %ld (of %ld produced)\n", lost, produced);
    return lost == 0 ? 0 : 1;
}
