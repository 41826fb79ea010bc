// Cost of one symbol's turn in the scan: the whole analysis with its event
// lines, then the admission gates. Warm: on the bars of the last scan, whose
// steps are reused; new bars: five minutes later each time, so that the
// bars are fetched and every step runs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_engine.h"
#include "bot/scan/admission.h"
#include "bot/scan/pipeline.h"

namespace velmora {
namespace {

class BenchHost final : public BotHost {
public:
    LotValue lot_entry() const override { return 0.01; }
    void update_account_info() override {}
    void set_status(const std::string&) override {}
};

void scan_once(const std::string& symbol, BotHost& host)
{
    std::optional<ScanContext> ctx = analyse_symbol(symbol, host, "2026-03-04");
    if (ctx) benchmark::DoNotOptimize(admit_entry(*ctx, host));
}

void BM_ScanOneSymbolWarm(benchmark::State& state, const std::string& symbol)
{
    bench::bench_engine();
    BenchHost host;
    scan_once(symbol, host);  // fills the candle cache
    for (auto _ : state) scan_once(symbol, host);
}
BENCHMARK_CAPTURE(BM_ScanOneSymbolWarm, EURUSD, std::string("EURUSD"));
BENCHMARK_CAPTURE(BM_ScanOneSymbolWarm, XAUUSD, std::string("XAUUSD"));
BENCHMARK_CAPTURE(BM_ScanOneSymbolWarm, BTCUSD, std::string("BTCUSD"));

void BM_ScanOneSymbolNewBars(benchmark::State& state)
{
    bench::BenchEngine& e = bench::bench_engine();
    BenchHost host;
    for (auto _ : state) {
        e.clock->advance(std::chrono::minutes(5));
        scan_once("EURUSD", host);
    }
}
BENCHMARK(BM_ScanOneSymbolNewBars);

}  // namespace
}  // namespace velmora
