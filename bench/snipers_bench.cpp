// Cost of the two sniper entries on the series the scan hands them: 100 bars
// of the main timeframe with its levels, a 50-bar M5 and 100-bar H1/H4. No
// terminal is attached, so the M1 sniper's spread gate finds no tick.
#include <benchmark/benchmark.h>

#include "bench/bench_series.h"
#include "signals/dynamic_sr.h"
#include "signals/snipers.h"

namespace velmora {
namespace {

struct Series {
    CandleSeries main = bench::wavy_series(100);
    CandleSeries m5 = bench::wavy_series(50);
    CandleSeries h1 = bench::wavy_series(100);
    SupportResistance levels = detect_dynamic_sr(main);
};

void BM_SniperEntry100Bars(benchmark::State& state)
{
    const Series s;
    SniperInputs in;
    in.supports = s.levels.supports;
    in.resistances = s.levels.resistances;
    in.df_h1 = s.h1;
    in.df_h4 = s.h1;
    for (auto _ : state) benchmark::DoNotOptimize(detect_sniper_entry(s.main, "EURUSD", in));
}
BENCHMARK(BM_SniperEntry100Bars);

void BM_M1SniperEntry100Bars(benchmark::State& state)
{
    const Series s;
    M1SniperInputs in;
    in.supports = s.levels.supports;
    in.resistances = s.levels.resistances;
    in.df_m5 = s.m5;
    in.df_h1 = s.h1;
    for (auto _ : state) benchmark::DoNotOptimize(detect_m1_sniper_entry(s.main, "EURUSD", in));
}
BENCHMARK(BM_M1SniperEntry100Bars);

}  // namespace
}  // namespace velmora
