// Cost of the network-management engine.
//
//   cannm_bench
//
// BM_RingTick: one tick of a ring of N active nodes on a bus in memory (every
// node ticks, each handed-over message reaches every other node, the sender
// is confirmed): the time per bus tick, and nodes ticked per second.
// BM_Receive: one received ring message evaluated by one node.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cannmstd.h"

namespace {

class BenchNode : public CCanNmStd {
public:
    explicit BenchNode(uint8_t id)
    {
        SetNodeId(id);
        SetIdMask(0xFF);
    }
};

void BM_RingTick(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<BenchNode>> nodes;
    for (int i = 0; i < n; ++i) {
        nodes.push_back(std::make_unique<BenchNode>(static_cast<uint8_t>(i * 3 + 1)));
        nodes.back()->NmInit(CCanNmStd::NM_START_ACTIVE);
    }
    std::vector<BenchNode*> senders;
    tCanMsg frame{};
    frame.DLC = 8;
    for (auto _ : state) {
        senders.clear();
        for (auto& node : nodes)
            if (node->NmTick())
                senders.push_back(node.get());
        for (BenchNode* s : senders) {
            frame.ID = 0x400u + s->GetNodeId();
            std::memcpy(frame.Data, s->GetTxMessage(), 8);
            for (auto& node : nodes)
                if (node.get() != s)
                    node->NmReceive(frame);
            s->NmTxConfirm();
        }
        benchmark::DoNotOptimize(senders.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ring_ok"] = nodes[0]->GetState() <= CCanNmStd::NM_STATE_NORMAL_RX ? 1 : 0;
}
BENCHMARK(BM_RingTick)->Arg(3)->Arg(32)->Arg(64);

void BM_Receive(benchmark::State& state)
{
    BenchNode node(5);
    node.NmInit(CCanNmStd::NM_START_ACTIVE);
    node.NmTick();
    tCanMsg frame{};
    frame.ID = 0x403;
    frame.DLC = 8;
    frame.Data[0] = 5;
    frame.Data[1] = 2;
    for (auto _ : state) {
        node.NmReceive(frame);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Receive);

}  // namespace
