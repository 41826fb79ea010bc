// Cost of one symbol's signal collection as the scan pays it: the whole
// strategy table on 100 M15 bars, selection, and the liquidity adjustment
// with its M1 and M5 bars served from a warm cache.
#include <benchmark/benchmark.h>

#include "bench/bench_engine.h"
#include "engine/candles.h"
#include "signals/dynamic_sr.h"
#include "signals/signal_collection.h"
#include "signals/trendline.h"

namespace velmora {
namespace {

void BM_DetectSignalsOneSymbol(benchmark::State& state)
{
    bench::bench_engine();
    const SeriesPtr m15 = get_candles("EURUSD", TIMEFRAME_M15, 100);
    const SeriesPtr h1 = get_candles("EURUSD", TIMEFRAME_H1, 100);
    const SupportResistance levels = detect_dynamic_sr(*h1);
    const auto line = detect_trendline(*m15, "up", 20);
    TrendlineInputs trendline{"up", std::nullopt, std::nullopt};
    if (line) trendline = {"up", line->slope, line->intercept};
    get_candles("EURUSD", TIMEFRAME_M1, 60);  // warm the cache
    get_candles("EURUSD", TIMEFRAME_M5, 60);
    for (auto _ : state)
        benchmark::DoNotOptimize(detect_signals(*m15, "EURUSD", levels.supports, levels.resistances, trendline));
}
BENCHMARK(BM_DetectSignalsOneSymbol);

}  // namespace
}  // namespace velmora
