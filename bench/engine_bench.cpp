// The engine's hot paths: a cached bar request is what the scan loop and the
// signal code pay on almost every call, so it must stay far below a terminal call.
#include <benchmark/benchmark.h>

#include "bench/bench_engine.h"
#include "engine/candles.h"

namespace velmora {
namespace {

using bench::bench_engine;

void BM_GetCandlesCachedHit(benchmark::State& st)
{
    bench_engine();
    // A cache as full as a busy scan loop keeps it, so the lookup is not into an empty map.
    if (st.thread_index() == 0)
        for (const char* symbol : {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "BTCUSD", "US30"})
            for (const auto tf : mt5::ALL_TIMEFRAMES)
                for (const int count : {60, 100}) benchmark::DoNotOptimize(get_candles(symbol, tf, count));
    for (auto _ : st) benchmark::DoNotOptimize(get_candles("EURUSD", mt5::TIMEFRAME_M1, 100));
}
BENCHMARK(BM_GetCandlesCachedHit)->Threads(1)->Threads(4);

void BM_GetCandlesMiss(benchmark::State& st)
{
    auto& e = bench_engine();
    for (auto _ : st) {
        st.PauseTiming();
        e.clock->advance(std::chrono::seconds(CACHE_TIMEOUT));  // a new bucket: every key misses
        st.ResumeTiming();
        benchmark::DoNotOptimize(get_candles("EURUSD", mt5::TIMEFRAME_M1, 100));
    }
}
BENCHMARK(BM_GetCandlesMiss);

}  // namespace
}  // namespace velmora
