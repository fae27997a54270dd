// Eight threads call the library's functions at random against the emulated
// adapter while its replies come late (within and beyond the exchange's
// time-out), are held back until the next command, and, in quiet spells
// longer than the late-reply window, stay unread in the adapter; now and then
// a thread closes and reopens the device. A wrong answer is a call that
// returned success with another command's reply: a status query giving other
// words than the status, a version query other words than the version, an
// update block a reply of another block. Prints every wrong answer (the first
// few in full) and how the calls ended.
//
// Usage: bench_pexadrin_latereply_soak [seconds, default 600] [threads, default 8]
#include "pexadrin.h"
#include "usbdriver.h"
#include "usbemu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kStatusWord0 = 0x5A5A0001, kStatusEsr = 0x5A5A0002;
constexpr uint32_t kVersion0 = 0xA5A50003, kVersion1 = 0xA5A50004;

// The functions a thread picks from.
enum Call {
    kStatus, kVersion, kTransmit, kSetParam, kSetFilter, kSetFastFilter, kSetVRes, kStopBus, kSleep, kWakeup,
    kDetect, kDummy, kInitConfig, kFwUpdate, kSoftUpdate, kReceive, kPresence, kReopen, kCallCount
};
const char *const kCallNames[kCallCount] = {
    "CAN_USB_ReadStatus", "CAN_USB_GetDevVersion", "CAN_USB_Transmit", "CAN_USB_SetCANParam", "CAN_USB_SetFilter",
    "CAN_USB_SetFastFilter", "CAN_USB_SetVRes", "CAN_USB_StopBUS", "CAN_USB_CANSleep", "CAN_USB_CANWakeup",
    "CAN_USB_DetectBaudRate", "CAN_USB_SendDummy", "CAN_USB_SetInitConfig", "CAN_USB_TransmitFwUpdate",
    "CAN_USB_TransmitSoftUpdate", "CAN_USB_Receive", "CAN_USB_GetStatus", "close and open"};

struct Tally {
    std::atomic<long> calls{0}, successes{0}, failures{0};
};

struct Soak {
    Tally tally[kCallCount];
    std::atomic<long> wrong{0};
    std::atomic<long> lateSet{0}, heldSet{0}, quietSpells{0};
    std::atomic<long> longestCallUs{0};
    std::atomic<bool> stop{false};
    // Quiet spells: every thread waits, so that replies left in the adapter
    // outlast the library's late-reply window.
    std::mutex m;
    std::condition_variable cv;
    bool quiet = false;
    std::mutex printLock;
};

void Report(Soak &soak, const std::string &what) {
    const long n = ++soak.wrong;
    if (n > 20) return;
    std::lock_guard lock(soak.printLock);
    std::printf("wrong answer %ld: %s\n", n, what.c_str());
}

