// Rows per second into the trace store: the cost a producer pays per frame.
#include "bustraceitem.h"
#include "tracestore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

CTraceStore& SharedStore()
{
    static auto store = std::make_unique<CTraceStore>();
    return *store;
}

tCanMsg SampleFrame(uint32_t id)
{
    tCanMsg m{};
    m.ID = id;
    m.IDE = 4;
    m.DLC = 8;
    for (int i = 0; i < 8; ++i)
        m.Data[i] = static_cast<uint8_t>(id * 7 + i);
    return m;
}

// AddItem of a ready row: time stamp, number, copy under the lock.
void BM_AddPrebuiltRow(benchmark::State& state)
{
    CTraceStore& store = SharedStore();
    CBUSTraceItem row = MakeTraceItem(SampleFrame(0x123), TraceDirection::Received);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.AddItem(row));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddPrebuiltRow)->Threads(1)->Threads(3)->UseRealTime();

// What a receive thread does per frame: build the row, then add it.
void BM_BuildAndAddRow(benchmark::State& state)
{
    CTraceStore& store = SharedStore();
    CBUSTraceItem row;
    uint32_t id = static_cast<uint32_t>(state.thread_index()) << 20;
    for (auto _ : state) {
        BuildTraceItem(row, SampleFrame(id++), TraceDirection::Received);
        benchmark::DoNotOptimize(store.AddItem(row));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildAndAddRow)->Threads(1)->Threads(3)->UseRealTime();

// Three producers building and adding 200,000 rows each, timed from their
// start to the last join: rows/s is all rows over the wall-clock time.
void BM_ThreeProducersWallClock(benchmark::State& state)
{
    constexpr int kThreads = 3;
    constexpr int kRowsEach = 200000;
    CTraceStore& store = SharedStore();
    for (auto _ : state) {
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t) {
            producers.emplace_back([&store, t] {
                CBUSTraceItem row;
                uint32_t id = static_cast<uint32_t>(t) << 20;
                for (int i = 0; i < kRowsEach; ++i) {
                    BuildTraceItem(row, SampleFrame(id++), TraceDirection::Received);
                    benchmark::DoNotOptimize(store.AddItem(row));
                }
            });
        }
        for (auto& p : producers)
            p.join();
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kRowsEach);
}
BENCHMARK(BM_ThreeProducersWallClock)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
