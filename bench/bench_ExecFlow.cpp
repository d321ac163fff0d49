// Every value change of a bulk read or write carries a flow, so starting and
// extending one must stay a handful of stores.

#include "common/ExecFlow.h"

#include <benchmark/benchmark.h>

static void BM_NewFlowAndAdd(benchmark::State& state) {
    for (auto _ : state) {
        TExecFlow* flow = NewFlow(eecReaddone);
        AddToFlow(flow, eecReadAllReceptStart);
        AddToFlow(flow, eecRecalcChangeAS);
        benchmark::DoNotOptimize(flow);
    }
}
BENCHMARK(BM_NewFlowAndAdd);

static void BM_AddAtFixedPosition(benchmark::State& state) {
    TExecFlow* flow = NewFlow(eecLoopstart);
    qint32 position = 0;
    for (auto _ : state) {
        AddToFlow(flow, eecRecalcChangeUS, &position);
        benchmark::DoNotOptimize(flow);
    }
}
BENCHMARK(BM_AddAtFixedPosition);

BENCHMARK_MAIN();
