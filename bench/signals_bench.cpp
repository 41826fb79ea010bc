// The indicators the scan loop and the backtester run most: each must cost a
// few nanoseconds per bar on a long series and allocate only its output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench/bench_series.h"
#include "engine/records.h"
#include "signals/moving_averages.h"
#include "signals/rsi.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

using bench::random_walk;

template <typename F>
void per_bar(benchmark::State& state, F indicator)
{
    const CandleSeries series = random_walk(static_cast<std::size_t>(state.range(0)));
    const SeriesView view(series);
    for (auto _ : state) benchmark::DoNotOptimize(indicator(view));
    state.counters["per_bar"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Atr14(benchmark::State& state)
{
    per_bar(state, [](const SeriesView& v) { return atr(v, 14); });
}
void BM_RsiWilder14(benchmark::State& state)
{
    per_bar(state, [](const SeriesView& v) { return rsi_wilder(v, 14); });
}
void BM_Adx14(benchmark::State& state)
{
    per_bar(state, [](const SeriesView& v) { return adx(v, 14); });
}
void BM_Ema200(benchmark::State& state)
{
    per_bar(state, [](const SeriesView& v) { return ema_adjusted(v.close, 200); });
}

BENCHMARK(BM_Atr14)->Arg(100)->Arg(1'000'000);
BENCHMARK(BM_RsiWilder14)->Arg(100)->Arg(1'000'000);
BENCHMARK(BM_Adx14)->Arg(100)->Arg(1'000'000);
BENCHMARK(BM_Ema200)->Arg(100)->Arg(1'000'000);

}  // namespace
}  // namespace velmora
