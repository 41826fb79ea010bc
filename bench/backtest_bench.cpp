// Cost of a backtest of 1,000 bars, as the backtest window runs it: each
// strategy on its own, and the whole table one after the other (target: all
// 24 in under 0.5 s).
#include <benchmark/benchmark.h>

#include "bench/bench_series.h"
#include "signals/backtester.h"
#include "signals/strategy_table.h"

namespace velmora {
namespace {

// 1,000 M15-like bars with the volume columns the terminal always fills.
CandleSeries thousand_bars()
{
    CandleSeries s = bench::random_walk(1000);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s.tick_volume.push_back(100 + static_cast<std::int64_t>(i % 37) * 5);
        s.spread.push_back(10);
        s.real_volume.push_back(0);
    }
    return s;
}

void BM_BacktestWholeTable1000Bars(benchmark::State& state)
{
    const CandleSeries bars = thousand_bars();
    const StrategyList table = default_strategies();
    for (auto _ : state) {
        std::size_t trades = 0;
        for (const StrategyEntry& e : table) trades += backtest_strategy(bars, e.detect).size();
        benchmark::DoNotOptimize(trades);
    }
}
BENCHMARK(BM_BacktestWholeTable1000Bars)->Unit(benchmark::kMillisecond);

void register_each_strategy()
{
    for (const StrategyEntry& e : default_strategies()) {
        benchmark::RegisterBenchmark(("BM_Backtest1000Bars/" + e.name).c_str(),
                                     [e](benchmark::State& state) {
                                         const CandleSeries bars = thousand_bars();
                                         std::size_t trades = 0;
                                         for (auto _ : state) trades = backtest_strategy(bars, e.detect).size();
                                         state.counters["trades"] = static_cast<double>(trades);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

const int registered = (register_each_strategy(), 0);

}  // namespace
}  // namespace velmora
