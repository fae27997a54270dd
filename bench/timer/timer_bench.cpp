// Lateness of the periodic timer's ticks.
//
//   timer_bench [seconds=10] [period_ms=10] [reference]
//
// Each callback's lateness is its arrival time minus its ideal time
// start + k * period (k counts delivered and dropped ticks, so a dropped tick
// does not shift the schedule). Prints the median, 99th percentile and
// maximum lateness, the ticks dropped, and the drift: the slope of lateness
// over the run (a timer that re-armed itself after each tick would show a
// steadily growing lateness here).
//
// With "reference" the same figures are taken from a plain
// clock_nanosleep(TIMER_ABSTIME) loop on the same schedule instead of the
// timer: the floor the machine itself sets (wake-up latency, load), which
// tells the timer's own cost apart from the platform's.
#include "mstimer.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(int64_t ns)
{
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

struct Sample {
    int64_t arrivalNs;  // since start
    uint64_t k;         // tick number, from 1
};

struct Run {
    std::vector<Sample> samples;
    uint64_t dropped = 0;
};

bool RunTimer(int64_t periodNs, std::size_t ticks, Run& run)
{
    std::mutex m;
    uint64_t delivered = 0;
    run.samples.reserve(ticks + 2);
    CMSTimer timer;
    const int64_t start = NowNs();
    const int r = timer.StartTimer(static_cast<uint32_t>(periodNs / 1000000), [&] {
        const int64_t now = NowNs();
        std::lock_guard lock(m);
        ++delivered;
        run.samples.push_back({now - start, delivered + timer.MissedTicks()});
    });
    if (r < 1) return false;
    SleepUntil(start + int64_t(ticks) * periodNs + periodNs / 2);  // half a period past the last tick
    timer.StopTimer();
    run.dropped = timer.MissedTicks();
    return true;
}

void RunReference(int64_t periodNs, std::size_t ticks, Run& run)
{
    run.samples.reserve(ticks);
    const int64_t start = NowNs();
    for (uint64_t k = 1; k <= ticks; ++k) {
        SleepUntil(start + int64_t(k) * periodNs);
        run.samples.push_back({NowNs() - start, k});
    }
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int periodMs = argc > 2 ? std::atoi(argv[2]) : 10;
    const bool reference = argc > 3 && std::string_view(argv[3]) == "reference";
    if (seconds <= 0 || periodMs <= 0) {
        std::fprintf(stderr, "usage: timer_bench [seconds] [period_ms] [reference]\n");
        return 2;
    }
    const int64_t periodNs = int64_t(periodMs) * 1000000;
    const std::size_t ticks = static_cast<std::size_t>(seconds * 1000.0 / periodMs);

    Run run;
    if (reference) {
        RunReference(periodNs, ticks, run);
    } else if (!RunTimer(periodNs, ticks, run)) {
        std::fprintf(stderr, "timer did not start\n");
        return 1;
    }

    std::vector<double> lateUs;
    lateUs.reserve(run.samples.size());
    for (const Sample& s : run.samples) lateUs.push_back(double(s.arrivalNs - int64_t(s.k) * periodNs) / 1000.0);

    // Least-squares slope of lateness against time, in microseconds per second.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(lateUs.size());
    for (std::size_t i = 0; i < lateUs.size(); ++i) {
        const double x = double(run.samples[i].arrivalNs) / 1e9;
        sx += x, sy += lateUs[i], sxx += x * x, sxy += x * lateUs[i];
    }
    const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
    const std::size_t edge = std::min<std::size_t>(100, lateUs.size() / 2);
    double first = 0, last = 0;
    for (std::size_t i = 0; i < edge; ++i) first += lateUs[i], last += lateUs[lateUs.size() - 1 - i];
    if (edge) first /= double(edge), last /= double(edge);
    const double p99 = Percentile(lateUs, 0.99);

    std::printf("%s, period %d ms, run %.1f s: %zu ticks delivered, %llu dropped\n",
                reference ? "reference clock_nanosleep loop" : "CMSTimer", periodMs, seconds, lateUs.size(),
                static_cast<unsigned long long>(run.dropped));
    std::printf("lateness: median %.1f us, p99 %.1f us, max %.1f us\n", Percentile(lateUs, 0.5), p99,
                lateUs.empty() ? 0.0 : *std::max_element(lateUs.begin(), lateUs.end()));
    std::printf("drift: slope %.3f us/s; mean lateness of first %zu ticks %.1f us, of last %zu ticks %.1f us\n",
                slope, edge, first, edge, last);
    std::printf("target p99 <= 1000 us: %s\n", p99 <= 1000.0 ? "met" : "NOT met");
    return 0;
}
