// Cost of running the whole strategy table on one symbol's 100 bars, as the
// scan does every cycle, and of each detector on its own.
#include <benchmark/benchmark.h>

#include "bench/bench_series.h"
#include "signals/dynamic_sr.h"
#include "signals/strategy_table.h"

namespace velmora {
namespace {

// The inputs the scan hands the detectors: the default levels, and the
// series' own rising (else falling) trendline.
struct TableInputs {
    CandleSeries bars = bench::wavy_series(100);
    SupportResistance levels = detect_dynamic_sr(bars);
    DetectorInputs plain;
    DetectorInputs with_line;

    TableInputs()
    {
        plain.supports = levels.supports;
        plain.resistances = levels.resistances;
        with_line = with_own_trendline(bars, plain);
    }

    const DetectorInputs& inputs_for(const std::string& name) const
    {
        return reads_trendline(name) ? with_line : plain;
    }
};

void BM_WholeTable100Bars(benchmark::State& state)
{
    const TableInputs in;
    const SeriesView view(in.bars);
    const std::string symbol = "EURUSD";
    const StrategyList table = default_strategies();
    for (auto _ : state) {
        int found = 0;
        for (const StrategyEntry& e : table)
            found += e.detect(view, symbol, in.inputs_for(e.name)).has_value();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_WholeTable100Bars);

void register_each_detector()
{
    for (const StrategyEntry& e : default_strategies()) {
        benchmark::RegisterBenchmark(("BM_Detector100Bars/" + e.name).c_str(), [e](benchmark::State& state) {
            const TableInputs in;
            const SeriesView view(in.bars);
            const std::string symbol = "EURUSD";
            for (auto _ : state) benchmark::DoNotOptimize(e.detect(view, symbol, in.inputs_for(e.name)));
        });
    }
}

const int detectors_registered = (register_each_detector(), 0);

}  // namespace
}  // namespace velmora
