// Cost of finding dynamic support and resistance. With the default look-back
// only the last 100 bars are scanned, so a long history should cost about the
// same as a short one; the whole-history run shows the cost per scanned bar.
#include <benchmark/benchmark.h>

#include "bench/bench_series.h"
#include "signals/dynamic_sr.h"

namespace {

using velmora::bench::wavy_series;

void BM_DetectDynamicSrDefaults(benchmark::State& state)
{
    const auto s = wavy_series(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::detect_dynamic_sr(s));
    state.counters["ns_per_bar"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectDynamicSrDefaults)->Arg(100)->Arg(1'000'000);

// Every bar scanned: the look-back covers the whole series.
void BM_DetectDynamicSrWholeHistory(benchmark::State& state)
{
    const auto bars = static_cast<int>(state.range(0));
    const auto s = wavy_series(static_cast<std::size_t>(bars));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::detect_dynamic_sr(s, 5, bars));
    state.counters["ns_per_bar"] = benchmark::Counter(
        static_cast<double>(bars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectDynamicSrWholeHistory)->Arg(100)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