char Hex(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

std::string Words(uint32_t a, uint32_t b) {
    std::string s;
    for (uint32_t w : {a, b}) {
        s += s.empty() ? "" : " ";
        for (int i = 7; i >= 0; --i) s += Hex(w >> (4 * i));
    }
    return s;
}

// One call; returns whether it succeeded.
bool RunCall(Soak &soak, Call call, std::mt19937 &rng) {
    switch (call) {
    case kStatus: {
        tCanStatus st{0xDEAD0000, 0xDEAD0000};
        if (CAN_USB_ReadStatus(&st) != 10) return false;
        if (st.Word0 != kStatusWord0 || st.ESR != kStatusEsr)
            Report(soak, "status query returned 10 with " + Words(st.Word0, st.ESR));
        return true;
    }
    case kVersion: {
        uint32_t a = 0xDEAD0000, b = 0xDEAD0000;
        if (CAN_USB_GetDevVersion(&a, &b) != 10) return false;
        if (a != kVersion0 || b != kVersion1) Report(soak, "version query returned 10 with " + Words(a, b));
        return true;
    }
    case kTransmit: {
        tCanMsg m{};
        m.ID = rng() & 0x7FF;
        m.DLC = 8;
        return CAN_USB_Transmit(&m) > 0;
    }
    case kSetParam: {
        tCanParam p{};
        p.BRP = 6;
        p.TS1 = 3;
        p.TS2 = 2;
        return CAN_USB_SetCANParam(&p) > 0;
    }
    case kSetFilter:
    case kSetFastFilter: {
        tCanFilter f{};
        f.Bank = static_cast<uint8_t>(rng() % 14);
        f.Enable = 1;
        return (call == kSetFilter ? CAN_USB_SetFilter(&f) : CAN_USB_SetFastFilter(&f)) > 0;
    }
    case kSetVRes: return CAN_USB_SetVRes(static_cast<int>(rng() & 1)) > 0;
    case kStopBus: return CAN_USB_StopBUS() > 0;
    case kSleep: return CAN_USB_CANSleep() > 0;
    case kWakeup: return CAN_USB_CANWakeup() > 0;
    case kDetect: return CAN_USB_DetectBaudRate(0) > 0;
    case kDummy: return CAN_USB_SendDummy() > 0;
    case kInitConfig: {
        tCanInitConfig k{};
        k.BRP = 6;
        k.TS1 = 3;
        k.TS2 = 2;
        k.Enable = 1;
        return CAN_USB_SetInitConfig(&k) > 0;
    }
    case kFwUpdate:
    case kSoftUpdate: {
        tUpdatePacket block{};
        block.Step = static_cast<uint8_t>(1 + rng() % 5);
        block.Len = 56;
        tUpdateReply reply{0xEE, 0xEE};
        const int r = call == kFwUpdate ? CAN_USB_TransmitFwUpdate(&block, &reply, 100)
                                        : CAN_USB_TransmitSoftUpdate(&block, &reply, 100);
        if (r != 3) return false;
        if (reply.Step != block.Step || reply.Status != 1)
            Report(soak, std::string(kCallNames[call]) + " of step " + std::to_string(block.Step) +
                             " returned 3 with step " + std::to_string(reply.Step) + ", status " +
                             std::to_string(reply.Status));
        return true;
    }
    case kReceive: {
        tCanMsg msgs[200];
        CAN_USB_Receive(msgs, 200);
        return true;
    }
    case kPresence: return CAN_USB_GetStatus() == 1;
    case kReopen: {
        CAN_USB_CloseDevice();
        return CAN_USB_OpenDevice() == 1;
    }
    default: return false;
    }
}

Call PickCall(std::mt19937 &rng) {
    // Queries most often (they are where a wrong answer shows), opening and
    // closing rarely.
    const unsigned r = rng() % 1000;
    if (r < 300) return kStatus;
    if (r < 600) return kVersion;
    if (r < 680) return kTransmit;
    if (r < 720) return kFwUpdate;
    if (r < 760) return kSoftUpdate;
    if (r < 800) return kReceive;
    if (r < 810) return kPresence;
    if (r < 815) return kReopen;
    return static_cast<Call>(kSetParam + (r % (kDummy - kSetParam + 2)));  // the other commands
}

void Worker(Soak &soak, unsigned seed) {
    std::mt19937 rng(seed);
    while (!soak.stop.load()) {
        {
            std::unique_lock lock(soak.m);
            soak.cv.wait(lock, [&] { return !soak.quiet || soak.stop.load(); });
        }
        // The adapter's answer to the next command (whichever thread sends it)
        // comes late or is held back.
        const unsigned fault = rng() % 100;
        if (fault < 4) {
            static const int kDelays[] = {10, 40, 60, 80, 150, 300, 700};
            usbemu_delay_next_reply(0, kDelays[rng() % std::size(kDelays)]);
            ++soak.lateSet;
        } else if (fault < 7) {
            usbemu_hold_next_reply(0);
            ++soak.heldSet;
        } else if (fault < 8) {
            usbemu_release_replies(0);
        }
        const Call call = PickCall(rng);
        const auto started = Clock::now();
        const bool ok = RunCall(soak, call, rng);
        const long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
        long seen = soak.longestCallUs.load();
        while (us > seen && !soak.longestCallUs.compare_exchange_weak(seen, us)) {
        }
        ++soak.tally[call].calls;
        ++(ok ? soak.tally[call].successes : soak.tally[call].failures);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;

    usbemu_reset();
    usbemu_set_status(0, kStatusWord0, kStatusEsr);
    usbemu_set_version(0, kVersion0, kVersion1);
    usbemu_set_restart_ms(0, -1);  // accepted software blocks do not restart the adapter
    if (CAN_USB_OpenDevice() != 1) {
        std::fprintf(stderr, "the emulated adapter does not open\n");
        return 1;
    }

    Soak soak;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) workers.emplace_back(Worker, std::ref(soak), 1234u + static_cast<unsigned>(i));

    // Every few seconds a quiet spell longer than the late-reply window.
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto nextQuiet = start + std::chrono::seconds(3);
    auto nextProgress = start + std::chrono::seconds(60);
    while (Clock::now() < end) {
        std::this_thread::sleep_until(std::min({end, nextQuiet, nextProgress}));
        if (Clock::now() >= nextProgress) {
            long calls = 0;
            for (const Tally &t : soak.tally) calls += t.calls.load();
            std::printf("%4.0f s: %ld calls, %ld wrong answers\n",
                        std::chrono::duration<double>(Clock::now() - start).count(), calls, soak.wrong.load());
            std::fflush(stdout);
            nextProgress += std::chrono::seconds(60);
        }
        if (Clock::now() >= nextQuiet && Clock::now() < end) {
            {
                std::lock_guard lock(soak.m);
                soak.quiet = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pexadrin::kLateReplyWindowMs + 200));
            {
                std::lock_guard lock(soak.m);
                soak.quiet = false;
            }
            soak.cv.notify_all();
            ++soak.quietSpells;
            nextQuiet = Clock::now() + std::chrono::seconds(3);
        }
    }
    {
        std::lock_guard lock(soak.m);
        soak.stop.store(true);
        soak.quiet = false;
    }
    soak.cv.notify_all();
    for (std::thread &t : workers) t.join();
    usbemu_release_replies(0);
    CAN_USB_CloseDevice();

    const double ran = std::chrono::duration<double>(Clock::now() - start).count();
    long calls = 0;
    std::printf("\n%-28s %10s %10s %10s\n", "call", "calls", "success", "failure");
    for (int c = 0; c < kCallCount; ++c) {
        const Tally &t = soak.tally[c];
        calls += t.calls.load();
        std::printf("%-28s %10ld %10ld %10ld\n", kCallNames[c], t.calls.load(), t.successes.load(), t.failures.load());
    }
    std::printf("\n%d threads, %.0f s, %ld calls, %ld replies made late, %ld held, %ld quiet spells\n", threads, ran,
                calls, soak.lateSet.load(), soak.heldSet.load(), soak.quietSpells.load());
    std::printf("longest call: %.1f ms\n", soak.longestCallUs.load() / 1000.0);
    std::printf("wrong answers: %ld\n", soak.wrong.load());
    return soak.wrong.load() == 0 ? 0 : 2;
}
