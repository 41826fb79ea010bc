// Cost of grading one trade idea: the confluence score on the bars the scan
// hands it (M15 100, H1 100, H4 50) and the liquidity/price-action score on
// M1 and M5 60 bars each.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_series.h"
#include "signals/confluence.h"
#include "signals/liquidity_pa.h"
#include "signals/retest.h"

namespace velmora {
namespace {

void BM_ConfluenceScore(benchmark::State& state)
{
    const CandleSeries m15 = bench::wavy_series(100);
    const CandleSeries h1 = bench::wavy_series(100);
    const CandleSeries h4 = bench::wavy_series(50);
    const double p = m15.close.back();
    const std::vector<double> supports = {p - 0.004, p - 0.002, p - 0.0007};
    const std::vector<double> resistances = {p + 0.0009, p + 0.003, p + 0.006};
    for (auto _ : state) {
        auto result =
            compute_confluence_score("EURUSD", Side::Buy, m15, h1, h4, supports, resistances, "Order Block BUY");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ConfluenceScore);

void BM_LiquidityPaScore(benchmark::State& state)
{
    const CandleSeries m1 = bench::wavy_series(60);
    const CandleSeries m5 = bench::wavy_series(60);
    for (auto _ : state) {
        auto result = compute_liquidity_pa_score("EURUSD", m1, m5);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_LiquidityPaScore);

void BM_RetestConfirmation(benchmark::State& state)
{
    const CandleSeries m1 = bench::wavy_series(60);
    const CandleSeries m5 = bench::wavy_series(60);
    for (auto _ : state) {
        bool ok = retest_confirmation_ok(m1, m5, Side::Buy, "EURUSD");
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_RetestConfirmation);

}  // namespace
}  // namespace velmora
